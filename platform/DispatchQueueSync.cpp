/*
 * Makes a caller wait for a block on a queue and carries its exception back; runNowOrThroughAsync
 * checks isCurrent first, because a serial queue's thread would wait for itself forever.
 */
#include <condition_variable>
#include <exception>
#include <mutex>

#include "platform/DispatchQueue.hpp"

namespace tarnwick {

void runThroughAsyncAndWait(DispatchQueue& queue, const DispatchQueue::Block& block) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::exception_ptr failure;
    queue.async([&] {
        try {
            block();
        } catch (...) {
            failure = std::current_exception();
        }
        // Notifying under the lock keeps the waiter from returning, and so destroying `cv`, before
        // notify_one is done.
        std::lock_guard lock(m);
        done = true;
        cv.notify_one();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
    if (failure) std::rethrow_exception(failure);
}

void runNowOrThroughAsync(DispatchQueue& queue, const DispatchQueue::Block& block) {
    if (queue.isCurrent()) {
        block();
        return;
    }
    runThroughAsyncAndWait(queue, block);
}

}  // namespace tarnwick
