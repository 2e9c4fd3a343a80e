/*
 * Runs indexed work on a fixed set of long-lived threads, with the calling thread taking a share
 * as well. A run publishes a job and a count in the shared WorkerState, wakes some workers through
 * their own semaphores, and lets all participants draw indexes from one atomic counter until it
 * passes the count. The caller then collects one done signal per woken worker before clearing the
 * job. That state holds a single job, so runs must not overlap; runSplit takes a lock for this,
 * while the lower-level run methods leave it to their caller. Splitting helpers and per-thread
 * scratch memory serve the same work.
 */
#include "tiles/EncoderWorkerPool.hpp"

#include <lz4.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

#include "platform/Environment.hpp"
#include "platform/UserDefaults.hpp"
#include "tiles/TileTunables.hpp"

namespace tarnwick {

namespace {

// Counts workers across all pools; it goes up before a thread is created and down just before that
// thread reports its exit.
std::atomic<uint64_t>& liveThreadCell() {
    static std::atomic<uint64_t> cell{0};
    return cell;
}

// Counts the processors of a list such as "0-7,16-23" (the kernel's cpu lists).
std::optional<int> countCpuList(const std::string& text) {
    int total = 0;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, ',')) {
        if (part.empty() || part == "\n") continue;
        auto dash = part.find('-');
        try {
            if (dash == std::string::npos) {
                (void)std::stoi(part);
                total += 1;
            } else {
                int low = std::stoi(part.substr(0, dash));
                int high = std::stoi(part.substr(dash + 1));
                if (high < low) return std::nullopt;
                // Both ends are included, so "0-7,16-23" gives 8 + 8 = 16. A reversed or
                // unreadable range rejects the whole list.
                total += high - low + 1;
            }
        } catch (...) {
            return std::nullopt;
        }
    }
    return total > 0 ? std::optional<int>(total) : std::nullopt;
}

// The performance cores of a hybrid processor, where the kernel lists them apart.
std::optional<int> performanceCoreCount() {
    std::ifstream in("/sys/devices/cpu_core/cpus");
    if (!in) return std::nullopt;
    std::string text;
    std::getline(in, text);
    return countCpuList(text);
}

// Frees the thread's block when the thread ends.
struct ScratchHolder {
    uint8_t* block = nullptr;
    ~ScratchHolder() { std::free(block); }
};

// aligned_alloc is given sizes that are multiples of its 64-byte alignment: 164 becomes 192.
size_t roundUp64(size_t n) { return (n + 63) / 64 * 64; }

}  // namespace

// Sizes differ by at most one, with the larger ranges first: 10 items in 4 parts give 3, 3, 2, 2.
// A parts value of zero or less, or one above the limit, means the limit, and there are never more
// ranges than items.
std::vector<IndexRange> splitEvenly(int count, int parts, int maximumParts) {
    std::vector<IndexRange> ranges;
    if (count <= 0) return ranges;
    int limit = std::max(maximumParts, 1);
    int groups = (parts > 0 && parts < limit) ? parts : limit;
    groups = std::min(groups, count);
    int base = count / groups;
    int extra = count % groups;
    int start = 0;
    for (int g = 0; g < groups; ++g) {
        int size = base + (g < extra ? 1 : 0);
        ranges.push_back({start, start + size});
        start += size;
    }
    return ranges;
}

// Uses one rounded-up size and a shorter last range, so it can return fewer ranges than asked: 5
// items in 4 parts give 2, 2, 1.
std::vector<IndexRange> splitIntoChunks(int total, int parts) {
    std::vector<IndexRange> ranges;
    if (total <= 0 || parts <= 0) return ranges;
    int m = std::min(total, parts);
    int size = (total + m - 1) / m;
    for (int start = 0; start < total; start += size) ranges.push_back({start, std::min(start + size, total)});
    return ranges;
}

int defaultWorkerCount(int activeProcessors, std::optional<int> performanceCores) {
    int n = std::max(activeProcessors, 1);
    if (performanceCores && *performanceCores > 0 && *performanceCores < n) n = *performanceCores;
    // One processor is left for the calling thread, which works too. 16 processors with 8
    // performance cores give 7 workers, and a single processor gives none.
    return std::min(n - 1, 9);
}

int activeProcessorCount() {
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online < 1 ? 1 : static_cast<int>(online);
}

int defaultWorkerCount() { return defaultWorkerCount(activeProcessorCount(), performanceCoreCount()); }

