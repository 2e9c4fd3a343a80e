#pragma once
// The blocks of a queue that runs on one thread of its own: each runs when it
// is due, in the order it came among blocks due at the same time. Whoever
// owns the thread calls `run` on it; `stop` ends `run` after the block in hand.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <queue>
#include <vector>

#include "platform/DispatchQueue.hpp"

namespace tarnwick {

class TimedBlocks {
public:
    using Time = std::chrono::steady_clock::time_point;

    // Keeps `block` until `due`; a block added after `stop` is dropped.
    void add(Time due, DispatchQueue::Block block);
    // `add` at now plus `seconds` (none below zero).
    void addAfter(double seconds, DispatchQueue::Block block);
    void stop();
    // Runs the blocks on the calling thread until `stop`. What a block leaves
    // behind goes before the next is taken; an error that escapes a block is
    // dropped (blocks handle their own).
    void run();

private:
    struct Item {
        Time due;
        uint64_t order;
        DispatchQueue::Block block;
        bool operator>(const Item& other) const { return due != other.due ? due > other.due : order > other.order; }
    };

    std::mutex lock_;
    std::condition_variable wake_;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> items_;  // guarded by lock_
    uint64_t nextOrder_ = 0;                                                  // guarded by lock_
    bool stopping_ = false;                                                   // guarded by lock_
};

}  // namespace tarnwick
