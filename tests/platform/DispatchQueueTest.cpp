#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/DispatchQueue.hpp"
#include "platform/DispatchTimer.hpp"
#include "platform/PumpedQueue.hpp"

using namespace tarnwick;

namespace {
// Waits (real time) for a condition set by another thread.
template <class F>
bool eventually(F f, double seconds = 5) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return f();
}
}  // namespace

TEST(DispatchQueue, RealQueueRunsBlocksSeriallyInOrder) {
    auto q = DispatchQueue::make("app.tarnwick.test.serial");
    std::vector<int> order;  // touched only on the queue
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    constexpr int kCount = 2000;
    for (int i = 0; i < kCount; ++i) {
        q->async([&, i] {
            if (inside.fetch_add(1) != 0) overlapped = true;
            order.push_back(i);
            inside.fetch_sub(1);
        });
    }
    // sync runs after everything before it.
    size_t seen = 0;
    q->sync([&] { seen = order.size(); });
    EXPECT_EQ(seen, size_t(kCount));
    EXPECT_FALSE(overlapped.load());
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(order[i], i);
}

TEST(DispatchQueue, SyncFromItsOwnQueueRunsInline) {
    auto q = DispatchQueue::make("app.tarnwick.test.reentrant");
    std::atomic<bool> ran{false};
    q->sync([&] {
        EXPECT_TRUE(q->isCurrent());
        q->sync([&] { ran = true; });  // would wait for itself forever if not inline
    });
    EXPECT_TRUE(ran.load());
    EXPECT_FALSE(q->isCurrent());
}

TEST(DispatchQueue, RealAsyncAfterWaitsAndTimerCancels) {
    auto q = DispatchQueue::make("app.tarnwick.test.timer");
    std::atomic<int> fired{0};
    const double start = q->now();
    std::atomic<double> firedAt{0};
    q->asyncAfter(0.05, [&] {
        firedAt = q->now();
        fired++;
    });
    DispatchTimer cancelled(q);
    std::atomic<int> cancelledFired{0};
    cancelled.scheduleOnce(0.02, [&] { cancelledFired++; });
    q->sync([&] { cancelled.cancel(); });
    ASSERT_TRUE(eventually([&] { return fired.load() == 1; }));
    EXPECT_GE(firedAt.load() - start, 0.045);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(cancelledFired.load(), 0);
}

