#pragma once
// Applies the user's HDR mode setting to one captured virtual display. In `auto`
// the display runs in HDR and small HDR screenshots look for an application
// window showing bright content; once the same window has qualified for a hold
// time, HDR goes off (the system tone-maps it) and comes back after the window
// has stayed out of view. In `ours` HDR stays on and the app's own tone mapper
// is told which region to map. Everything here runs on the main queue.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/HDRModeSetting.hpp"
#include "display/HDRScreenshotAnalysis.hpp"
#include "platform/MainQueue.hpp"
#include "platform/QueueChecker.hpp"

namespace tarnwick {

class DispatchQueue;
class HDRToneMapper;
class UserDefaults;
struct PixelBuffer;

struct HDRAutoPolicy {
    double shareToSwitch = 0.02;
    double minPeak = 1.5;
    double enterHold = 2.0;
    double leaveHold = 5.0;
    double minInterval = 10.0;
    int32_t ownPID = 0;
    bool hdrOn = true;
    std::optional<uint32_t> toneMappedWindow;
    double lastSwitch = -std::numeric_limits<double>::infinity();
    std::optional<uint32_t> candidateWindow;
    std::optional<double> candidateFirstSeen;
    std::optional<double> outOfViewSince;

    struct Observation {
        std::optional<uint32_t> window;
        int32_t pid = 0;
        double share = 0;
        double peak = 0;
    };

    // The window for which HDR must go off now, or none.
    std::optional<uint32_t> observe(const Observation& observation, double now);
    // True when HDR must come back on now.
    bool noteView(bool inView, double now);

    bool operator==(const HDRAutoPolicy&) const = default;
};

struct HDRProbeGate {
    int64_t lastFrames = 0;
    int64_t tickFrames = 0;
    std::optional<double> lastProbeAt;
    bool deferred = false;
    bool operator==(const HDRProbeGate&) const = default;
};

struct HDRProbeTick {
    HDRProbeGate gate;
    bool probesOff = false;
    bool probesQuiet = false;
    bool operator==(const HDRProbeTick&) const = default;
};

// Runs at most one probe at a time on the main queue, never while the screen
// moves; a request made meanwhile waits as the single pending job (newest wins).
class HDRProbeScheduler : public std::enable_shared_from_this<HDRProbeScheduler> {
public:
    // A job calls `finished` when it is done (its screenshot may complete later).
    using Job = std::function<void(std::function<void()> finished)>;

    explicit HDRProbeScheduler(std::shared_ptr<DispatchQueue> mainQueue);

    void schedule(Job job);
    void runPending();
    void setMoving(bool moving);
    void stop();

    bool moving() const { return moving_; }
    bool stopped() const { return stopped_; }
    int64_t generation() const { return generation_; }
    bool busy() const { return busy_; }
    bool hasPending() const { return static_cast<bool>(pending_); }

private:
    QueueChecker queueChecker_{MainQueue::get()};
    std::shared_ptr<DispatchQueue> queue_;
    bool moving_ = false;
    bool stopped_ = false;
    int64_t generation_ = 0;
    bool busy_ = false;
    Job pending_;
};

class HDRAutoController : public std::enable_shared_from_this<HDRAutoController> {
public:
    // What the controller needs of the session, the capture and the platform.
    struct Services {
        std::shared_ptr<DispatchQueue> mainQueue;
        std::function<double()> now;  // uptime seconds
        std::shared_ptr<UserDefaults> defaults;
        std::function<int64_t()> framesSeen;
        std::shared_ptr<HDRToneMapper> toneMapper;  // only for a half-float capture in `ours`
        std::function<void()> restartCapture;
        DisplayHDRSwitch hdrSwitch;
        std::function<void(DisplayID, bool)> setDisplayHDRMode;
        WindowListSource windowList;
        std::function<DisplayRect()> displayBounds;
        std::function<std::optional<std::pair<int, int>>()> modePixelSize;
        // One HDR screenshot (1280 × 720, no cursor) delivered on the main queue;
        // nothing where the platform has no HDR screenshots.
        std::function<void(std::function<void(std::shared_ptr<PixelBuffer>)>)> takeScreenshot;
        // The motion flag file's contents, read at most once a second of uptime.
        std::function<std::optional<std::string>(double now)> motionFlagContents;
        // The running application's name for a process, or nothing.
        std::function<std::optional<std::string>(int32_t pid)> applicationName;
    };

    HDRAutoController(DisplayID displayID, Services services);

    void restartTask();
    void stop();
    void tick(bool full);
    void handleProbe(const std::shared_ptr<PixelBuffer>& image, bool forOurs);
    // Hands the pipeline's motion reports to the scheduler; the first one starts the ticks.
    void motionChanged(bool moving);

    const HDRAutoPolicy& policy() const { return policy_; }
    HDRAutoPolicy& mutablePolicy() { return policy_; }
    const HDRProbeTick& probeTick() const { return probeTick_; }
    std::optional<HDRModeSetting> setting() const { return setting_; }
    std::optional<uint32_t> oursMappedWindow() const { return oursMappedWindow_; }
    const std::shared_ptr<HDRProbeScheduler>& probes() const { return probes_; }
    int probeCount() const { return probeCount_; }
    bool isStopped() const { return stopped_; }

private:
    QueueChecker queueChecker_{MainQueue::get()};
    void scheduleNextTick(uint64_t generation, int tickNumber);
    void takeProbe(std::function<void(std::shared_ptr<PixelBuffer>)> done);
    void clearToneMapping();
    std::string ownerName(int32_t pid) const;
    void logModeApplied(HDRModeSetting setting) const;
    bool windowInView(uint32_t window) const;

    DisplayID displayID_;
    Services s_;
    HDRAutoPolicy policy_;
    std::optional<HDRModeSetting> setting_;
    uint64_t taskGeneration_ = 0;
    bool taskRunning_ = false;
    bool stopped_ = false;
    bool sawMotion_ = false;
    HDRProbeTick probeTick_;
    std::shared_ptr<HDRProbeScheduler> probes_;
    EDRHeadroomEstimator oursHeadroom_;
    std::optional<uint32_t> oursMappedWindow_;
    double panelMaximumHeadroom_ = 5.0;
    int probeCount_ = 0;
};

// The owning application's name from /proc (the process's command name).
std::optional<std::string> applicationNameFromProc(int32_t pid);

}  // namespace tarnwick
