/*
 * Shows a LogMemo in a read-only text view and appends only the lines added since the last look. A
 * memo change only starts a single-shot timer; flush then adds the new lines as one edit block and
 * keeps the view at the bottom if it was already there. Line colours depend on the palette, so a
 * palette change redraws everything.
 */
#include "gui/LogView.h"

#include <QEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include "gui/FormBinding.h"

namespace kestrel::gui {

LogView::LogView(form::LogMemo& memo, QWidget* parent) : QPlainTextEdit(parent), memo_(memo) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFont(QFont(QStringLiteral("monospace")));
    setObjectName(QStringLiteral("ftpLogMemo"));
    timer_.setSingleShot(true);
    timer_.setInterval(Bindings::kRepaintMs);
    connect(&timer_, &QTimer::timeout, this, [this] { flush(); });
    subscription_ = memo_.changed.subscribe([this] {
        if (!timer_.isActive()) timer_.start();
    });
    flush();
}

LogView::~LogView() {
    memo_.changed.unsubscribe(subscription_);
}

// Colours are 0xRRGGBB. On a light base they are used as they are. On a dark base, zero becomes
// the palette's text colour and any other colour is lightened, more strongly when it is very dark.
// Example: lightness 60 is below 90, so lighter(250) is used.
QColor LogView::shownColour(std::uint32_t rgb, const QPalette& palette) {
    QColor c(static_cast<int>((rgb >> 16) & 0xff), static_cast<int>((rgb >> 8) & 0xff),
             static_cast<int>(rgb & 0xff));
    if (palette.color(QPalette::Base).lightness() >= 128) return c;
    if (rgb == 0) return palette.color(QPalette::Text);  // traffic: the normal text colour
    return c.lighter(c.lightness() < 90 ? 250 : 150);
}

void LogView::flush() {
    timer_.stop();
    const auto& lines = memo_.lines();
    // The address of the first stored line is remembered, so that next time a memo that was
    // cleared and refilled can be told apart from one that only grew.
    const void* first = lines.empty() ? nullptr : &lines.front();
    // A shorter memo, or another first line, means it was cleared since: start again.
    if (lines.size() < shown_ || (shown_ > 0 && first != firstLine_)) {
        clear();
        shown_ = 0;
    }
    firstLine_ = first;
    if (shown_ == lines.size()) return;
    QScrollBar* bar = verticalScrollBar();
    // Read before inserting, because the inserted text raises the maximum.
    const bool atEnd = bar->value() == bar->maximum();
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    QTextCharFormat format;
    for (std::size_t i = shown_; i < lines.size(); ++i) {
        // Every line except the first opens a new block, so the document starts with no empty
        // line.
        if (i > 0) cursor.insertBlock();
        format.setForeground(shownColour(lines[i].colour, palette()));
        cursor.insertText(qs(lines[i].text), format);
    }
    cursor.endEditBlock();
    shown_ = lines.size();
    if (atEnd) bar->setValue(bar->maximum());  // the newest line stays in view
}

void LogView::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {  // recolour for a light or dark palette
        // Everything is redrawn, because colours were baked into the text when each line was
        // appended.
        clear();
        shown_ = 0;
        flush();
    }
}

}  // namespace kestrel::gui
