#include "pipeline/PipelineThreadQueue.hpp"

#include <pthread.h>
#include <sys/prctl.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/TimedBlocks.hpp"
#include "tiles/RealtimeWorker.hpp"

namespace tarnwick {

namespace {

constexpr unsigned long timerSlackNs = 50'000;

// The thread's blocks, shared with its queue: the thread keeps them alive,
// so the queue may go away on its own thread (a block dropping the last
// reference).
void runPipelineThread(TimedBlocks& blocks, const std::string& threadName) {
    ::pthread_setname_np(::pthread_self(), threadName.c_str());
    ::prctl(PR_SET_TIMERSLACK, timerSlackNs, 0, 0, 0);
    setTimeConstraintPolicy(0, 0, 0);
    blocks.run();
}

// "tw-" and the label's last word, within the 15 characters a thread name may have.
std::string threadName(const std::string& label) {
    const auto dot = label.rfind('.');
    return ("tw-" + (dot == std::string::npos ? label : label.substr(dot + 1))).substr(0, 15);
}

class DedicatedThreadQueue final : public DispatchQueue {
public:
    explicit DedicatedThreadQueue(std::string label) : label_(std::move(label)), state_(std::make_shared<TimedBlocks>()) {
        thread_ = std::thread([state = state_, name = threadName(label_)] { runPipelineThread(*state, name); });
        threadID_ = thread_.get_id();
    }

    ~DedicatedThreadQueue() override {
        state_->stop();
        if (threadID_ == std::this_thread::get_id()) thread_.detach();
        else thread_.join();
    }

    const std::string& label() const override { return label_; }
    void async(Block block) override { state_->add(std::chrono::steady_clock::now(), std::move(block)); }
    void asyncAfter(double seconds, Block block) override { state_->addAfter(seconds, std::move(block)); }

    void sync(const Block& block) override { runNowOrThroughAsync(*this, block); }

    bool isCurrent() const override { return std::this_thread::get_id() == threadID_; }
    double now() const override { return uptimeSeconds(); }

private:
    std::string label_;
    std::shared_ptr<TimedBlocks> state_;
    std::thread thread_;
    std::thread::id threadID_;
};

}  // namespace

std::shared_ptr<DispatchQueue> makePipelineThreadQueue(std::string label) {
    return std::make_shared<DedicatedThreadQueue>(std::move(label));
}

}  // namespace tarnwick
