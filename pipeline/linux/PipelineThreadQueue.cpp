#include "pipeline/PipelineThreadQueue.hpp"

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

class DedicatedThreadQueue final : public DispatchQueue {
public:
    explicit DedicatedThreadQueue(std::string label) : label_(std::move(label)) {
        thread_ = std::thread([this] { run(); });
    }

    ~DedicatedThreadQueue() override {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) {
            if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
            else thread_.join();
        }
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

    bool isCurrent() const override { return std::this_thread::get_id() == thread_.get_id(); }
    double now() const override { return uptimeSeconds(); }

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    struct Item {
        TimePoint due;
        uint64_t order;
        Block block;
        bool operator>(const Item& other) const { return due != other.due ? due > other.due : order > other.order; }
    };

    void enqueue(double seconds, Block block) {
        const auto due = std::chrono::steady_clock::now() +
                         std::chrono::nanoseconds(int64_t(std::max(seconds, 0.0) * 1e9));
        {
            std::lock_guard guard(lock_);
            if (stopping_) return;
            items_.push(Item{due, nextOrder_++, std::move(block)});
        }
        wake_.notify_one();
    }

    void run() {
        ::prctl(PR_SET_TIMERSLACK, timerSlackNs, 0, 0, 0);
        setTimeConstraintPolicy(0, 0, 0);
        std::unique_lock guard(lock_);
        while (!stopping_) {
            if (items_.empty()) {
                wake_.wait(guard);
                continue;
            }
            const auto due = items_.top().due;
            if (std::chrono::steady_clock::now() < due) {
                wake_.wait_until(guard, due);
                continue;
            }
            Block block = std::move(const_cast<Item&>(items_.top()).block);
            items_.pop();
            guard.unlock();
            block();
            guard.lock();
        }
    }

    std::string label_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> items_;  // guarded by lock_
    uint64_t nextOrder_ = 0;                                                  // guarded by lock_
    bool stopping_ = false;                                                   // guarded by lock_
    std::thread thread_;
};

}  // namespace

std::shared_ptr<DispatchQueue> makePipelineThreadQueue(std::string label) {
    return std::make_shared<DedicatedThreadQueue>(std::move(label));
}

}  // namespace tarnwick
