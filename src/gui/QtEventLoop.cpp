/*
 * Runs the program's EventLoop interface on Qt's event dispatcher. Posted callbacks go into a
 * sequence-numbered queue guarded by postMutex_, and one queued wake call drains them. Descriptor
 * watches become QSocketNotifiers whose activations are re-checked with poll(2), and timers become
 * QTimers looked up by id. Each callback runs with depth_ raised and activity_ bumped; notifiers
 * and timers removed meanwhile are parked in retired_ and destroyed only once depth_ is back at
 * zero. waitAndProcess() blocks in Qt until one of these callbacks ran, a post arrived or the
 * timeout passed, and run() repeats it until quit().
 */
#include "gui/QtEventLoop.h"

#include <poll.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>

namespace kestrel::gui {

struct QtEventLoop::Watch {
    unsigned events = 0;
    IoCallback callback;
    std::unique_ptr<QSocketNotifier> read, write;
};

// The callback is held by shared_ptr so fireTimer can keep it alive while the map entry goes away.
// This covers a repeating timer stopped from inside its own callback.
struct QtEventLoop::Timer {
    std::unique_ptr<QTimer> timer;
    std::shared_ptr<Callback> callback;
    bool repeat = true;
};

QtEventLoop::QtEventLoop() : host_(std::make_unique<QObject>()) {}

QtEventLoop::~QtEventLoop() {
    watches_.clear();
    timers_.clear();
    retired_.clear();
}

template <typename F>
void QtEventLoop::invoke(F& callback) {
    // activity_ lets waitAndProcess tell that one of the loop's own callbacks ran. depth_ counts
    // nested callbacks so buryRetired never destroys an object whose signal may still be on the
    // stack.
    ++activity_;
    ++depth_;
    callback();
    --depth_;
}

void QtEventLoop::post(Callback cb) {
    std::lock_guard<std::mutex> lock(postMutex_);
    // Sequence numbers rise by one per post, so posted_ stays ordered and a pass can stop at a
    // given number.
    posted_.push_back({++lastSeq_, std::move(cb)});
    wakeLocked();
}

// One queued invocation stands for every callback waiting; it runs those present when it is
// delivered (fewer while a processPending() pass limits it).
void QtEventLoop::wakeLocked() {
    // Must be called with postMutex_ held. Three posts made before delivery queue just one
    // invocation. The flag is cleared under the lock before draining, so a post that races the
    // drain queues a fresh wake.
    if (wakePending_) return;
    wakePending_ = true;
    QMetaObject::invokeMethod(
        host_.get(),
        [this] {
            std::uint64_t upTo = 0;
            {
                std::lock_guard<std::mutex> lock(postMutex_);
                wakePending_ = false;
                // Inside a processPending() pass, passLimit_ holds back callbacks posted after
                // that pass began.
                upTo = std::min(lastSeq_, passLimit_);
            }
            dispatchPosted(upTo);
        },
        Qt::QueuedConnection);
}

std::uint64_t QtEventLoop::lastPosted() const {
    std::lock_guard<std::mutex> lock(postMutex_);
    return lastSeq_;
}

// Each callback is moved out under the lock and run with the lock released, so it may post again
// without deadlock. Example: with seq 1 to 3 queued and upTo 3, a callback that posts seq 4 leaves
// it queued; the loop stops there and the check below queues a new wake.
void QtEventLoop::dispatchPosted(std::uint64_t upTo) {
    for (;;) {
        Callback cb;
        {
            std::lock_guard<std::mutex> lock(postMutex_);
            if (posted_.empty() || posted_.front().seq > upTo) break;
            cb = std::move(posted_.front().callback);
            posted_.pop_front();
        }
        if (cb) invoke(cb);
    }
    std::lock_guard<std::mutex> lock(postMutex_);
    if (!posted_.empty()) wakeLocked();  // later posts get a pass of their own
}

void QtEventLoop::watch(int fd, unsigned events, IoCallback cb) {
    // Any earlier watch on fd is dropped first, so each fd has at most one Watch and one callback.
    unwatch(fd);
    auto w = std::make_shared<Watch>();
    w->events = events & (ioRead | ioWrite);
    w->callback = std::move(cb);
    const auto notifier = [&](QSocketNotifier::Type type) {
        auto n = std::make_unique<QSocketNotifier>(fd, type);
        QObject::connect(n.get(), &QSocketNotifier::activated, host_.get(),
                         [this, fd, weak = std::weak_ptr<Watch>(w)] {
                             if (auto live = weak.lock()) fireWatch(fd, live);
                         });
        return n;
    };
    if (w->events & ioRead) w->read = notifier(QSocketNotifier::Read);
    if (w->events & ioWrite) w->write = notifier(QSocketNotifier::Write);
    watches_[fd] = std::move(w);
}

// Qt tells which notifier fired; poll(2) tells exactly what the socket is ready for, so one
// callback gets the same event bits the poll loop would give (hang-up and errors included).
void QtEventLoop::fireWatch(int fd, const std::shared_ptr<Watch>& w) {
    const auto it = watches_.find(fd);
    // A notifier of a replaced watch can still fire, and the identity check keeps it from running
    // the new callback.
    if (it == watches_.end() || it->second != w) return;
    ::pollfd p{fd, static_cast<short>(((w->events & ioRead) ? POLLIN : 0) |
                                      ((w->events & ioWrite) ? POLLOUT : 0)),
               0};
    // With a zero timeout, poll only reads the current state; nothing ready or a poll failure
    // skips the callback.
    if (::poll(&p, 1, 0) <= 0) return;
    unsigned ready = 0;
    // Hang-up counts as readable so a read watch sees end of stream. A peer close giving
    // POLLIN|POLLHUP on a read watch yields ioRead|ioError, while POLLHUP on a write-only watch
    // yields just ioError.
    if (p.revents & (POLLIN | POLLHUP)) ready |= w->events & ioRead;
    if (p.revents & POLLOUT) ready |= ioWrite & w->events;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) ready |= ioError;
    if (ready == 0) return;
    IoCallback cb = w->callback;  // the watch may be replaced or removed while it runs
    ++activity_;
    ++depth_;
    cb(fd, ready);
    --depth_;
}

