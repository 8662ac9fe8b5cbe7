/*
 * Implements the EventLoop contract on poll(2). Each pass builds a pollfd list with the eventfd
 * wake descriptor first and one entry per watch. It polls with a timeout that posted callbacks or
 * the nearest timer can shorten, then dispatches ready sockets, due timers and posted callbacks,
 * in that order. post() appends under postMutex_ and, like quit(), writes the eventfd so that a
 * blocked poll returns. Before each call, dispatch looks the watch or timer up again in the
 * current maps, so callbacks may add, replace or remove watches and timers while a batch runs.
 */
#include "net/PollEventLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

namespace kestrel {

PollEventLoop::PollEventLoop() {
    // Non-blocking, so neither wake() nor drainWakeup() can stall. The eventfd adds up its writes,
    // so one read in drainWakeup clears any number of wakes.
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

PollEventLoop::~PollEventLoop() {
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void PollEventLoop::post(Callback cb) {
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        posted_.push_back(std::move(cb));
    }
    // The wake happens after the lock is released; the write to the eventfd needs no lock.
    wake();
}

void PollEventLoop::watch(int fd, unsigned events, IoCallback cb) {
    // A fresh Watch object replaces any earlier one for fd, so dispatchReady can tell it apart
    // from the watch it polled for.
    watches_[fd] = std::make_shared<Watch>(Watch{events, std::move(cb)});
}

void PollEventLoop::unwatch(int fd) {
    watches_.erase(fd);
}

EventLoop::TimerId PollEventLoop::startTimer(int ms, Callback cb, bool repeat) {
    // A negative interval becomes 0; such a timer is due on every pass.
    const auto interval = std::chrono::milliseconds(std::max(ms, 0));
    // Ids only grow, so a stopped timer's id is not handed out again.
    const TimerId id = nextTimerId_++;
    timers_[id] =
        Timer{Clock::now() + interval, interval, repeat, std::make_shared<Callback>(std::move(cb))};
    return id;
}

void PollEventLoop::stopTimer(TimerId id) {
    timers_.erase(id);
}

void PollEventLoop::processPending() {
    pass(0);
}

void PollEventLoop::waitAndProcess(int timeoutMs) {
    pass(timeoutMs);
}

void PollEventLoop::run() {
    while (!quitRequested_.load()) pass(-1);
    // Cleared so that a later run() works again.
    quitRequested_ = false;
}

void PollEventLoop::quit() {
    quitRequested_ = true;
    wake();
}

bool PollEventLoop::runUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!pred()) {
        // Rounded up: with 0.4 ms left, left is 1 and the pass waits 1 ms instead of returning at
        // once and spinning.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        // Checked once more at the deadline, so a condition met in the last pass still counts.
        if (left.count() <= 0) return pred();
        // Each wait is capped at one hour so the int cast cannot overflow; the loop then goes
        // round again.
        pass(static_cast<int>(std::min<long long>(left.count(), 1000 * 60 * 60)));
    }
    return true;
}

int PollEventLoop::pollTimeout(int limitMs) const {
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        // Posted callbacks make the poll non-blocking, so that they run in this pass.
        if (!posted_.empty()) return 0;
    }
    int timeout = limitMs;
    if (!timers_.empty()) {
        auto nearest = timers_.begin()->second.deadline;
        for (const auto& [id, t] : timers_) nearest = std::min(nearest, t.deadline);
        // Round up so that the wait never ends before the deadline.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(nearest - Clock::now());
        // An overdue timer clamps to 0, so the poll does not wait.
        const int due = static_cast<int>(std::clamp<long long>(ms.count(), 0, 1000 * 60 * 60));
        // A negative limit means no limit. For example, a limit of 500 and a timer due in 120 ms
        // give 120, and a limit of -1 gives 120 as well.
        timeout = timeout < 0 ? due : std::min(timeout, due);
    }
    return timeout;
}

