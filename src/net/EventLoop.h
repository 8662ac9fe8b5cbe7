// The one message loop everything runs on. Socket readiness, timers and posted callbacks all
// arrive here, on the loop's thread. post() is the only member that may be called from another
// thread (the host-lookup helper uses it to deliver its result).
//
// Guarantees every implementation keeps:
// - posted callbacks run in the order they were posted, later, from the loop; never inside
//   the call to post();
// - a timer never fires before its interval has passed; due timers fire in deadline order;
// - any callback may post, watch, unwatch, start or stop timers (its own included) and may call
//   processPending() or waitAndProcess() again.
#pragma once

#include <chrono>
#include <functional>

namespace kestrel {

enum IoEvents : unsigned {
    ioRead = 1u << 0,
    ioWrite = 1u << 1,
    ioError = 1u << 2,  // reported only, never asked for: hang-up or socket error
};

class EventLoop {
  public:
    using Callback = std::function<void()>;
    using IoCallback = std::function<void(int fd, unsigned events)>;
    using TimerId = int;

    virtual ~EventLoop() = default;

    // Runs cb later, from the loop. Thread-safe.
    virtual void post(Callback cb) = 0;

    // Calls cb whenever fd is ready for any of `events` (ioRead | ioWrite), level-triggered.
    // A second watch of the same fd replaces the first.
    virtual void watch(int fd, unsigned events, IoCallback cb) = 0;
    virtual void unwatch(int fd) = 0;

    // A timer every `ms` milliseconds (once if repeat is false). Ids are never reused.
    virtual TimerId startTimer(int ms, Callback cb, bool repeat = true) = 0;
    virtual void stopTimer(TimerId id) = 0;

    // One non-blocking pass: ready sockets, due timers and the callbacks posted so far.
    virtual void processPending() = 0;

    // One pass that first waits up to timeoutMs (-1: without limit) for anything to be due.
    // Used by loops that must let the loop run while they wait for a socket.
    virtual void waitAndProcess(int timeoutMs) = 0;

    // run() dispatches until quit() is called.
    virtual void run() = 0;
    virtual void quit() = 0;

    // Dispatches until pred() holds (true) or the timeout passes (false). For tests and for
    // front ends that wait for one outcome.
    virtual bool runUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) = 0;
};

}  // namespace kestrel
