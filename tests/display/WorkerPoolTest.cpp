/*
 * Checks that a pool's run calls the job once per index, returns only when all calls are done, and
 * keeps to its fixed number of threads, also when two callers share it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "display/WorkerPool.hpp"

namespace tarnwick {
namespace {

TEST(WorkerPool, EveryIndexRunsOnceOnTheSameFewThreads) {
    WorkerPool pool(3);
    EXPECT_EQ(pool.threads(), 3u);
    std::mutex mutex;
    std::set<pid_t> threads;
    // Covers no work, fewer jobs than threads, and repeated rounds that would expose newly made
    // threads.
    for (unsigned count : {0u, 1u, 2u, 7u, 64u, 64u, 64u, 64u, 64u}) {
        std::vector<std::atomic<int>> runs(count);
        pool.run(count, [&](unsigned i) {
            runs[i]++;
            // Jobs run at the same time, so the shared set needs a lock; the counters are atomic.
            std::lock_guard guard(mutex);
            threads.insert(gettid());
        });
        for (unsigned i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << "count " << count << " index " << i;
    }
    // Kernel thread ids are not reused at once: a thread per run would show more.
    EXPECT_LE(threads.size(), 3u);
}

TEST(WorkerPool, RunsFromTwoThreadsTakeTurnsAndAPoolOfOneRunsInline) {
    WorkerPool pool(4);
    std::atomic<int> total{0};
    auto runs = [&] {
        for (int i = 0; i < 50; ++i) pool.run(16, [&](unsigned) { total++; });
    };
    std::thread other(runs);
    runs();
    other.join();
    EXPECT_EQ(total.load(), 2 * 50 * 16);

    WorkerPool inline_(1);
    const pid_t caller = gettid();
    bool allInline = true;
    // A plain bool is enough because these calls stay on the caller's thread.
    inline_.run(8, [&](unsigned) { allInline = allInline && gettid() == caller; });
    EXPECT_TRUE(allInline);
}

}  // namespace
}  // namespace tarnwick
