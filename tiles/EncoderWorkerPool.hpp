#pragma once
// The app's pool of real-time tile-encoder worker threads. Workers sleep on
// semaphores between frames and are woken for one parallel run at a time; the
// thread that asks for the run takes part in it. Beside the pool: splitting a
// count into ranges, the default worker count, the inline limit setting and the
// per-thread scratch buffers that every parallel caller uses.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <thread>
#include <vector>

#include "tiles/RealtimeWorker.hpp"
#include "tiles/TileEncoderSettings.hpp"

namespace tarnwick {

class UserDefaults;

// A half-open range of indices [start, end).
struct IndexRange {
    int start = 0;
    int end = 0;
    int size() const { return end - start; }
    bool operator==(const IndexRange&) const = default;
};

// Cuts `count` items into at most `maximumParts` contiguous ranges: `parts` when
// 0 < parts < max(maximumParts, 1), else that maximum, and never more than the
// count; the first (count mod parts) ranges get one item more. Empty for count <= 0.
std::vector<IndexRange> splitEvenly(int count, int parts, int maximumParts);
// Ranges of ceil(total / min(total, parts)) items, the last one ending at `total`.
// Empty when total <= 0 or parts <= 0.
std::vector<IndexRange> splitIntoChunks(int total, int parts);

// The processors the pool may use: the performance cores when the machine tells
// them apart and has fewer of them than online processors, else the online count;
// minus one (the caller takes part), at most 9.
int defaultWorkerCount(int activeProcessors, std::optional<int> performanceCores);
int defaultWorkerCount();
int activeProcessorCount();

// "app.tarnwick.preferences.poolInlineTiles": absent when the key is missing,
// else its integer clamped to 0...512.
std::optional<int> poolInlineTilesSetting(const UserDefaults& defaults);

// A per-thread block of at least `minimumBytes`, 64-byte aligned, kept for the
// thread's life and replaced by a larger one when too small.
uint8_t* perThreadScratch(size_t minimumBytes);
inline uint8_t* scratchBuffer(size_t minimumBytes) { return perThreadScratch(minimumBytes); }
// The calling thread's LZ4 compression state (for LZ4_compress_fast_extState),
// made on first use, 64-byte aligned, freed when the thread ends.
void* lz4Scratch();

// Live encoder worker threads in the process (raised at creation, lowered at exit).
int64_t liveEncoderWorkerThreads();

// Runs `perSample(i)` for every i in 0..<count, in any order, possibly in
// parallel. The shift votes take one to spread their samples over the pool.
using SampleRunner = std::function<void(int count, const std::function<void(int)>& perSample)>;

class EncoderPool {
public:
    struct WorkerState {
        WorkerState(int workers, std::shared_ptr<Workgroup> wg, WorkerPriority priority);

        std::atomic<uint64_t> next{0};
        std::function<void(int)> job;
        int count = 0;
        std::vector<std::unique_ptr<std::counting_semaphore<>>> wakes;
        std::counting_semaphore<> doneSem{0};
        std::counting_semaphore<> exitedSem{0};
        std::shared_ptr<Workgroup> wg;
        const WorkerPriority priority;
        std::mutex lock;
        bool stopping = false;
        int joined = 0;
        // How many times each worker was woken (tests and diagnostics).
        std::vector<std::atomic<uint64_t>> wakeCounts;
    };

    // Makes the work interval, the worker state and `workers` threads named
    // "tb.enc.worker.N", started once all are made, at the given priority.
    explicit EncoderPool(int workers, WorkerPriority priority = WorkerPriority::normal);
    ~EncoderPool();
    EncoderPool(const EncoderPool&) = delete;
    EncoderPool& operator=(const EncoderPool&) = delete;

    // The app's pool, made on first use with defaultWorkerCount() workers at a
    // raised priority (the normal one under a test host).
    static EncoderPool& shared();

    int workers() const { return workers_; }
    Workgroup* wg() const { return wg_.get(); }
    const std::shared_ptr<Workgroup>& workgroup() const { return wg_; }
    // Held by the caller around a whole run, so that one run uses the pool at a time.
    std::mutex& runLock() { return runLock_; }

    // Runs body(i) for every index of every range, one chunk per range; returns
    // when all are done. Precondition: 1 <= ranges.size() <= workers() + 1.
    // The caller holds runLock().
    void run(const std::vector<IndexRange>& ranges, const std::function<void(int)>& body);
    // Runs body(range) once per range, same rules (the groups of splitEvenly).
    void runSlices(const std::vector<IndexRange>& groups, const std::function<void(IndexRange)>& body);
    // Runs body(range) once per range, any number of them, each taken by the
    // next of `threads` threads (the caller and up to threads - 1 workers) that
    // is free: a thread the system holds back takes fewer. The caller holds runLock().
    void runShared(const std::vector<IndexRange>& ranges, int threads, const std::function<void(IndexRange)>& body);
    // Splits `count` items over the pool (splitEvenly with `requested` parts, at
    // most min(active processors, workers + 1)), takes runLock and runs them; or
    // runs them on the caller when there is one group.
    void runSplit(int count, int requested, const std::function<void(int)>& body);
    // A runner for the shift votes that spreads samples over this pool.
    SampleRunner sampleRunner();

    // Asks every worker to end; idempotent.
    void stop();

    // The inline limit: the override when present, else the cached setting
    // (re-read after 1 s of uptime; an absent key reads 0).
    int inlineLimit(double now);
    int inlineLimit(double now, const UserDefaults& defaults);
    void setInlineOverride(std::optional<int> limit);
    std::optional<int> inlineOverride() const;

    // Times worker `index` was woken for a run (tests).
    uint64_t wakeCount(int index) const;
    // Workers that joined the work interval.
    int joinedWorkers();
    const std::vector<std::thread>& threads() const { return threads_; }

private:
    static void workerLoop(std::shared_ptr<WorkerState> state, int index);

    int workers_;
    std::shared_ptr<Workgroup> wg_;
    std::shared_ptr<WorkerState> state_;
    std::vector<std::thread> threads_;
    std::mutex runLock_;
    SettingCache<int> inlineLimitSetting_;
    mutable std::mutex overrideLock_;
    std::optional<int> inlineOverride_;
};

// The name the frame encode uses for splitEvenly.
inline std::vector<IndexRange> distribute(int count, int requested, int limit) {
    return splitEvenly(count, requested, limit);
}

}  // namespace tarnwick
