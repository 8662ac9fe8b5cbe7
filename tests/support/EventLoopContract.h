// The guarantees of net/EventLoop.h as one typed test suite: every EventLoop implementation
// instantiates it (INSTANTIATE_TYPED_TEST_SUITE_P with its own type), so the loops cannot drift
// apart. The loop type must be default-constructible in the test program.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "net/EventLoop.h"

namespace kestrel::contract {

using namespace std::chrono_literals;

// A connected, non-blocking pair of AF_UNIX stream sockets; any end a test closes itself must be
// set to -1 so the destructor does not close it twice.
struct SocketPair {
    int fd[2] = {-1, -1};
    SocketPair() { ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fd); }
    ~SocketPair() {
        for (int f : fd)
            if (f >= 0) ::close(f);
    }
};

// Every test builds its own loop, so the fixture holds no state.
template <typename Loop>
class EventLoopContract : public ::testing::Test {};
TYPED_TEST_SUITE_P(EventLoopContract);

// A pass runs only the callbacks queued before it began, in posting order; anything posted during
// the pass waits for the next one.
TYPED_TEST_P(EventLoopContract, PostedCallbacksRunInOrderAndNeverInsideThePoster) {
    TypeParam loop;
    std::vector<int> order;
    loop.post([&] {
        order.push_back(1);
        loop.post([&] { order.push_back(4); });
    });
    loop.post([&] { order.push_back(2); });
    loop.post([&] { order.push_back(3); });
    // post() only queues the callback; nothing runs until the loop is driven.
    EXPECT_TRUE(order.empty());
    loop.processPending();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));  // the re-post waits for the next pass
    loop.processPending();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

// The timers are started as 60, 20, 40, so a firing order of 20, 40, 60 shows sorting by deadline
// rather than by start order.
TYPED_TEST_P(EventLoopContract, TimersFireInDeadlineOrderAndNeverEarly) {
    TypeParam loop;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    std::vector<std::pair<int, Clock::duration>> fired;
    loop.startTimer(
        60, [&] { fired.emplace_back(60, Clock::now() - start); }, false);
    loop.startTimer(
        20, [&] { fired.emplace_back(20, Clock::now() - start); }, false);
    loop.startTimer(
        40, [&] { fired.emplace_back(40, Clock::now() - start); }, false);
    ASSERT_TRUE(loop.runUntil([&] { return fired.size() == 3; }, 2s));
    ASSERT_EQ(fired.size(), 3u);
    for (std::size_t i = 0; i < fired.size(); ++i) {
        // Entry i must be the (i + 1) × 20 ms timer, and its elapsed time must be at least that
        // long: entry 1 is the 40 ms timer, fired no sooner than 40 ms.
        EXPECT_EQ(fired[i].first, 20 * static_cast<int>(i + 1));
        EXPECT_GE(fired[i].second, std::chrono::milliseconds(fired[i].first));
    }
}

// With no third argument the timer repeats. id is filled in before the loop runs, so the callback
// reads the real id through its reference.
TYPED_TEST_P(EventLoopContract, RepeatingTimerCanStopItself) {
    TypeParam loop;
    int ticks = 0;
    EventLoop::TimerId id = 0;
    id = loop.startTimer(5, [&] {
        if (++ticks == 3) loop.stopTimer(id);
    });
    // The predicate never holds, so the loop runs the full 100 ms; at a 5 ms period a timer that
    // kept running would tick far more than three times.
    loop.runUntil([] { return false; }, 100ms);
    EXPECT_EQ(ticks, 3);
}

// Both timers are due in one pass; the first stops the second, so the loop must check again before
// each firing.
TYPED_TEST_P(EventLoopContract, StoppedTimerDoesNotFireEvenWhenDueInTheSamePass) {
    TypeParam loop;
    bool secondFired = false;
    EventLoop::TimerId second = 0;
    loop.startTimer(
        1, [&] { loop.stopTimer(second); }, false);
    second = loop.startTimer(
        2, [&] { secondFired = true; }, false);
    std::this_thread::sleep_for(10ms);  // both due before the pass
    loop.processPending();
    // The extra 20 ms shows that the stopped timer does not fire on a later pass either.
    loop.runUntil([] { return false; }, 20ms);
    EXPECT_FALSE(secondFired);
}

