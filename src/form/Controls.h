// The headless form model: plain objects for the controls the program's logic names, with the
// properties that logic reads and writes. A front end (Qt window, console) mirrors them through
// the change notification; tests assert on them directly. No toolkit code here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrel::form {

// A list of observers; every setter that changes a value calls notify().
class Notifier {
  public:
    using Observer = std::function<void()>;
    int subscribe(Observer observer);
    void unsubscribe(int id);
    void notify() const;

  private:
    std::vector<std::pair<int, Observer>> observers_;
    int nextId_ = 1;
};

class Control {
  public:
    explicit Control(std::string name = {}) : name_(std::move(name)) {}
    virtual ~Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    const std::string& name() const { return name_; }
    bool enabled() const { return enabled_; }
    bool visible() const { return visible_; }
    const std::string& caption() const { return caption_; }
    const std::string& hint() const { return hint_; }
    int width() const { return width_; }
    int height() const { return height_; }
    void setEnabled(bool v) { set(enabled_, v); }
    void setVisible(bool v) { set(visible_, v); }
    void setCaption(const std::string& v) { set(caption_, v); }
    void setHint(const std::string& v) { set(hint_, v); }
    void setWidth(int v) { set(width_, v); }
    void setHeight(int v) { set(height_, v); }

    Notifier changed;

  protected:
    template <typename T>
    void set(T& field, const T& value) {
        if (field == value) return;
        field = value;
        changed.notify();
    }

  private:
    std::string name_;
    bool enabled_ = true;
    bool visible_ = true;
    std::string caption_;
    std::string hint_;
    int width_ = 0;
    int height_ = 0;
};

using Button = Control;
using Label = Control;
using Panel = Control;

class MenuItem : public Control {
  public:
    using Control::Control;
    bool checked() const { return checked_; }
    void setChecked(bool v) { set(checked_, v); }

  private:
    bool checked_ = false;
};

class Edit : public Control {
  public:
    using Control::Control;
    const std::string& text() const { return text_; }
    void setText(const std::string& v) { set(text_, v); }
    bool masked() const { return masked_; }
    void setMasked(bool v) { set(masked_, v); }

  private:
    std::string text_;
    bool masked_ = false;
};

class CheckBox : public Control {
  public:
    using Control::Control;
    bool checked() const { return checked_; }
    void setChecked(bool v) { set(checked_, v); }

  private:
    bool checked_ = false;
};

class ProgressBar : public Control {
  public:
    using Control::Control;
    int min() const { return min_; }
    int max() const { return max_; }
    int position() const { return position_; }
    void setMax(int v) { set(max_, v); }
    void setMin(int v) { set(min_, v); }
    void setPosition(int v) { set(position_, v); }

  private:
    int min_ = 0;
    int max_ = 100;
    int position_ = 0;
};

// Items with an index selection (-1: none) and per-item selection flags for multi-select lists.
// With `sorted` on, additions go to their place in compareText order.
class ListBox : public Control {
  public:
    using Control::Control;
    const std::vector<std::string>& items() const { return items_; }
    int count() const { return static_cast<int>(items_.size()); }
    int itemIndex() const { return itemIndex_; }
    bool sorted() const { return sorted_; }
    bool isSelected(int index) const;

    void setSorted(bool v);
    int add(const std::string& item);  // returns the index it was put at
    void insert(int index, const std::string& item);
    void remove(int index);
    void setItem(int index, const std::string& item);
    void setItems(std::vector<std::string> items);
    void clear();
    int indexOf(const std::string& item) const;  // case ignored, -1 when absent
    void setItemIndex(int index);
    void setSelected(int index, bool selected);

  private:
    std::vector<std::string> items_;
    std::vector<bool> selected_;
    int itemIndex_ = -1;
    bool sorted_ = false;
};

// A combo box is a list with an edit text.
class ComboBox : public ListBox {
  public:
    using ListBox::ListBox;
    const std::string& text() const { return text_; }
    void setText(const std::string& v) { set(text_, v); }

  private:
    std::string text_;
};

// Rows of a caption plus sub-item cells; with `sorted` on, rows are kept in compareText order of
// their captions (ties keep insertion order). `data` lets the owner link a row to its object.
class ListView : public Control {
  public:
    struct Row {
        std::string caption;
        std::vector<std::string> subItems;
        std::intptr_t data = 0;
        int imageIndex = -1;
        bool selected = false;
    };

    using Control::Control;
    std::vector<std::string> columns;

    const std::vector<Row>& rows() const { return rows_; }
    int count() const { return static_cast<int>(rows_.size()); }
    const Row& row(int index) const { return rows_.at(static_cast<std::size_t>(index)); }
    bool sorted() const { return sorted_; }
    int selectedIndex() const;  // first selected row, -1 when none

    void setSorted(bool v);
    int add(Row row);  // returns the index it was put at
    void remove(int index);
    void setRow(int index, Row row);
    void clear();
    int findData(std::intptr_t data) const;
    int findCaption(const std::string& caption) const;  // case ignored
    void select(int index, bool selected = true);
    void beginUpdate() { ++updating_; }
    void endUpdate();

  private:
    void notifyUnlessUpdating();
    std::vector<Row> rows_;
    bool sorted_ = false;
    int updating_ = 0;
};

class StatusBar : public Control {
  public:
    using Control::Control;
    // The single-text status line most of the program writes.
    const std::string& text() const { return text_; }
    void setText(const std::string& v) { set(text_, v); }
    const std::vector<std::string>& panels() const { return panels_; }
    void setPanelCount(int n);
    void setPanel(int index, const std::string& v);

  private:
    std::string text_;
    std::vector<std::string> panels_;
};

// A read-only coloured log; the writer decides what goes in and when it is cleared.
class LogMemo : public Control {
  public:
    struct Line {
        std::string text;
        std::uint32_t colour = 0;  // 0xRRGGBB
    };

    using Control::Control;
    const std::vector<Line>& lines() const { return lines_; }
    std::size_t characterCount() const { return characters_; }
    // The view keeps this line in sight (the newest line after each append).
    int topVisibleLine() const { return scrolledTo_; }

    void append(const std::string& text, std::uint32_t colour);
    void clear();

  private:
    std::vector<Line> lines_;
    std::size_t characters_ = 0;
    int scrolledTo_ = -1;
};

}  // namespace kestrel::form
