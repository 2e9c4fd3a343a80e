/*
 * Works out the frame rate and queue depth a running capture should have and pushes them to the
 * stream when the result differs from what was last applied. Inside the plan a rate or depth of 0
 * stands for the value the capture started with, and it becomes a real number only for the stream
 * configuration. Decisions come first, then the tunables as fallback, then the live-adapt limits,
 * which can only lower the result.
 */
#include "session/CaptureTuningPlan.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace tarnwick {
namespace {

constexpr int kMaxQueueDepth = 8;

// A decided number equal to the base means "the base": 0.
int decided(std::optional<double> decision, int base, int otherwise) {
    // A missing, NaN or infinite decision falls back to the tunable's value.
    if (!decision || !std::isfinite(*decision)) return otherwise;
    const int value = static_cast<int>(*decision);
    // The fraction is cut off, not rounded: against a base of 60, a decision of 60.7 becomes 60
    // and so 0, while 59.9 becomes 59.
    return value == base ? 0 : value;
}

}  // namespace

int baseFrameRate(double intervalSeconds) {
    // Written as a negated comparison so that NaN is turned away too.
    if (!(intervalSeconds > 0) || !std::isfinite(intervalSeconds)) return 0;
    return static_cast<int>(std::lround(1.0 / intervalSeconds));
}

CaptureTuning::Values nothingAppliedYet() {
    CaptureTuning::Values values;
    values.maxFPS = 0;
    values.queueDepth = 0;
    values.framePhase = -1;
    values.deadlinePicker = false;
    values.deadlinePickerByArrival = false;
    values.secondPass = false;
    values.secondPassGate = 0;
    values.secondPassRowStep = 1;
    values.secondPassScrollMs = 0;
    values.stagingPath = true;
    return values;
}

std::optional<CaptureTuningPlan> planCaptureTuning(const CaptureTuningBase& base,
                                                   const CaptureTuning::Values& applied,
                                                   const CaptureTuningInputs& inputs) {
    const int baseRate = baseFrameRate(base.interval);
    int fps = decided(inputs.decidedMaxFPS, baseRate, inputs.tunables.maxFPS);
    int depth = decided(inputs.decidedQueueDepth, base.queueDepth, inputs.tunables.queueDepth);
    // Without the staging path the depth is 1 whatever was decided, and the live-adapt limits
    // below start from that 1.
    if (!inputs.tunables.stagingPath) depth = 1;
    if (inputs.liveAdaptEnabled && inputs.liveAdaptStep > 0 && inputs.stepLimits) {
        // The limits need real numbers, so a 0 is replaced by its base value here.
        const int effectiveDepth = depth > 0 ? depth : base.queueDepth;
        const int effectiveRate = fps > 0 ? fps : baseRate;
        const auto [depthLimit, rateLimit] = inputs.stepLimits(inputs.liveAdaptStep, effectiveDepth, effectiveRate);
        if (depthLimit < effectiveDepth) depth = depthLimit;
        // A limit equal to the effective rate leaves fps untouched: with fps 0 and a base of 60, a
        // limit of 60 keeps 0, and a limit of 30 makes it 30.
        if (rateLimit < effectiveRate) fps = rateLimit;
    }
    CaptureTuning::Values values = inputs.tunables;
    values.maxFPS = fps;
    values.queueDepth = depth;
    // The whole set is compared, so a change in another tunable, such as the frame phase, also
    // yields a plan.
    if (values == applied) return std::nullopt;
    CaptureTuningPlan plan;
    plan.values = values;
    plan.minimumFrameInterval = fps > 0 ? 1.0 / fps : base.interval;
    // The cap touches only the stream's number. A depth of 12 configures 8 but is remembered as
    // 12, so asking for 12 again compares equal and does nothing.
    plan.queueDepth = depth > 0 ? std::min(depth, kMaxQueueDepth) : base.queueDepth;
    return plan;
}

std::string captureTuningResultLine(const std::optional<std::string>& error, int maxFPS, int queueDepth,
                                    int framePhase, bool deadlinePicker) {
    return fmt::format("Tarnwick: capture tuning max fps {}, queue depth {}, frame phase {}, deadline {}: {}",
                       maxFPS < 1 ? std::string("full") : std::to_string(maxFPS), queueDepth, framePhase,
                       deadlinePicker ? 1 : 0, error ? "failed " + *error : std::string("applied"));
}

void applyCaptureTuning(CaptureStream& stream, CaptureStreamConfiguration& configuration,
                        const CaptureTuningBase& base, CaptureTuning::Values& applied,
                        const CaptureTuningInputs& inputs, std::function<void(const std::string&)> log) {
    const std::optional<CaptureTuningPlan> plan = planCaptureTuning(base, applied, inputs);
    if (!plan) return;
    configuration.minimumFrameInterval = plan->minimumFrameInterval;
    configuration.queueDepth = plan->queueDepth;
    // Remembered before the outcome is known, so values that failed are not sent again until the
    // decision changes.
    applied = plan->values;
    // The completion owns copies of what it logs, because the plan is gone once this function
    // returns.
    stream.updateConfiguration(configuration, [log = std::move(log), values = plan->values,
                                               depth = configuration.queueDepth](std::optional<std::string> error) {
        log(captureTuningResultLine(error, values.maxFPS, depth, values.framePhase, values.deadlinePicker));
    });
}

}  // namespace tarnwick