void PollEventLoop::pass(int timeoutMs) {
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<Watch>> polled;
    fds.reserve(watches_.size() + 1);
    polled.reserve(watches_.size() + 1);
    // Slot 0 is the wake descriptor. polled gets an empty pointer there so that both vectors stay
    // index-aligned, and dispatchReady receives both offset by one.
    fds.push_back(pollfd{wakeFd_, POLLIN, 0});
    polled.emplace_back();
    for (const auto& [fd, w] : watches_) {
        short want = 0;
        if (w->events & ioRead) want |= POLLIN;
        if (w->events & ioWrite) want |= POLLOUT;
        fds.push_back(pollfd{fd, want, 0});
        polled.push_back(w);
    }
    int ready = ::poll(fds.data(), fds.size(), pollTimeout(timeoutMs));
    // A failed poll, interrupted or not, dispatches no sockets, but timers and posted callbacks
    // still run.
    if (ready < 0 && errno != EINTR) ready = 0;
    if (ready > 0) {
        if (fds[0].revents) drainWakeup();
        dispatchReady(fds.data() + 1, fds.size() - 1, polled.data() + 1);
    }
    dispatchTimers();
    dispatchPosted();
}

void PollEventLoop::dispatchReady(const pollfd* fds, std::size_t count,
                                  const std::shared_ptr<Watch>* polled) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!fds[i].revents) continue;
        // An earlier callback may have unwatched or replaced this watch; a replaced watch
        // must not receive readiness that was polled for its predecessor.
        auto it = watches_.find(fds[i].fd);
        if (it == watches_.end() || it->second != polled[i]) continue;
        std::shared_ptr<Watch> w = it->second;
        unsigned events = 0;
        // POLLHUP counts as readable for a read watch, so the owner's recv sees end of file. The
        // error bits add ioError whatever was asked for.
        if ((fds[i].revents & (POLLIN | POLLHUP)) && (w->events & ioRead)) events |= ioRead;
        if ((fds[i].revents & POLLOUT) && (w->events & ioWrite)) events |= ioWrite;
        if (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) events |= ioError;
        if (events) w->callback(fds[i].fd, events);
    }
}

void PollEventLoop::dispatchTimers() {
    const auto now = Clock::now();
    // Due timers are collected first and sorted by deadline, then by id, so callbacks that start
    // or stop timers cannot disturb the walk.
    std::vector<std::pair<Clock::time_point, TimerId>> due;
    for (const auto& [id, t] : timers_)
        if (t.deadline <= now) due.emplace_back(t.deadline, id);
    std::sort(due.begin(), due.end());
    for (const auto& [deadline, id] : due) {
        auto it = timers_.find(id);
        // A timer stopped by an earlier callback in this batch is skipped.
        if (it == timers_.end() || it->second.deadline != deadline) continue;
        // The callback is shared out before a one-shot timer is erased, so a callback that stops
        // its own timer stays alive while it runs.
        std::shared_ptr<Callback> callback = it->second.callback;
        if (it->second.repeat) {
            it->second.deadline += it->second.interval;
            // A loop that was held up does not fire a burst of catch-up ticks.
            if (it->second.deadline <= now) it->second.deadline = now + it->second.interval;
        } else {
            timers_.erase(it);
        }
        (*callback)();
    }
}

void PollEventLoop::dispatchPosted() {
    std::size_t count;
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        // The count is fixed before any callback runs.
        count = posted_.size();
    }
    // Only what was posted before this pass runs now; what the callbacks post waits for the
    // next pass, so a callback that re-posts itself cannot starve sockets and timers.
    for (std::size_t i = 0; i < count; ++i) {
        Callback cb;
        {
            std::lock_guard<std::mutex> lock(postMutex_);
            // A nested processPending from an earlier callback may already have taken the
            // remaining entries.
            if (posted_.empty()) break;
            cb = std::move(posted_.front());
            posted_.pop_front();
        }
        // An empty callback is dropped without a call.
        if (cb) cb();
    }
}

void PollEventLoop::wake() {
    const std::uint64_t one = 1;
    // Adds 1 to the eventfd counter; the result of the write is ignored.
    [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
}

void PollEventLoop::drainWakeup() {
    std::uint64_t value;
    [[maybe_unused]] auto n = ::read(wakeFd_, &value, sizeof value);
}

}  // namespace kestrel
