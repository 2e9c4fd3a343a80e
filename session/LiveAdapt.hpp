#pragma once
// Live adapt: the session lowers the load of its screen capture step by step
// while the receiver's presentation feedback shows frames reaching its panel
// late or not at all, and raises it again once the feedback stays good. The
// adaptor only decides the step (0 to 3); the session caps its capture queue
// depth and frame rate at the step's limits. Off unless the setting
// "app.tarnwick.preferences.liveAdapt" holds the Boolean true.
//
// A plain value owned by one session (main queue); it lives as long as the
// session object and is not reset on reconnection.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace tarnwick {

class UserDefaults;
struct MonitorPresentFeedback;

struct HealthAdaptor {
    static constexpr const char* kSettingKey = "app.tarnwick.preferences.liveAdapt";
    static constexpr double kGoodOnTimePercent = 98;
    static constexpr double kBadOnTimePercent = 90;
    static constexpr double kGoodGlassFactor = 1.1;
    static constexpr double kBadGlassFactor = 1.5;
    static constexpr int64_t kQueueGrowth = 2;
    static constexpr int64_t kSamplesBeforeDeciding = 3;
    static constexpr double kSecondsBetweenChanges = 5.0;
    static constexpr int64_t kGoodRunForStepDown = 4;
    static constexpr int kHighestStep = 3;
    static constexpr int kQueueDepthLimit = 8;

    // One observation of the receiver's feedback; every field may be absent.
    struct Observation {
        std::optional<double> onTimePercent;
        std::optional<double> captureToGlassMs;
        std::optional<double> refreshMs;
        std::optional<int64_t> queueDepth;
        // From one report: on-time only over 10 frames or more, a negative
        // miss count counting as none; glass only when finite and not
        // negative; refresh only when positive; the queue depth as reported.
        static Observation from(const MonitorPresentFeedback& report);
    };

    int step = 0;
    int64_t samples = 0;
    int64_t goodRun = 0;
    std::optional<double> lastChangeAt;
    std::optional<int64_t> queueBaseline;

    // Counts the observation (uptime seconds); the new step when it changed.
    std::optional<int> observe(const Observation& observation, double now);
    bool isHealthy(const Observation& observation) const;
    bool isDegraded(const Observation& observation) const;

    // The queue depth and frame rate a step allows, from the values the
    // session would otherwise use.
    static std::pair<int, int> stepLimits(int step, int queueDepth, int frameRate);
    // True only for a stored Boolean true.
    static bool liveAdaptEnabled(const UserDefaults& defaults);

    bool operator==(const HealthAdaptor&) const = default;
};

// "Tarnwick: live adapt step 1: capture queue depth 2, max fps 60"
std::string liveAdaptLine(int step, int queueDepth, int maxFPS);

}  // namespace tarnwick
