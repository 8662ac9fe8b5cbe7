// A one-line label that shows as much of a long text as fits, cutting it in the middle
// ("/home/me/…/site"), and the whole text as its tool tip. Used for the local directory.
#pragma once

#include <QFrame>
#include <QString>

namespace kestrel::gui {

class ElidedLabel : public QFrame {
    Q_OBJECT
  public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
};

}  // namespace kestrel::gui
