// The program's modal interactions on Qt: message and confirm boxes, the Yes/No/Cancel prompt,
// the input query (masked for passwords), folder and file pickers, and the "Getting Started"
// help dialog. Each dialog is parented to the main window once it exists.
#pragma once

#include <QDialog>
#include <QPointer>

#include "form/Dialogs.h"

class QLabel;
class QPushButton;

namespace kestrel::gui {

// The shared question box: line1 and line2, with Yes (kind >= 1), No (>= 2) and Cancel (>= 3).
// Each button records its answer; closing the box otherwise answers with the last button shown.
class PromptDialog : public QDialog {
    Q_OBJECT
  public:
    PromptDialog(int kind, const QString& line1, const QString& line2, QWidget* parent = nullptr);
    int answer() const { return answer_; }
    QPushButton* button(int answer) const;

  protected:
    void reject() override;

  private:
    int answer_ = form::promptCancel;
    int lastShown_ = form::promptYes;
    QPushButton* buttons_[3] = {};
};

class HelpDialog : public QDialog {
    Q_OBJECT
  public:
    explicit HelpDialog(QWidget* parent = nullptr);
};

class QtDialogs : public form::Dialogs {
  public:
    void setParent(QWidget* parent) { parent_ = parent; }
    QWidget* parent() const { return parent_; }

    void messageBox(const std::string& text, const std::string& caption) override;
    bool confirm(const std::string& text, const std::string& caption) override;
    int prompt(int kind, const std::string& line1, const std::string& line2) override;
    bool inputQuery(const std::string& caption, const std::string& promptText, std::string& value,
                    bool masked) override;
    bool pickFolder(const std::string& caption, std::string& path) override;
    bool pickFile(const std::string& caption, const std::string& filter,
                  std::string& path) override;

  private:
    QPointer<QWidget> parent_;
};

}  // namespace kestrel::gui
