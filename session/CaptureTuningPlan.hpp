#pragma once
// Retuning a running capture in place: the capture tunables, the automatic
// configuration's decisions and the live-adapt step give a frame rate and a
// queue depth relative to the values the capture started with. Only a change
// from what was last applied reconfigures the stream; the result is logged.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "display/CaptureBackend.hpp"
#include "tiles/TileTunables.hpp"

namespace tarnwick {

// The capture as it started: its frame interval and queue depth.
struct CaptureTuningBase {
    double interval = 1.0 / 60.0;
    int queueDepth = 3;
};

struct CaptureTuningInputs {
    CaptureTuning::Values tunables;
    // The automatic configuration's decided numbers; none when the user kept the knob's default.
    std::optional<double> decidedMaxFPS;
    std::optional<double> decidedQueueDepth;
    // Live adapt: when on with a step above 0, the step's limits (depth limit,
    // rate limit) for the effective depth and rate cap both.
    bool liveAdaptEnabled = false;
    int liveAdaptStep = 0;
    std::function<std::pair<int, int>(int step, int depth, int rate)> stepLimits;
};

// 1 / the interval rounded half away from zero; 0 when the interval is not a
// positive finite number of seconds.
int baseFrameRate(double intervalSeconds);

// The values "nothing applied yet" that every capture start resets to.
CaptureTuning::Values nothingAppliedYet();

struct CaptureTuningPlan {
    CaptureTuning::Values values;  // to remember as applied
    double minimumFrameInterval = 0;
    int queueDepth = 0;
};
// None when the decided values equal those last applied.
std::optional<CaptureTuningPlan> planCaptureTuning(const CaptureTuningBase& base,
                                                   const CaptureTuning::Values& applied,
                                                   const CaptureTuningInputs& inputs);

// "Tarnwick: capture tuning max fps …, queue depth …, frame phase …, deadline …: applied" (or "failed …").
std::string captureTuningResultLine(const std::optional<std::string>& error, int maxFPS, int queueDepth,
                                    int framePhase, bool deadlinePicker);

// Plans and, when anything changed, reconfigures `stream` (its `configuration`
// is updated and `applied` remembers the values tried); the completion logs.
void applyCaptureTuning(CaptureStream& stream, CaptureStreamConfiguration& configuration,
                        const CaptureTuningBase& base, CaptureTuning::Values& applied,
                        const CaptureTuningInputs& inputs, std::function<void(const std::string&)> log);

}  // namespace tarnwick
