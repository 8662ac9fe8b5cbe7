// The one place where the form model's controls meet Qt widgets. Every binding applies the
// control's state at once and again on each change notification; text that changes at the
// engine's pace (status, progress, transfer labels) is applied at most every 33 ms, so a fast
// transfer cannot make the window repaint more than ~30 times a second. Subscriptions end with
// the Bindings object.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <vector>

#include "form/Controls.h"

class QAction;
class QLabel;
class QWidget;

namespace kestrel::gui {

class Bindings : public QObject {
    Q_OBJECT
  public:
    static constexpr int kRepaintMs = 33;
    explicit Bindings(QObject* parent = nullptr);
    ~Bindings() override;

    void follow(form::Notifier& changed, std::function<void()> apply);
    void followThrottled(form::Notifier& changed, std::function<void()> apply);
    // Applies every throttled change now (tests, and before a screenshot).
    void flush();

    // Caption (with its & accelerator), hint, enabled, visible.
    void action(form::Control& control, QAction* action);
    void widget(form::Control& control, QWidget* widget);  // enabled, visible
    void label(form::Control& control, QLabel* label);     // caption, visible; throttled

  private:
    struct Throttled {
        std::function<void()> apply;
        bool dirty = false;
    };
    std::vector<std::pair<form::Notifier*, int>> subscriptions_;
    std::vector<std::unique_ptr<Throttled>> throttled_;
    QTimer timer_;
};

QString qs(const std::string& text);

}  // namespace kestrel::gui
