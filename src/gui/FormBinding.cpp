/*
 * Connects form-model controls to Qt actions, widgets and labels through Notifier subscriptions
 * that the object records and cancels in its destructor. A plain binding runs its apply function
 * on every notification. A throttled binding only marks its entry dirty and starts one shared
 * single-shot timer; flush then runs each dirty entry once.
 */
#include "gui/FormBinding.h"

#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QWidget>

namespace kestrel::gui {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

Bindings::Bindings(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    timer_.setInterval(kRepaintMs);
    connect(&timer_, &QTimer::timeout, this, [this] { flush(); });
}

Bindings::~Bindings() {
    for (auto& [notifier, id] : subscriptions_) notifier->unsubscribe(id);
}

void Bindings::follow(form::Notifier& changed, std::function<void()> apply) {
    // Applied once before subscribing, so the widget starts in step with the control; the
    // subscription id is kept for the destructor.
    apply();
    subscriptions_.emplace_back(&changed, changed.subscribe(std::move(apply)));
}

void Bindings::followThrottled(form::Notifier& changed, std::function<void()> apply) {
    apply();
    // Each entry is allocated on the heap, so the raw pointer captured by the subscription stays
    // valid as the vector grows.
    throttled_.push_back(std::make_unique<Throttled>(Throttled{std::move(apply), false}));
    Throttled* t = throttled_.back().get();
    subscriptions_.emplace_back(&changed, changed.subscribe([this, t] {
                                    t->dirty = true;
                                    if (!timer_.isActive()) timer_.start();
                                }));
}

void Bindings::flush() {
    timer_.stop();
    for (auto& t : throttled_) {
        if (!t->dirty) continue;
        t->dirty = false;
        t->apply();
    }
}

void Bindings::action(form::Control& c, QAction* a) {
    follow(c.changed, [&c, a] {
        const QString caption = qs(c.caption());
        // Text and mnemonic shortcut change only when the caption changes, so repeated
        // notifications leave the shortcut alone.
        if (a->text() != caption) {
            a->setText(caption);
            a->setShortcut(QKeySequence::mnemonic(caption));
        }
        // Without a hint, the tool tip is the caption with its & accelerator markers removed.
        a->setToolTip(c.hint().empty() ? QString(caption).remove('&') : qs(c.hint()));
        a->setStatusTip(qs(c.hint()));
        a->setEnabled(c.enabled());
        a->setVisible(c.visible());
    });
}

void Bindings::widget(form::Control& c, QWidget* w) {
    follow(c.changed, [&c, w] {
        w->setEnabled(c.enabled());
        w->setVisible(c.visible());
        // An empty hint leaves whatever tool tip the widget already has.
        if (!c.hint().empty()) w->setToolTip(qs(c.hint()));
    });
}

void Bindings::label(form::Control& c, QLabel* l) {
    followThrottled(c.changed, [&c, l] {
        l->setText(qs(c.caption()));
        l->setVisible(c.visible());
    });
}

}  // namespace kestrel::gui