void QtEventLoop::unwatch(int fd) {
    const auto it = watches_.find(fd);
    if (it == watches_.end()) return;
    std::shared_ptr<Watch> w = std::move(it->second);
    watches_.erase(it);
    // unwatch can be reached from inside this very notifier's callback, so the notifier is not
    // deleted here.
    for (std::unique_ptr<QSocketNotifier>* n : {&w->read, &w->write}) {
        if (!*n) continue;
        (*n)->setEnabled(false);  // off at once; the object goes when no callback runs
        retire(std::move(*n));
    }
}

EventLoop::TimerId QtEventLoop::startTimer(int ms, Callback cb, bool repeat) {
    // Ids only grow and negative ms is clamped to 0.
    const TimerId id = nextTimerId_++;
    auto t = std::make_shared<Timer>();
    t->timer = std::make_unique<QTimer>();
    t->timer->setTimerType(Qt::PreciseTimer);  // coarse timers may fire early
    t->timer->setSingleShot(!repeat);
    t->timer->setInterval(std::max(ms, 0));
    t->callback = std::make_shared<Callback>(std::move(cb));
    t->repeat = repeat;
    // The slot captures the id rather than the Timer, so a timeout delivered after stopTimer finds
    // no entry and returns.
    QObject::connect(t->timer.get(), &QTimer::timeout, host_.get(), [this, id] { fireTimer(id); });
    t->timer->start();
    timers_[id] = std::move(t);
    return id;
}

void QtEventLoop::fireTimer(TimerId id) {
    const auto it = timers_.find(id);
    if (it == timers_.end()) return;
    const std::shared_ptr<Callback> cb = it->second->callback;
    // A one-shot entry is erased before its callback runs, so a stopTimer on its own id from
    // inside the callback does nothing.
    if (!it->second->repeat) {
        retire(std::move(it->second->timer));
        timers_.erase(it);
    }
    invoke(*cb);
}

void QtEventLoop::stopTimer(TimerId id) {
    const auto it = timers_.find(id);
    if (it == timers_.end()) return;
    it->second->timer->stop();
    retire(std::move(it->second->timer));
    timers_.erase(it);
}

void QtEventLoop::retire(std::unique_ptr<QObject> object) {
    // Disconnecting means a retired timer or notifier can no longer reach fireTimer or fireWatch.
    object->disconnect();
    retired_.push_back(std::move(object));
}

void QtEventLoop::buryRetired() {
    if (depth_ == 0) retired_.clear();
}

void QtEventLoop::processPending() {
    buryRetired();
    // Callbacks posted during this pass wait for the next pass. The outer limit is saved and
    // restored because a callback may call processPending itself.
    const std::uint64_t limit = lastPosted();
    const std::uint64_t outer = passLimit_;
    passLimit_ = limit;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Catches posts up to the limit whose wake processEvents did not deliver.
    dispatchPosted(limit);
    passLimit_ = outer;
    buryRetired();
}

void QtEventLoop::waitAndProcess(int timeoutMs) {
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        // When posted work is waiting, there is no blocking at all.
        if (!posted_.empty()) timeoutMs = 0;
    }
    if (timeoutMs == 0) {
        processPending();
        return;
    }
    buryRetired();
    // The guard timer's only job is to end the wait; Qt sleeps in its dispatcher meanwhile.
    std::unique_ptr<QTimer> guard;
    bool timedOut = false;
    // A negative timeout, as run() passes, installs no guard and waits without limit.
    if (timeoutMs > 0) {
        guard = std::make_unique<QTimer>();
        guard->setSingleShot(true);
        guard->setTimerType(Qt::PreciseTimer);
        QObject::connect(guard.get(), &QTimer::timeout, [&timedOut] { timedOut = true; });
        guard->start(timeoutMs);
    }
    // Qt's own events (painting, input) also end a wait; keep waiting until one of ours ran,
    // a callback was posted, or the time is up.
    const std::uint64_t before = activity_;
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // Qt-only events such as painting come back here and keep the wait going.
        if (activity_ != before || timedOut) break;
        std::lock_guard<std::mutex> lock(postMutex_);
        if (!posted_.empty()) break;
    }
    processPending();
}

void QtEventLoop::run() {
    while (!quitRequested_.load()) waitAndProcess(-1);
    // Reset so that run() can be entered again after it returns.
    quitRequested_ = false;
}

void QtEventLoop::quit() {
    quitRequested_ = true;
    post([] {});  // ends a wait in run()
}

bool QtEventLoop::runUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        // ceil rounds a fraction up, so 0.3 ms left becomes 1 ms rather than 0. A 0 would make
        // each wait a non-blocking pass and spin until the deadline.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // At or past the deadline pred gets one last check, so a zero timeout returns pred()
        // without processing any event.
        if (left.count() <= 0) return pred();
        waitAndProcess(static_cast<int>(std::max<long long>(left.count(), 1)));
    }
    return true;
}

}  // namespace kestrel::gui
