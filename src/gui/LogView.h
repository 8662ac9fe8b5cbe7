// The FTP log on screen: a read-only plain-text view that mirrors the log memo of the form
// model. New lines are appended in one batch per 33 ms (cheap at tens of thousands of lines);
// a memo that was cleared or restarted is redrawn from scratch. Colours follow the log kinds,
// lifted where the palette is dark so that every kind stays readable.
#pragma once

#include <QPlainTextEdit>
#include <QTimer>

#include "form/Controls.h"

namespace kestrel::gui {

class LogView : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit LogView(form::LogMemo& memo, QWidget* parent = nullptr);
    ~LogView() override;
    void flush();  // shows what the memo holds now
    static QColor shownColour(std::uint32_t rgb, const QPalette& palette);

  protected:
    void changeEvent(QEvent* event) override;

  private:
    form::LogMemo& memo_;
    int subscription_ = 0;
    std::size_t shown_ = 0;
    const void* firstLine_ = nullptr;  // the memo's first line when we last looked
    QTimer timer_;
};

}  // namespace kestrel::gui
