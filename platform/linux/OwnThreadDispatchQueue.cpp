// DispatchQueue with a thread of its own: blocks in order, timed ones when
// due. The thread is detached and shares only the queue's state, so dropping
// the queue never waits for a block that waits for the person.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/TimedBlocks.hpp"

namespace tarnwick {

namespace {

// Which queue's thread this is, by the queue's number (0: none).
thread_local uint64_t tOwnThreadQueue = 0;
std::atomic<uint64_t> gNextQueueNumber{1};

void runOwnThread(TimedBlocks& blocks, uint64_t queue, std::string name) {
    if (name.size() > 15) name = name.substr(name.size() - 15);  // the kernel keeps 15 characters
    ::pthread_setname_np(::pthread_self(), name.c_str());
    tOwnThreadQueue = queue;
    blocks.run();
}

class OwnThreadDispatchQueue final : public DispatchQueue {
public:
    explicit OwnThreadDispatchQueue(std::string label) : label_(std::move(label)) {
        std::thread([state = state_, number = number_, name = label_] { runOwnThread(*state, number, name); }).detach();
    }
    ~OwnThreadDispatchQueue() override { state_->stop(); }

    const std::string& label() const override { return label_; }
    void async(Block block) override { state_->add(std::chrono::steady_clock::now(), std::move(block)); }
    void asyncAfter(double seconds, Block block) override { state_->addAfter(seconds, std::move(block)); }
    void sync(const Block& block) override { runNowOrThroughAsync(*this, block); }
    bool isCurrent() const override { return tOwnThreadQueue == number_; }
    double now() const override { return uptimeSeconds(); }

private:
    std::string label_;
    const uint64_t number_ = gNextQueueNumber++;
    std::shared_ptr<TimedBlocks> state_ = std::make_shared<TimedBlocks>();
};

}  // namespace

std::shared_ptr<DispatchQueue> DispatchQueue::makeOnOwnThread(std::string label) {
    return std::make_shared<OwnThreadDispatchQueue>(std::move(label));
}

}  // namespace tarnwick
