/*
 * Tests how work is cut into index ranges and how a pool of threads runs them together with the
 * calling thread. The splitting and worker-count functions are checked as plain arithmetic. The
 * pool tests then count index hits, wake-ups and thread ids, to show that the work is done once
 * and that no more threads than needed take part. The last tests cover the inline limit read from
 * the settings and the scratch memory kept per thread.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <numeric>
#include <set>
#include <string>

#include "platform/UserDefaults.hpp"
#include "tiles/EncoderWorkerPool.hpp"

namespace tarnwick {
namespace {

using Ranges = std::vector<IndexRange>;

TEST(EncoderWorkerPool, SplitsCountsIntoContiguousRanges) {
    struct Case {
        int count, parts, maximum;
        Ranges expected;
    };
    // Ranges are half-open, and the remainder goes to the first ones: 10 over 4 is 2 with 2 left
    // over, hence lengths 3, 3, 2, 2. Zero parts means as many as the maximum allows, and there
    // are never more ranges than items, so 2 items in 5 parts give two ranges.
    const Case cases[] = {
        {10, 0, 4, {{0, 3}, {3, 6}, {6, 8}, {8, 10}}},
        {2, 5, 8, {{0, 1}, {1, 2}}},
        {0, 3, 3, {}},
        {-4, 3, 3, {}},
        {7, 3, 0, {{0, 7}}},   // a maximum below 1 counts as 1
        {9, 9, 4, {{0, 3}, {3, 5}, {5, 7}, {7, 9}}},  // parts above the maximum give the maximum
    };
    for (const auto& c : cases) {
        EXPECT_EQ(splitEvenly(c.count, c.parts, c.maximum), c.expected) << c.count << "/" << c.parts;
        EXPECT_EQ(distribute(c.count, c.parts, c.maximum), c.expected);
    }
    // Here the length is rounded up and the last range takes what is left: 10 in 4 chunks gives 3,
    // 3, 3, 1, not the even 3, 3, 2, 2 above.
    EXPECT_EQ(splitIntoChunks(10, 4), (Ranges{{0, 3}, {3, 6}, {6, 9}, {9, 10}}));
    EXPECT_EQ(splitIntoChunks(3, 8), (Ranges{{0, 1}, {1, 2}, {2, 3}}));
    EXPECT_EQ(splitIntoChunks(10, 0), Ranges{});
    EXPECT_EQ(splitIntoChunks(0, 3), Ranges{});
}

TEST(EncoderWorkerPool, DefaultWorkerCountLeavesOneProcessorToTheCaller) {
    // The second number is used when it is present and positive, otherwise the first; one is taken
    // off and the result is capped at 9. So (10, 8) gives 7, (12, 12) gives 9 instead of 11, and
    // (8, 0) falls back to 8 and gives 7.
    EXPECT_EQ(defaultWorkerCount(10, 8), 7);
    EXPECT_EQ(defaultWorkerCount(12, 12), 9);
    EXPECT_EQ(defaultWorkerCount(4, std::nullopt), 3);
    EXPECT_EQ(defaultWorkerCount(16, std::nullopt), 9);
    EXPECT_EQ(defaultWorkerCount(1, std::nullopt), 0);
    EXPECT_EQ(defaultWorkerCount(8, 0), 7);
    // The result without arguments depends on the machine, so only its bounds can be checked.
    EXPECT_GE(defaultWorkerCount(), 0);
    EXPECT_LE(defaultWorkerCount(), 9);
}

TEST(EncoderWorkerPool, PoolWithoutWorkersRunsOnTheCaller) {
    EncoderPool pool(0);
    std::vector<int> seen;
    std::lock_guard guard(pool.runLock());
    // The plain vector needs no lock, and its order is fixed, because without workers the body
    // runs on this thread alone.
    pool.run({{0, 5}}, [&](int i) { seen.push_back(i); });
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(EncoderWorkerPool, RunWakesOnlyTheWorkersItNeedsAndCoversEveryIndex) {
    // The count is compared with this starting value, so threads alive before the test do not
    // disturb it.
    int64_t before = liveEncoderWorkerThreads();
    {
        EncoderPool pool(9);
        EXPECT_EQ(liveEncoderWorkerThreads(), before + 9);
        std::vector<std::atomic<int>> hits(30);
        {
            std::lock_guard guard(pool.runLock());
            // Three ranges need three threads: the caller and two workers. Workers 0 and 1 are
            // therefore woken once each and the other seven sleep on.
            pool.run({{0, 10}, {10, 20}, {20, 30}}, [&](int i) { hits[static_cast<size_t>(i)] += 1; });
        }
        for (auto& h : hits) EXPECT_EQ(h.load(), 1);
        EXPECT_EQ(pool.wakeCount(0), 1u);
        EXPECT_EQ(pool.wakeCount(1), 1u);
        for (int w = 2; w < 9; ++w) EXPECT_EQ(pool.wakeCount(w), 0u) << w;
        // Workers name themselves and join the work group as they start.
        for (int i = 0; i < 200 && pool.joinedWorkers() < 9; ++i) {
            // Joining happens on the workers' own time, so the test polls for up to about two
            // seconds instead of expecting it at once.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(pool.joinedWorkers(), 9);

        // Every worker carries the pool's thread name.
        std::set<std::string> names;
        // native_handle() is not a const member, hence the cast.
        for (auto& thread : const_cast<std::vector<std::thread>&>(pool.threads())) {
            char name[32] = {};
            pthread_getname_np(thread.native_handle(), name, sizeof(name));
            names.insert(name);
        }
        // These names have 15 characters, the longest Linux allows for a thread; a two-digit
        // worker number would not fit.
        EXPECT_EQ(names.count("tb.enc.worker.0"), 1u);
        EXPECT_EQ(names.count("tb.enc.worker.8"), 1u);

        pool.stop();
        pool.stop();  // idempotent: every worker is woken once and ends
    }
    EXPECT_EQ(liveEncoderWorkerThreads(), before);
}

TEST(EncoderWorkerPool, ManyRunsFromSeveralCallersStayExact) {
    EncoderPool pool(3);
    std::vector<std::thread> callers;
    std::atomic<int64_t> total{0};
    for (int c = 0; c < 3; ++c) {
        callers.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                // Each round has its own output, so an index lost or sent to another caller's run
                // would change the sum. One round adds 0 to 63, which is 2016, and 600 rounds give
                // 1,209,600.
                std::vector<int64_t> out(64, 0);
                pool.runSplit(64, 0, [&](int i) { out[static_cast<size_t>(i)] = i; });
                total += std::accumulate(out.begin(), out.end(), int64_t{0});
            }
        });
    }
    for (auto& c : callers) c.join();
    EXPECT_EQ(total.load(), int64_t{3} * 200 * (63 * 64 / 2));

    std::vector<int> samples(50, 0);
    auto runner = pool.sampleRunner();
    // Storing i + 1 lets a skipped index 0 show up, as its element would still be 0.
    runner(50, [&](int i) { samples[static_cast<size_t>(i)] = i + 1; });
    for (int i = 0; i < 50; ++i) EXPECT_EQ(samples[static_cast<size_t>(i)], i + 1);
}

// Shared ranges go to whichever thread is free: while one thread is held on
// its range, the others take every other range, and only `threads` threads
// (the caller among them) take part.
TEST(EncoderWorkerPool, SharedRangesGoToTheFreeThreadsWhileOneIsHeld) {
    EncoderPool pool(5);
    constexpr int rangeCount = 40;
    Ranges ranges;
    for (int r = 0; r < rangeCount; ++r) ranges.push_back({2 * r, 2 * r + 2});
    std::mutex lock;
    std::condition_variable changed;
    int othersDone = 0;
    bool heldGaveUp = false;
    std::set<std::thread::id> threads;
    std::vector<int> hits(2 * rangeCount, 0);
    {
        std::lock_guard guard(pool.runLock());
        pool.runShared(ranges, 3, [&](IndexRange range) {
            // The lock guards the counters and containers, which the threads share. The held range
            // gives it up while it waits, otherwise the other ranges could not enter the body.
            std::unique_lock held(lock);
            threads.insert(std::this_thread::get_id());
            for (int i = range.start; i < range.end; ++i) hits[size_t(i)] += 1;
            if (range.start == 0) {
                // Held until every other range has run elsewhere.
                heldGaveUp = !changed.wait_for(held, std::chrono::seconds(5),
                                               [&] { return othersDone == rangeCount - 1; });
                return;
            }
            // Only the ranges other than the first are counted, so the held one waits for 39, not
            // 40.
            othersDone += 1;
            changed.notify_all();
        });
    }
    EXPECT_FALSE(heldGaveUp) << "the other ranges waited for the held one";
    EXPECT_EQ(hits, std::vector<int>(2 * rangeCount, 1));
    EXPECT_LE(threads.size(), 3u);
    // The thread on the first range is blocked, so at least one more must have run the rest.
    EXPECT_GE(threads.size(), 2u);
    for (int w = 2; w < 5; ++w) EXPECT_EQ(pool.wakeCount(w), 0u) << w;
}

TEST(EncoderWorkerPool, InlineLimitSettingIsClampedAndOverridable) {
    auto defaults = UserDefaults::ephemeral();
    // An unset value is reported as absent, which differs from a stored 0.
    EXPECT_EQ(poolInlineTilesSetting(*defaults), std::nullopt);
    defaults->set("app.tarnwick.preferences.poolInlineTiles", 900);
    EXPECT_EQ(poolInlineTilesSetting(*defaults), 512);
    defaults->set("app.tarnwick.preferences.poolInlineTiles", -5);
    EXPECT_EQ(poolInlineTilesSetting(*defaults), 0);

    EncoderPool pool(0);
    defaults->set("app.tarnwick.preferences.poolInlineTiles", 40);
    // The first argument is a time in seconds. The 40 read at 100.0 still answers at 100.5, and at
    // exactly 101.0 the setting is read again. An override wins over both until it is cleared.
    EXPECT_EQ(pool.inlineLimit(100.0, *defaults), 40);
    defaults->set("app.tarnwick.preferences.poolInlineTiles", 50);
    EXPECT_EQ(pool.inlineLimit(100.5, *defaults), 40);  // cached for a second
    EXPECT_EQ(pool.inlineLimit(101.0, *defaults), 50);
    pool.setInlineOverride(7);
    EXPECT_EQ(pool.inlineLimit(101.0, *defaults), 7);
    pool.setInlineOverride(std::nullopt);
    EXPECT_EQ(pool.inlineLimit(101.0, *defaults), 50);
}

TEST(EncoderWorkerPool, PerThreadScratchGrowsAndStaysAligned) {
    uint8_t* small = perThreadScratch(100);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(small) % 64, 0u);
    // A smaller request gets the same block again; only a larger one may move it, so the old
    // pointer is not used after the next call.
    EXPECT_EQ(perThreadScratch(50), small);
    uint8_t* large = perThreadScratch(1 << 20);
    large[(1 << 20) - 1] = 1;  // writable to its end (ASan checks)
    EXPECT_EQ(reinterpret_cast<uintptr_t>(large) % 64, 0u);
    uint8_t* other = nullptr;
    std::thread([&] { other = perThreadScratch(100); }).join();
    EXPECT_NE(other, nullptr);
    EXPECT_NE(lz4Scratch(), nullptr);
    EXPECT_EQ(lz4Scratch(), lz4Scratch());
}

}  // namespace
}  // namespace tarnwick
