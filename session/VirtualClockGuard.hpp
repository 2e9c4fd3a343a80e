#pragma once
// Guards the virtual display's refresh clock while it streams: after 4 s, and
// then every 120 s (or 5 s after a wake asks for it), it measures the display's
// ticks, confirms a free-running sample with a second one, and relocks (the
// session reconnects, which makes a new display) on confirmed evidence, within
// the policy's cooldowns and, for repeated strikes, once the person is idle.
// The policy and the slip monitor belong to the session and outlive guards.
// On the session's main queue; time and delays come from the Clock record.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "display/VirtualDisplayClock.hpp"
#include "platform/Clock.hpp"

namespace tarnwick {

struct VirtualClockSample {
    VirtualDisplayClock::Verdict verdict;
    int quarterRefreshDeviations = 0;
    std::string description() const;
};

// What the session keeps across guards and relocks.
struct VirtualClockRecord {
    VirtualDisplayClock::Policy policy;
    VirtualDisplayClock::RealignmentMonitor realignment;
};

struct VirtualClockGuardServices {
    Clock clock;
    // The task is still wanted: streaming, and the virtual display is still the guarded one.
    std::function<bool()> stillValid;
    // Measures the display's ticks (10 s in truth) and answers on the clock's queue.
    std::function<void(std::function<void(VirtualClockSample)> done)> measure;
    std::function<std::optional<double>()> builtInRefreshRate;  // none: no awake built-in or no mode
    std::function<double()> secondsSinceLastInput;
    std::function<bool()> relockSwitch;  // the user's relock setting, read afresh
    // Tears the session down for a relock and reconnects 0.7 s later.
    std::function<void(const std::string& reason)> relock;
    std::function<void(const std::string& line)> log;
};

class VirtualClockGuard : public std::enable_shared_from_this<VirtualClockGuard> {
public:
    static constexpr double kFirstWait = 4.0;
    static constexpr double kLaterWait = 120.0;
    static constexpr double kConfirmPause = 1.0;
    static constexpr double kIdlePause = 2.0;
    static constexpr double kEarlyCheckDelay = 5.0;

    static std::shared_ptr<VirtualClockGuard> make(VirtualClockGuardServices services, VirtualClockRecord& record);

    void start();
    void cancel();
    bool running() const { return running_; }
    // A wake, a screen wake, a display change or an unlock: check 5 s from now.
    void requestCheckSoon();

private:
    VirtualClockGuard(VirtualClockGuardServices services, VirtualClockRecord& record);
    void scheduleWait(double wait);
    void waitStep(uint64_t generation, double until);
    void runPass(uint64_t generation);
    void confirm(uint64_t generation, VirtualClockSample first);
    void check(uint64_t generation, const VirtualClockSample& sample);
    void waitForIdle(uint64_t generation, bool switchAtCheck);
    void doRelock(const std::string& reason);
    void nextPass(uint64_t generation);
    bool valid(uint64_t generation) const;

    VirtualClockGuardServices services_;
    VirtualClockRecord& record_;
    bool running_ = false;
    bool firstPass_ = true;
    double checkSoonAt_ = 0;
    uint64_t generation_ = 0;
};

}  // namespace tarnwick
