/*
 * Spreads numbered calls over the calling thread and a fixed set of workers. run publishes a batch
 * under mutex_, wakes the workers and takes indexes alongside them. It returns after every worker
 * has checked in, so body may refer to the caller's locals.
 */
#include "display/WorkerPool.hpp"

#include <algorithm>

namespace tarnwick {

WorkerPool::WorkerPool(unsigned threads) {
    // The caller counts as one thread: 4 starts three workers, 0 or 1 none.
    const unsigned workers = std::max(threads, 1u) - 1;
    workers_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { workerLoop(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : workers_) t.join();
}

void WorkerPool::drain(const std::function<void(unsigned)>& body, unsigned count) {
    while (true) {
        unsigned index = 0;
        {
            std::lock_guard guard(mutex_);
            if (next_ >= count) return;
            index = next_++;
        }
        body(index);
    }
}

void WorkerPool::run(unsigned count, const std::function<void(unsigned)>& body) {
    if (count == 0) return;
    if (workers_.empty() || count == 1) {
        for (unsigned i = 0; i < count; ++i) body(i);
        return;
    }
    // One batch at a time; body must not start another batch on this pool, as it would wait for
    // itself.
    std::lock_guard turn(runLock_);
    {
        std::lock_guard guard(mutex_);
        body_ = &body;
        count_ = count;
        next_ = 0;
        // Workers that find no index left are counted too, so none still holds body when the wait
        // ends.
        busy_ = static_cast<unsigned>(workers_.size());
        ++generation_;
    }
    wake_.notify_all();
    drain(body, count);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
    body_ = nullptr;
}

void WorkerPool::workerLoop() {
    uint64_t seen = 0;
    while (true) {
        const std::function<void(unsigned)>* body = nullptr;
        unsigned count = 0;
        {
            std::unique_lock lock(mutex_);
            // Comparing generations catches a batch published before this worker began waiting.
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            body = body_;
            count = count_;
        }
        drain(*body, count);
        {
            std::lock_guard guard(mutex_);
            --busy_;
        }
        done_.notify_one();
    }
}

}  // namespace tarnwick
