// DispatchQueue with a thread of its own: blocks in order, timed ones when
// due. The thread is detached and shares only the queue's state, so dropping
// the queue never waits for a block that waits for the person.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"

namespace tarnwick {

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// Which queue's thread this is, by the queue's number (0: none).
thread_local uint64_t tOwnThreadQueue = 0;
std::atomic<uint64_t> gNextQueueNumber{1};

struct OwnThreadState {
    struct Item {
        SteadyTime due;
        uint64_t order;
        DispatchQueue::Block block;
        bool operator>(const Item& other) const { return due != other.due ? due > other.due : order > other.order; }
    };

    std::mutex lock;
    std::condition_variable wake;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> items;  // guarded by lock
    uint64_t nextOrder = 0;                                                  // guarded by lock
    bool stopping = false;                                                   // guarded by lock

    void add(SteadyTime due, DispatchQueue::Block block) {
        {
            std::lock_guard guard(lock);
            items.push(Item{due, nextOrder++, std::move(block)});
        }
        wake.notify_one();
    }

    void run(uint64_t queue, std::string name) {
        if (name.size() > 15) name = name.substr(name.size() - 15);  // the kernel keeps 15 characters
        ::pthread_setname_np(::pthread_self(), name.c_str());
        tOwnThreadQueue = queue;
        std::unique_lock guard(lock);
        while (!stopping) {
            if (items.empty()) {
                wake.wait(guard);
                continue;
            }
            if (const auto due = items.top().due; std::chrono::steady_clock::now() < due) {
                wake.wait_until(guard, due);
                continue;
            }
            DispatchQueue::Block block = std::move(const_cast<Item&>(items.top()).block);
            items.pop();
            guard.unlock();
            try {
                block();
            } catch (...) {
                // Blocks handle their own errors; one that escapes is dropped.
            }
            block = nullptr;
            guard.lock();
        }
    }
};

class OwnThreadDispatchQueue final : public DispatchQueue {
public:
    explicit OwnThreadDispatchQueue(std::string label) : label_(std::move(label)) {
        std::thread([state = state_, number = number_, name = label_] { state->run(number, name); }).detach();
    }
    ~OwnThreadDispatchQueue() override {
        {
            std::lock_guard guard(state_->lock);
            state_->stopping = true;
        }
        state_->wake.notify_one();
    }

    const std::string& label() const override { return label_; }
    void async(Block block) override { state_->add(std::chrono::steady_clock::now(), std::move(block)); }
    void asyncAfter(double seconds, Block block) override {
        const auto wait = std::chrono::nanoseconds(static_cast<int64_t>(std::max(0.0, seconds) * 1e9));
        state_->add(std::chrono::steady_clock::now() + wait, std::move(block));
    }
    void sync(const Block& block) override {
        if (isCurrent()) {
            block();
            return;
        }
        runThroughAsyncAndWait(*this, block);
    }
    bool isCurrent() const override { return tOwnThreadQueue == number_; }
    double now() const override { return uptimeSeconds(); }

private:
    std::string label_;
    const uint64_t number_ = gNextQueueNumber++;
    std::shared_ptr<OwnThreadState> state_ = std::make_shared<OwnThreadState>();
};

}  // namespace

std::shared_ptr<DispatchQueue> DispatchQueue::makeOnOwnThread(std::string label) {
    return std::make_shared<OwnThreadDispatchQueue>(std::move(label));
}

}  // namespace tarnwick