std::optional<int> poolInlineTilesSetting(const UserDefaults& defaults) {
    if (!defaults.contains(TunableKeys::poolInlineTiles)) return std::nullopt;
    return static_cast<int>(std::clamp<int64_t>(defaults.integerForKey(TunableKeys::poolInlineTiles), 0, 512));
}

// The first 64 bytes of the block store the usable size, and the returned pointer stays 64-byte
// aligned after them. A larger request on the same thread frees the old block, so earlier pointers
// become invalid and the contents are not carried over; a smaller one returns the same memory
// again.
uint8_t* perThreadScratch(size_t minimumBytes) {
    thread_local ScratchHolder holder;
    if (holder.block == nullptr || *reinterpret_cast<size_t*>(holder.block) < minimumBytes) {
        std::free(holder.block);
        holder.block = static_cast<uint8_t*>(std::aligned_alloc(64, roundUp64(minimumBytes + 64)));
        if (holder.block == nullptr) throw std::bad_alloc();
        *reinterpret_cast<size_t*>(holder.block) = minimumBytes;
    }
    return holder.block + 64;
}

// Has its own holder, so the LZ4 state never shares memory with perThreadScratch on the same
// thread.
void* lz4Scratch() {
    thread_local ScratchHolder holder;
    if (holder.block == nullptr) {
        size_t size = roundUp64(std::max(LZ4_sizeofState(), 1));
        holder.block = static_cast<uint8_t*>(std::aligned_alloc(64, size));
        if (holder.block == nullptr) throw std::bad_alloc();
    }
    return holder.block;
}

int64_t liveEncoderWorkerThreads() { return static_cast<int64_t>(liveThreadCell().load()); }

EncoderPool::WorkerState::WorkerState(int workers, std::shared_ptr<Workgroup> workgroup, WorkerPriority priority)
    : wg(std::move(workgroup)), priority(priority), wakeCounts(static_cast<size_t>(workers)) {
    for (int i = 0; i < workers; ++i) wakes.push_back(std::make_unique<std::counting_semaphore<>>(0));
}

EncoderPool::EncoderPool(int workers, WorkerPriority priority)
    : workers_(std::max(workers, 0)),
      wg_(makeEncoderWorkInterval(encoderWorkIntervalName)),
      state_(std::make_shared<WorkerState>(workers_, wg_, priority)),
      inlineLimitSetting_(1.0, false, 0, 0) {
    // Every thread waits for the start signal so that none runs before all exist.
    auto start = std::make_shared<std::counting_semaphore<>>(0);
    threads_.reserve(static_cast<size_t>(workers_));
    for (int i = 0; i < workers_; ++i) {
        atomicFetchAdd(&liveThreadCell(), 1);
        // Each worker holds its own reference to the state and does not touch the pool object
        // itself.
        threads_.emplace_back([state = state_, start, i] {
            start->acquire();
            workerLoop(state, i);
        });
    }
    start->release(workers_);
}

// The order matters: workers are told to stop, each has left the workgroup before it signals its
// exit, and only after the joins is the workgroup released.
EncoderPool::~EncoderPool() {
    stop();
    for (int i = 0; i < workers_; ++i) state_->exitedSem.acquire();
    for (auto& thread : threads_) thread.join();
    releaseWorkgroup(wg_);
}

EncoderPool& EncoderPool::shared() {
    // Lives for the life of the app: never destroyed, so no worker outlives it.
    static EncoderPool* pool = new EncoderPool(
        defaultWorkerCount(), isRunningUnderTestHost() ? WorkerPriority::normal : WorkerPriority::raised);
    return *pool;
}

void EncoderPool::workerLoop(std::shared_ptr<WorkerState> state, int index) {
    std::string name = std::string(encoderWorkerNamePrefix) + std::to_string(index);
    // Linux limits thread names to 15 characters plus the terminator and refuses longer ones.
    if (name.size() > 15) name.resize(15);
    pthread_setname_np(pthread_self(), name.c_str());
    setRealtimePolicy(encoderWorkerPeriodNs, encoderWorkerComputationNs, encoderWorkerConstraintNs, state->priority);
    std::unique_ptr<WorkgroupJoinToken> token;
    if (state->wg) {
        token = joinWorkgroup(state->wg.get());
        if (token) {
            std::lock_guard guard(state->lock);
            state->joined += 1;
        }
    }
    auto& wake = *state->wakes[static_cast<size_t>(index)];
    for (;;) {
        wake.acquire();
        {
            std::lock_guard guard(state->lock);
            // Stopping uses the same semaphore as a job, so the flag has to be checked before the
            // job is looked at.
            if (state->stopping) break;
        }
        state->wakeCounts[static_cast<size_t>(index)].fetch_add(1, std::memory_order_relaxed);
        if (state->job) {
            // The atomic add hands each index to exactly one thread. The counter runs past count
            // as every participant makes one failing draw, which is harmless because the next run
            // resets it.
            for (uint64_t i = atomicFetchAdd(&state->next, 1); i < static_cast<uint64_t>(state->count);
                 i = atomicFetchAdd(&state->next, 1)) {
                state->job(static_cast<int>(i));
            }
        }
        // Sent once per wake even if the worker got no index, because the caller waits for exactly
        // as many signals as it sent wakes.
        state->doneSem.release();
    }
    leaveWorkgroup(state->wg.get(), std::move(token));
    atomicFetchAdd(&liveThreadCell(), -1);
    state->exitedSem.release();
}

