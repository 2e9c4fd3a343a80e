#pragma once
// A few long-lived worker threads for one owner's parallel loops (the tone
// mapper's rows). run(count, body) calls body(i) for every i in [0, count),
// spread over the workers and the calling thread, and returns once all are
// done. Runs from several threads take turns. The threads start with the pool
// and end with it: nothing starts a thread per run.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnwick {

class WorkerPool {
public:
    // `threads` counts the caller: a pool of 1 runs everything on the caller.
    explicit WorkerPool(unsigned threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned threads() const { return static_cast<unsigned>(workers_.size()) + 1; }
    void run(unsigned count, const std::function<void(unsigned)>& body);

private:
    void workerLoop();
    // Takes indices of the current run until none is left.
    void drain(const std::function<void(unsigned)>& body, unsigned count);

    std::mutex runLock_;  // one run at a time
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    // Guarded by mutex_:
    const std::function<void(unsigned)>* body_ = nullptr;
    unsigned count_ = 0;
    unsigned next_ = 0;
    unsigned busy_ = 0;
    uint64_t generation_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace tarnwick
