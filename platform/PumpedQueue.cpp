/*
 * Blocks from any thread wait in one list with a due time and an insertion number, and run on
 * whichever thread pumps. The mutex guards the list, both clocks' bookkeeping and the owner, but
 * is never held while a block runs, so blocks may add more. A thread-local pointer marks the queue
 * being pumped, which is how sync() tells whether to run in place or wait.
 */
#include "platform/PumpedQueue.hpp"

#include <algorithm>

#include "platform/Clock.hpp"

namespace tarnwick {

namespace {
thread_local const DispatchQueue* tPumping = nullptr;
}

PumpedQueue::PumpedQueue(std::string label, bool manualClock)
    : label_(std::move(label)), manual_(manualClock), owner_(std::this_thread::get_id()) {}

double PumpedQueue::now() const {
    if (!manual_) return uptimeSeconds();
    std::lock_guard lock(mutex_);
    return manualNow_;
}

void PumpedQueue::async(Block block) { asyncAfter(0, std::move(block)); }

void PumpedQueue::asyncAfter(double seconds, Block block) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        const double base = manual_ ? manualNow_ : uptimeSeconds();
        // A zero delay is due now; ordering among equal due times follows insertion.
        items_.push_back({base + std::max(0.0, seconds), nextOrder_++, std::move(block)});
        // Copied so the handler runs after the lock is released and may call back into the queue.
        wake = wake_;
    }
    if (wake) wake();
}

bool PumpedQueue::isCurrent() const { return tPumping == this; }

bool PumpedQueue::popDue(Block& out) {
    std::lock_guard lock(mutex_);
    const double t = manual_ ? manualNow_ : uptimeSeconds();
    auto it = std::min_element(items_.begin(), items_.end(), [](const Item& a, const Item& b) {
        // The list is unsorted; the insertion number breaks ties, so blocks due together run first
        // in, first out.
        return a.due < b.due || (a.due == b.due && a.order < b.order);
    });
    if (it == items_.end() || it->due > t) return false;
    out = std::move(it->block);
    items_.erase(it);
    return true;
}

size_t PumpedQueue::runUntilIdle(size_t limit) {
    // Saved and restored because a block may pump another queue, or this one again.
    const DispatchQueue* previous = tPumping;
    tPumping = this;
    {
        std::lock_guard lock(mutex_);
        owner_ = std::this_thread::get_id();
    }
    size_t ran = 0;
    Block block;
    while (ran < limit && popDue(block)) {
        block();
        // Frees the block's captures before waiters in sync() are woken.
        block = nullptr;
        ++ran;
        std::lock_guard lock(mutex_);
        ran_.notify_all();
    }
    tPumping = previous;
    return ran;
}

void PumpedQueue::advance(double seconds) {
    if (!manual_) {
        runUntilIdle();
        return;
    }
    double target;
    {
        std::lock_guard lock(mutex_);
        target = manualNow_ + std::max(0.0, seconds);
    }
    for (;;) {
        runUntilIdle();
        std::lock_guard lock(mutex_);
        auto it = std::min_element(items_.begin(), items_.end(),
                                   [](const Item& a, const Item& b) { return a.due < b.due; });
        if (it == items_.end() || it->due > target) {
            manualNow_ = target;
            break;
        }
        // Stepping to each due time lets blocks see their own time and add more before the target.
        // From 1000, advance(5) with blocks due at 1002 and 1010 stops at 1002, runs the first,
        // then ends at 1005.
        manualNow_ = std::max(manualNow_, it->due);
    }
    runUntilIdle();
}

std::optional<double> PumpedQueue::nextDeadline() const {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return std::nullopt;
    return std::min_element(items_.begin(), items_.end(), [](const Item& a, const Item& b) { return a.due < b.due; })
        ->due;
}

void PumpedQueue::setWakeHandler(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

void PumpedQueue::sync(const Block& block) {
    if (isCurrent()) {
        block();
        return;
    }
    bool onOwner;
    {
        std::lock_guard lock(mutex_);
        // The owner is the last thread to pump, or the constructing thread before any pump.
        onOwner = owner_ == std::this_thread::get_id();
    }
    if (onOwner) {
        // Nobody else pumps this queue: run what is due before the block, then the block.
        runUntilIdle();
        const DispatchQueue* previous = tPumping;
        tPumping = this;
        block();
        tPumping = previous;
        return;
    }
    // Another thread pumps: hand the block over and wait for it to run.
    bool done = false;
    // Capturing by reference is sound because this call does not return until the block has run.
    async([&] {
        block();
        std::lock_guard lock(mutex_);
        done = true;
    });
    std::unique_lock lock(mutex_);
    ran_.wait(lock, [&] { return done; });
}

}  // namespace tarnwick