// The pool waits for an epoll instance with its own, edge-triggered reactor:
// an event that comes after a take and before the next wait must still be
// taken. Each take here makes the next event itself, right then.
TEST(DispatchPoolWatch, AnEventThatComesRightAfterATakeIsTakenToo) {
    constexpr int kRounds = 100;
    struct State {
        int pipe[2] = {-1, -1};
        int epoll = -1;
        std::mutex lock;
        std::condition_variable changed;
        int takes = 0;  // guarded by lock
    };
    auto state = std::make_shared<State>();  // kept by the watch, which lives as long as the process
    ASSERT_EQ(::pipe2(state->pipe, O_NONBLOCK | O_CLOEXEC), 0);
    state->epoll = ::epoll_create1(EPOLL_CLOEXEC);
    ASSERT_GE(state->epoll, 0);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ASSERT_EQ(::epoll_ctl(state->epoll, EPOLL_CTL_ADD, state->pipe[0], &ev), 0);
    ASSERT_TRUE(watchOnDispatchPool(state->epoll, [state] {
        std::lock_guard guard(state->lock);
        epoll_event ready{};
        if (::epoll_wait(state->epoll, &ready, 1, 0) != 1) return;
        char bytes[16];
        while (::read(state->pipe[0], bytes, sizeof bytes) > 0) {
        }
        if (++state->takes < kRounds) {
            (void)!::write(state->pipe[1], "x", 1);
            // Long enough for the pool's reactor, on another thread, to see the
            // event while no wait is asked for.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        state->changed.notify_all();
    }));
    ASSERT_EQ(::write(state->pipe[1], "x", 1), 1);
    std::unique_lock lock(state->lock);
    EXPECT_TRUE(state->changed.wait_for(lock, std::chrono::seconds(20), [&] { return state->takes >= kRounds; }))
        << "taken " << state->takes << " of " << kRounds;
}

TEST(PumpedQueue, RunsOnlyWhenPumpedAndKeepsOrder) {
    PumpedQueue q("app.tarnwick.test.pumped", true);
    std::vector<int> order;
    q.async([&] { order.push_back(1); });
    q.async([&] {
        order.push_back(2);
        q.async([&] { order.push_back(4); });  // added while running: still runs in this pump
    });
    q.async([&] { order.push_back(3); });
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(q.runUntilIdle(), 4u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(PumpedQueue, AsyncAfterFollowsTheManualClock) {
    PumpedQueue q("app.tarnwick.test.manual", true);
    std::vector<std::pair<std::string, double>> fired;
    const double t0 = q.now();
    q.asyncAfter(2.0, [&] { fired.emplace_back("b", q.now() - t0); });
    q.asyncAfter(1.0, [&] {
        fired.emplace_back("a", q.now() - t0);
        q.asyncAfter(0.5, [&] { fired.emplace_back("a2", q.now() - t0); });
    });
    q.asyncAfter(2.0, [&] { fired.emplace_back("c", q.now() - t0); });
    q.runUntilIdle();
    EXPECT_TRUE(fired.empty());
    q.advance(0.99);
    EXPECT_TRUE(fired.empty());
    q.advance(1.01);
    ASSERT_EQ(fired.size(), 4u);
    EXPECT_EQ(fired[0], (std::pair<std::string, double>{"a", 1.0}));
    EXPECT_EQ(fired[1], (std::pair<std::string, double>{"a2", 1.5}));
    EXPECT_EQ(fired[2], (std::pair<std::string, double>{"b", 2.0}));
    EXPECT_EQ(fired[3], (std::pair<std::string, double>{"c", 2.0}));  // same instant: order given
    EXPECT_DOUBLE_EQ(q.now() - t0, 2.0);
}

TEST(PumpedQueue, SyncFromAnotherThreadWaitsForThePump) {
    PumpedQueue q("app.tarnwick.test.cross", true);
    std::atomic<bool> done{false};
    std::thread other([&] {
        q.sync([&] { EXPECT_TRUE(q.isCurrent()); });
        done = true;
    });
    ASSERT_TRUE(eventually([&] {
        q.runUntilIdle();
        return done.load();
    }));
    other.join();
}

TEST(DispatchTimer, OneShotRepeatingCancelAndReschedule) {
    auto q = std::make_shared<PumpedQueue>("app.tarnwick.test.timers", true);
    int once = 0, repeats = 0, replaced = 0, replacement = 0;
    DispatchTimer a(q), b(q), c(q);
    a.scheduleOnce(1.0, [&] { once++; });
    b.scheduleRepeating(0.5, 1.0, [&] { repeats++; });
    c.scheduleOnce(1.0, [&] { replaced++; });
    c.scheduleOnce(3.0, [&] { replacement++; });  // replaces the first schedule
    EXPECT_TRUE(a.isScheduled());
    q->advance(1.0);
    EXPECT_EQ(once, 1);
    EXPECT_FALSE(a.isScheduled());
    EXPECT_EQ(repeats, 1);  // at 0.5
    q->advance(2.0);        // 1.5, 2.5
    EXPECT_EQ(repeats, 3);
    EXPECT_EQ(replaced, 0);
    EXPECT_EQ(replacement, 1);
    b.cancel();
    EXPECT_FALSE(b.isScheduled());
    q->advance(10.0);
    EXPECT_EQ(repeats, 3);
    EXPECT_EQ(once, 1);
}

TEST(DispatchTimer, CancelFromItsOwnHandlerAndDestructionStopIt) {
    auto q = std::make_shared<PumpedQueue>("app.tarnwick.test.timers2", true);
    int count = 0;
    DispatchTimer t(q);
    t.scheduleRepeating(1, 1, [&] {
        if (++count == 2) t.cancel();
    });
    q->advance(5);
    EXPECT_EQ(count, 2);

    int destroyedFired = 0;
    {
        DispatchTimer gone(q);
        gone.scheduleOnce(1, [&] { destroyedFired++; });
    }
    q->advance(5);
    EXPECT_EQ(destroyedFired, 0);
}

// A queue with a thread of its own runs its blocks in order, times the later
// ones, answers sync (and sync from itself inline), and knows its own thread;
// a block that waits without end holds up neither the shared pool nor the
// one who drops the queue.
TEST(OwnThreadQueue, RunsInOrderAndAWaitingBlockHoldsUpNobody) {
    auto q = DispatchQueue::makeOnOwnThread("app.tarnwick.test.own-thread");
    std::vector<int> order;  // touched only on the queue
    for (int i = 0; i < 100; ++i) q->async([&, i] { order.push_back(i); });
    std::atomic<bool> later{false};
    const auto asked = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point ranAt;
    q->asyncAfter(0.05, [&] {
        ranAt = std::chrono::steady_clock::now();
        later = true;
    });
    bool inline_ = false;
    q->sync([&] { q->sync([&] { inline_ = q->isCurrent(); }); });
    EXPECT_TRUE(inline_);
    EXPECT_FALSE(q->isCurrent());
    ASSERT_TRUE(eventually([&] { return later.load(); }));
    EXPECT_GE(ranAt - asked, std::chrono::milliseconds(50));
    q->sync([&] { EXPECT_EQ(order.size(), 100u); });
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);

    // A block that waits (a prompt no one answers): the pool and the owner go on.
    auto released = std::make_shared<std::atomic<bool>>(false);
    auto waiting = std::make_shared<std::atomic<bool>>(false);
    q->async([released, waiting] {
        *waiting = true;
        while (!*released) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    ASSERT_TRUE(eventually([&] { return waiting->load(); }));
    std::atomic<bool> pool{false};
    auto shared = DispatchQueue::make("app.tarnwick.test.pool");
    shared->async([&] { pool = true; });
    EXPECT_TRUE(eventually([&] { return pool.load(); }));
    const auto dropped = std::chrono::steady_clock::now();
    q.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - dropped, std::chrono::milliseconds(100)) << "dropping never waits";
    *released = true;
}
