/*
 * Draws one line of text in a styled frame, elided in the middle to fit the current width, with
 * the full text as its tool tip. The size hints ask for the whole text but accept as little as a
 * "/…/" placeholder.
 */
#include "gui/ElidedLabel.h"

#include <QPainter>

namespace kestrel::gui {

ElidedLabel::ElidedLabel(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::StyledPanel);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ElidedLabel::setText(const QString& text) {
    // Returns early for an unchanged text, so repeated equal calls neither reset the tool tip nor
    // schedule a repaint.
    if (text == text_) return;
    text_ = text;
    setToolTip(text);
    update();
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text_) + 12, fm.height() + 8};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(QStringLiteral("/…/")) + 12, fm.height() + 8};
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter p(this);
    // Elision is measured against this inset rectangle, 4 px narrower on each side, so the text
    // keeps clear of the frame.
    const QRect area = contentsRect().adjusted(4, 0, -4, 0);
    p.drawText(area, Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(text_, Qt::ElideMiddle, area.width()));
}

}  // namespace kestrel::gui
