/*
 * Collects tick times from several displays over the same stretch of time. sampleTicksNow starts
 * one link per display, sleeps while the links' threads fill their recorders, stops them and
 * copies the ticks out; sampleTicks runs the same work on a queue. A recorder is shared between
 * the link's callback and the sampler and is guarded by its own lock. The timer link supplies
 * ticks from a plain thread where a factory chooses to use it.
 */
#include "display/DisplayLinkSampler.hpp"

#include <time.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "display/DisplayConfiguration.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"

namespace tarnwick {

namespace {

class TimerDisplayLink final : public DisplayLink {
public:
    // The period is cut to whole nanoseconds: 60 Hz gives 16,666,666. The rate must be above zero,
    // which makeTimerDisplayLink checks.
    explicit TimerDisplayLink(double hz) : periodNs_(uint64_t(1e9 / hz)) {}
    ~TimerDisplayLink() override { stop(); }

    void start(std::function<void(double)> onTick) override {
        // Assigning to a std::thread that is still joinable ends the process, so an earlier run is
        // joined first.
        stop();
        running_ = true;
        thread_ = std::thread([this, onTick = std::move(onTick)] {
            // Deadlines are absolute and advance by whole periods, so a late wake-up does not
            // delay the ticks after it. The callback gets the deadline, not the moment of waking.
            uint64_t next = uptimeNanoseconds() + periodNs_;
            while (running_) {
                timespec ts{time_t(next / 1'000'000'000ull), long(next % 1'000'000'000ull)};
                ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
                if (!running_) break;
                onTick(double(next) / 1e6);
                next += periodNs_;
            }
        });
    }
    // Waits for the sleep in progress, up to about one period, and for a running callback. Call it
    // from another thread, as a thread cannot join itself.
    void stop() override {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }

private:
    uint64_t periodNs_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

// Each sampled display's ticks, appended under its own lock by the link's thread.
struct Recorder {
    std::mutex lock;
    std::vector<double> ticks;
};

}  // namespace

std::unique_ptr<DisplayLink> makeTimerDisplayLink(double refreshHz) {
    // Written as a negation so that NaN is turned away along with zero and negative rates.
    if (!(refreshHz > 0)) return nullptr;
    return std::make_unique<TimerDisplayLink>(refreshHz);
}

namespace DisplayLinkSampler {

Ticks sampleTicksNow(const std::vector<DisplayID>& displays, double seconds, const DisplayLinkFactory& factory) {
    std::vector<std::pair<DisplayID, std::unique_ptr<DisplayLink>>> links;
    std::map<DisplayID, std::shared_ptr<Recorder>> recorders;
    for (DisplayID id : displays) {
        auto link = factory ? factory(id) : nullptr;
        if (!link) continue;
        auto recorder = std::make_shared<Recorder>();
        recorder->ticks.reserve(size_t(seconds * 130) + 16);
        link->start([recorder](double ms) {
            std::lock_guard lock(recorder->lock);
            recorder->ticks.push_back(ms);
        });
        recorders[id] = recorder;
        links.emplace_back(id, std::move(link));
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    for (auto& [id, link] : links) link->stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let callbacks under way finish
    Ticks out;
    for (auto& [id, recorder] : recorders) {
        // The lock still matters after the pause, as a slow callback could be appending while the
        // ticks are copied.
        std::lock_guard lock(recorder->lock);
        out[id] = recorder->ticks;
    }
    return out;
}

void sampleTicks(const std::vector<DisplayID>& displays, double seconds, const DisplayLinkFactory& factory,
                 std::function<void(Ticks)> completion) {
    static const std::shared_ptr<DispatchQueue> queue = DispatchQueue::make("app.tarnwick.vdclock.sampler");
    queue->async([displays, seconds, factory, completion = std::move(completion)] {
        completion(sampleTicksNow(displays, seconds, factory));
    });
}

std::optional<DisplayID> awakeBuiltInDisplay(DisplayConfiguration& configuration) {
    auto ids = configuration.onlineDisplayIDs();
    // The cut comes before the test, so a built-in display in seventeenth place is not found.
    if (ids.size() > 16) ids.resize(16);
    for (DisplayID id : ids)
        if (configuration.isBuiltin(id) && !configuration.isAsleep(id)) return id;
    return std::nullopt;
}

}  // namespace DisplayLinkSampler
}  // namespace tarnwick
