#include "pipeline/PipelineThreadQueue.hpp"

#include <pthread.h>
#include <sys/prctl.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "tiles/RealtimeWorker.hpp"

namespace tarnwick {

namespace {

constexpr unsigned long timerSlackNs = 50'000;

using TimePoint = std::chrono::steady_clock::time_point;

// What the thread shares with its queue: the thread keeps it alive, so the
// queue may go away on its own thread (a block dropping the last reference).
struct QueueState {
    struct Item {
        TimePoint due;
        uint64_t order;
        DispatchQueue::Block block;
        bool operator>(const Item& other) const { return due != other.due ? due > other.due : order > other.order; }
    };

    std::mutex lock;
    std::condition_variable wake;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> items;  // guarded by lock
    uint64_t nextOrder = 0;                                                  // guarded by lock
    bool stopping = false;                                                   // guarded by lock

    void run(const std::string& threadName) {
        ::pthread_setname_np(::pthread_self(), threadName.c_str());
        ::prctl(PR_SET_TIMERSLACK, timerSlackNs, 0, 0, 0);
        setTimeConstraintPolicy(0, 0, 0);
        std::unique_lock guard(lock);
        while (!stopping) {
            if (items.empty()) {
                wake.wait(guard);
                continue;
            }
            const auto due = items.top().due;
            if (std::chrono::steady_clock::now() < due) {
                wake.wait_until(guard, due);
                continue;
            }
            DispatchQueue::Block block = std::move(const_cast<Item&>(items.top()).block);
            items.pop();
            guard.unlock();
            block();
            block = nullptr;  // what the block held goes before the lock is taken again
            guard.lock();
        }
    }
};

// "tw-" and the label's last word, within the 15 characters a thread name may have.
std::string threadName(const std::string& label) {
    const auto dot = label.rfind('.');
    return ("tw-" + (dot == std::string::npos ? label : label.substr(dot + 1))).substr(0, 15);
}

class DedicatedThreadQueue final : public DispatchQueue {
public:
    explicit DedicatedThreadQueue(std::string label) : label_(std::move(label)), state_(std::make_shared<QueueState>()) {
        thread_ = std::thread([state = state_, name = threadName(label_)] { state->run(name); });
        threadID_ = thread_.get_id();
    }

    ~DedicatedThreadQueue() override {
        {
            std::lock_guard guard(state_->lock);
            state_->stopping = true;
        }
        state_->wake.notify_all();
        if (threadID_ == std::this_thread::get_id()) thread_.detach();
        else thread_.join();
    }

    const std::string& label() const override { return label_; }
    void async(Block block) override { enqueue(0, std::move(block)); }
    void asyncAfter(double seconds, Block block) override { enqueue(seconds, std::move(block)); }

    void sync(const Block& block) override {
        if (isCurrent()) {
            block();
            return;
        }
        std::mutex doneLock;
        std::condition_variable doneWake;
        bool done = false;
        async([&] {
            block();
            std::lock_guard guard(doneLock);
            done = true;
            doneWake.notify_all();
        });
        std::unique_lock guard(doneLock);
        doneWake.wait(guard, [&] { return done; });
    }

    bool isCurrent() const override { return std::this_thread::get_id() == threadID_; }
    double now() const override { return uptimeSeconds(); }

private:
    void enqueue(double seconds, Block block) {
        const auto due = std::chrono::steady_clock::now() +
                         std::chrono::nanoseconds(int64_t(std::max(seconds, 0.0) * 1e9));
        {
            std::lock_guard guard(state_->lock);
            if (state_->stopping) return;
            state_->items.push(QueueState::Item{due, state_->nextOrder++, std::move(block)});
        }
        state_->wake.notify_one();
    }

    std::string label_;
    std::shared_ptr<QueueState> state_;
    std::thread thread_;
    std::thread::id threadID_;
};

}  // namespace

std::shared_ptr<DispatchQueue> makePipelineThreadQueue(std::string label) {
    return std::make_shared<DedicatedThreadQueue>(std::move(label));
}

}  // namespace tarnwick