void EncoderPool::runSlices(const std::vector<IndexRange>& groups, const std::function<void(IndexRange)>& body) {
    runShared(groups, static_cast<int>(groups.size()), body);
}

void EncoderPool::runShared(const std::vector<IndexRange>& groups, int threads,
                            const std::function<void(IndexRange)>& body) {
    if (groups.empty()) return;
    auto& state = *state_;
    // The job refers to the caller's groups and body instead of copying them, which is valid only
    // because this method waits for the woken workers. Job, count and counter must all be set
    // before the first wake, whose semaphore makes them visible to the workers.
    state.job = [&groups, &body](int k) { body(groups[static_cast<size_t>(k)]); };
    state.count = static_cast<int>(groups.size());
    storeCounter(&state.next, 0);
    // The caller is one of the threads, hence the two minus ones: 5 groups with threads = 4 and 9
    // workers wake 3. With threads = 1 the caller does everything alone.
    int woken = std::min({state.count - 1, static_cast<int>(state.wakes.size()), threads - 1});
    for (int w = 0; w < woken; ++w) state.wakes[static_cast<size_t>(w)]->release();
    for (uint64_t i = atomicFetchAdd(&state.next, 1); i < static_cast<uint64_t>(state.count);
         i = atomicFetchAdd(&state.next, 1)) {
        state.job(static_cast<int>(i));
    }
    // Clearing the job earlier could pull it away from a worker still drawing indexes.
    for (int w = 0; w < woken; ++w) state.doneSem.acquire();
    state.job = nullptr;
    state.count = 0;
}

void EncoderPool::run(const std::vector<IndexRange>& ranges, const std::function<void(int)>& body) {
    runSlices(ranges, [&body](IndexRange range) {
        for (int i = range.start; i < range.end; ++i) body(i);
    });
}

void EncoderPool::runSplit(int count, int requested, const std::function<void(int)>& body) {
    auto groups = splitEvenly(count, requested, std::min(activeProcessorCount(), workers_ + 1));
    // A single group runs on the calling thread without the lock or any wake.
    if (groups.size() <= 1) {
        for (int i = 0; i < count; ++i) body(i);
        return;
    }
    std::lock_guard guard(runLock_);
    run(groups, body);
}

SampleRunner EncoderPool::sampleRunner() {
    return [this](int count, const std::function<void(int)>& perSample) { runSplit(count, 0, perSample); };
}

void EncoderPool::stop() {
    {
        std::lock_guard guard(state_->lock);
        if (state_->stopping) return;
        state_->stopping = true;
    }
    // Wakes sleeping workers so they can see the flag; a second call returns above without extra
    // wakes.
    for (auto& wake : state_->wakes) wake->release();
}

// An override wins over the stored setting, and an absent setting counts as 0.
int EncoderPool::inlineLimit(double now, const UserDefaults& defaults) {
    if (auto limit = inlineOverride()) return *limit;
    return inlineLimitSetting_.value(now, [&defaults] { return poolInlineTilesSetting(defaults).value_or(0); });
}

int EncoderPool::inlineLimit(double now) { return inlineLimit(now, *UserDefaults::standard()); }

void EncoderPool::setInlineOverride(std::optional<int> limit) {
    std::lock_guard guard(overrideLock_);
    inlineOverride_ = limit;
}

std::optional<int> EncoderPool::inlineOverride() const {
    std::lock_guard guard(overrideLock_);
    return inlineOverride_;
}

// The index must be that of an existing worker. The relaxed read gives a count for observation and
// orders no other memory.
uint64_t EncoderPool::wakeCount(int index) const {
    return state_->wakeCounts[static_cast<size_t>(index)].load(std::memory_order_relaxed);
}

int EncoderPool::joinedWorkers() {
    std::lock_guard guard(state_->lock);
    return state_->joined;
}

}  // namespace tarnwick