TYPED_TEST_P(EventLoopContract, SocketReadinessAndUnwatchFromCallback) {
    TypeParam loop;
    SocketPair pair;
    std::string received;
    bool writable = false;
    loop.watch(pair.fd[1], ioWrite, [&](int fd, unsigned events) {
        writable = (events & ioWrite) != 0;
        loop.unwatch(fd);  // the watch removes itself while it runs
    });
    // A fresh socket is writable at once, so one pass delivers ioWrite without waiting.
    loop.processPending();
    EXPECT_TRUE(writable);

    loop.watch(pair.fd[1], ioRead, [&](int fd, unsigned events) {
        ASSERT_TRUE(events & ioRead);
        char buf[64];
        const auto n = ::read(fd, buf, sizeof buf);
        if (n > 0) received.append(buf, static_cast<std::size_t>(n));
    });
    loop.processPending();
    // A read watch must not fire on a socket with no data.
    EXPECT_TRUE(received.empty());  // nothing written yet: no readiness
    ASSERT_EQ(::write(pair.fd[0], "hello", 5), 5);
    ASSERT_TRUE(loop.runUntil([&] { return received == "hello"; }, 1s));

    ::close(pair.fd[0]);
    // The closed end is marked so SocketPair does not close it again.
    pair.fd[0] = -1;
    bool hangUp = false;
    // After the peer closed, the socket reads as ready and read() returns 0; unwatching stops the
    // hang-up from being reported on every pass.
    loop.watch(pair.fd[1], ioRead, [&](int fd, unsigned events) {
        char buf[8];
        if ((events & ioRead) && ::read(fd, buf, sizeof buf) == 0) hangUp = true;
        loop.unwatch(fd);
    });
    EXPECT_TRUE(loop.runUntil([&] { return hangUp; }, 1s));
}

// A callback runs the loop from inside a pass. The nested loop must run "second" and
// "inner-posted" and the timer while "outer" is still running, and must not start "outer" again.
TYPED_TEST_P(EventLoopContract, ProcessPendingReenteredFromCallback) {
    TypeParam loop;
    std::vector<std::string> order;
    int timerTicks = 0;
    loop.startTimer(
        1, [&] { ++timerTicks; }, false);
    loop.post([&] {
        order.push_back("outer");
        loop.post([&] { order.push_back("inner-posted"); });
        // A long loop lets the loop run: the nested pass must neither deadlock nor re-run
        // the callback that is still running.
        loop.runUntil([&] { return timerTicks == 1 && order.size() >= 3; }, 1s);
        order.push_back("outer-done");
    });
    loop.post([&] { order.push_back("second"); });
    // The two passes must not run "second" twice: the nested loop already used it.
    loop.processPending();
    loop.processPending();
    EXPECT_EQ(order, (std::vector<std::string>{"outer", "second", "inner-posted", "outer-done"}));
    EXPECT_EQ(timerTicks, 1);
}

TYPED_TEST_P(EventLoopContract, PostFromAnotherThreadWakesABlockedWait) {
    TypeParam loop;
    bool done = false;
    std::thread poster([&] {
        std::this_thread::sleep_for(20ms);
        loop.post([&] { done = true; });
    });
    const auto start = std::chrono::steady_clock::now();
    // The loop may wait up to 5000 ms; finishing in under 4 s shows that the post from the other
    // thread woke it.
    loop.waitAndProcess(5000);
    poster.join();
    EXPECT_TRUE(done);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
}

// run() must return once quit() is called from a timer callback; exactly two ticks means it
// stopped at once.
TYPED_TEST_P(EventLoopContract, RunEndsOnQuit) {
    TypeParam loop;
    int ticks = 0;
    loop.startTimer(2, [&] {
        if (++ticks == 2) loop.quit();
    });
    loop.run();
    EXPECT_EQ(ticks, 2);
}

// An idle loop sleeps in the kernel: waiting out a timer must cost next to no CPU time.
TYPED_TEST_P(EventLoopContract, IdleWaitUsesNoProcessorTime) {
    TypeParam loop;
    loop.startTimer(5000, [] {});  // a timer far away must not turn the wait into polling
    // CPU time used by this process, user plus system.
    const auto cpu = [] {
        ::rusage u{};
        ::getrusage(RUSAGE_SELF, &u);
        return std::chrono::seconds(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               std::chrono::microseconds(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
    };
    const auto before = cpu();
    const auto start = std::chrono::steady_clock::now();
    // runUntil reports false when the predicate never holds within its limit.
    EXPECT_FALSE(loop.runUntil([] { return false; }, 400ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 400ms);
    // In 400 ms of wall time, 100 ms of CPU would mean the loop spun rather than slept.
    EXPECT_LT(cpu() - before, 100ms);
}

// Every TYPED_TEST_P above must be named here for the suite to register.
REGISTER_TYPED_TEST_SUITE_P(EventLoopContract, IdleWaitUsesNoProcessorTime, PostedCallbacksRunInOrderAndNeverInsideThePoster, TimersFireInDeadlineOrderAndNeverEarly, RepeatingTimerCanStopItself, StoppedTimerDoesNotFireEvenWhenDueInTheSamePass, SocketReadinessAndUnwatchFromCallback, ProcessPendingReenteredFromCallback, PostFromAnotherThreadWakesABlockedWait, RunEndsOnQuit);

}  // namespace kestrel::contract
