// EventLoop on poll(2). Used by kestrel-cli and by every engine test.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

// Declared at global scope so this header does not need poll.h; dispatchReady names it as
// ::pollfd.
struct pollfd;

#include "net/EventLoop.h"

namespace kestrel {

class PollEventLoop final : public EventLoop {
  public:
    PollEventLoop();
    ~PollEventLoop() override;
    PollEventLoop(const PollEventLoop&) = delete;
    PollEventLoop& operator=(const PollEventLoop&) = delete;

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
    using Clock = std::chrono::steady_clock;
    // Held through shared_ptr so that dispatchReady can tell a replaced watch from the one it
    // polled for.
    struct Watch {
        unsigned events;
        IoCallback callback;
    };
    // deadline is the next firing on the steady clock. The callback is shared so that it outlives
    // the erasure of its timer while it runs.
    struct Timer {
        Clock::time_point deadline;
        std::chrono::milliseconds interval;
        bool repeat;
        std::shared_ptr<Callback> callback;
    };

    void pass(int timeoutMs);
    int pollTimeout(int limitMs) const;
    void dispatchReady(const ::pollfd* fds, std::size_t count,
                       const std::shared_ptr<Watch>* polled);
    void dispatchTimers();
    void dispatchPosted();
    void wake();
    void drainWakeup();

    // Stays -1 if eventfd fails; the destructor closes it only when it is not negative.
    int wakeFd_ = -1;
    mutable std::mutex postMutex_;
    // Guarded by postMutex_; post() fills it from any thread.
    std::deque<Callback> posted_;
    std::map<int, std::shared_ptr<Watch>> watches_;
    // Ordered by id; dispatchTimers sorts due timers by deadline itself.
    std::map<TimerId, Timer> timers_;
    TimerId nextTimerId_ = 1;
    std::atomic<bool> quitRequested_{false};
};

}  // namespace kestrel
