// EventLoop on Qt's own loop (QSocketNotifier, QTimer, queued invocations), so the engine runs on
// the GUI thread exactly as it does on PollEventLoop in the console. Needs a QCoreApplication
// (or QApplication) on the thread that creates it; post() may be called from any thread.
//
// Posted callbacks live in our own queue, not as Qt events, so that processPending() can run
// exactly the ones posted before it started (a callback posted during the pass waits for the
// next one), whichever of Qt's passes happens to deliver the wake-up.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "net/EventLoop.h"

class QObject;
class QSocketNotifier;
class QTimer;

namespace kestrel::gui {

class QtEventLoop final : public EventLoop {
  public:
    QtEventLoop();
    ~QtEventLoop() override;
    QtEventLoop(const QtEventLoop&) = delete;
    QtEventLoop& operator=(const QtEventLoop&) = delete;

    void post(Callback cb) override;
    void watch(int fd, unsigned events, IoCallback cb) override;
    void unwatch(int fd) override;
    TimerId startTimer(int ms, Callback cb, bool repeat = true) override;
    void stopTimer(TimerId id) override;
    void processPending() override;
    void waitAndProcess(int timeoutMs) override;
    void run() override;
    void quit() override;
    bool runUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) override;

  private:
    struct Posted {
        std::uint64_t seq;
        Callback callback;
    };
    struct Watch;
    struct Timer;

    void wakeLocked();
    void dispatchPosted(std::uint64_t upTo);
    std::uint64_t lastPosted() const;
    void fireWatch(int fd, const std::shared_ptr<Watch>& watch);
    void fireTimer(TimerId id);
    void retire(std::unique_ptr<QObject> object);
    void buryRetired();
    template <typename F>
    void invoke(F& callback);

    std::unique_ptr<QObject> host_;  // parent of every notifier and timer; receives wake-ups
    mutable std::mutex postMutex_;
    std::deque<Posted> posted_;
    std::uint64_t lastSeq_ = 0;
    bool wakePending_ = false;
    std::uint64_t passLimit_ = UINT64_MAX;  // a running processPending() runs no later posts

    std::uint64_t activity_ = 0;  // callbacks of ours run so far
    int depth_ = 0;  // callbacks of ours running now; retired objects wait until it is 0
    std::vector<std::unique_ptr<QObject>> retired_;
    std::map<int, std::shared_ptr<Watch>> watches_;
    std::map<TimerId, std::shared_ptr<Timer>> timers_;
    TimerId nextTimerId_ = 1;
    std::atomic<bool> quitRequested_{false};
};

}  // namespace kestrel::gui
