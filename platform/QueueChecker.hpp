#pragma once
// Checks, in debug builds, that an object living on one queue is used only
// there: inside a block of its queue, or on the one thread that drives it from
// outside any block (the thread that runs the queue's loop, or a test's own
// thread, which also pumps the main queue). The first call from outside a block
// fixes that thread. Release builds check nothing.
//
//   QueueChecker queueChecker_{MainQueue::get()};
//   void Thing::step() { TW_ASSERT_ON_QUEUE(queueChecker_); ... }

#include <cassert>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tarnwick {

class DispatchQueue;

class QueueChecker {
public:
    explicit QueueChecker(const std::shared_ptr<DispatchQueue>& queue);
    // True when the calling thread may use the object.
    bool calledOnValidQueue() const;

private:
    std::weak_ptr<DispatchQueue> queue_;
    mutable std::mutex mutex_;
    mutable std::optional<std::thread::id> thread_;  // guarded by mutex_
};

}  // namespace tarnwick

#ifdef NDEBUG
#define TW_ASSERT_ON_QUEUE(checker) ((void)0)
#else
#define TW_ASSERT_ON_QUEUE(checker) assert((checker).calledOnValidQueue() && "called off the object's queue")
#endif
