/*
 * Hands timed blocks from other threads to the one thread inside run. Adding pushes under the lock
 * and wakes that thread, which takes the earliest item and calls its block with the lock released,
 * so a block may itself add more or stop the loop.
 */
#include "platform/TimedBlocks.hpp"

#include <algorithm>

namespace tarnwick {

void TimedBlocks::add(Time due, DispatchQueue::Block block) {
    {
        std::lock_guard guard(lock_);
        if (stopping_) return;
        items_.push(Item{due, nextOrder_++, std::move(block)});
    }
    wake_.notify_one();
}

void TimedBlocks::addAfter(double seconds, DispatchQueue::Block block) {
    const auto wait = std::chrono::nanoseconds(static_cast<int64_t>(std::max(0.0, seconds) * 1e9));
    add(std::chrono::steady_clock::now() + wait, std::move(block));
}

void TimedBlocks::stop() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
}

void TimedBlocks::run() {
    std::unique_lock guard(lock_);
    while (!stopping_) {
        if (items_.empty()) {
            wake_.wait(guard);
            continue;
        }
        if (const auto due = items_.top().due; std::chrono::steady_clock::now() < due) {
            // An earlier block may arrive during this wait, so the loop looks at the top again
            // afterwards.
            wake_.wait_until(guard, due);
            continue;
        }
        // top() is const; moving only the block out leaves due and order intact for the
        // comparisons in pop.
        DispatchQueue::Block block = std::move(const_cast<Item&>(items_.top()).block);
        items_.pop();
        guard.unlock();
        try {
            block();
        } catch (...) {
        }
        block = nullptr;  // what the block held goes before the lock is taken again
        guard.lock();
    }
}

}  // namespace tarnwick
