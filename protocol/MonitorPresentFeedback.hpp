#pragma once
// The receiver's report of how the streamed picture is shown on its panel.
// The reader checks types and integer widths only; plausibility is for the
// users of the figures.

#include <cstdint>
#include <optional>

#include "platform/Bytes.hpp"

namespace tarnwick {

struct MonitorPresentFeedback {
    int64_t frames = 0;
    int64_t missed = 0;
    double p2g = 0;
    double refresh = 0;
    std::optional<int64_t> cadence1;
    std::optional<int64_t> cadence2;
    std::optional<int64_t> cadence34;
    std::optional<int64_t> contentSteps;
    std::optional<int64_t> contentLate;
    std::optional<double> captureToGlassMs;
    std::optional<bool> presentLockActive;
    std::optional<uint64_t> presentLockFrames;
    std::optional<uint64_t> presentLockActiveFrames;
    std::optional<uint64_t> phaseSamples;
    std::optional<double> phaseMeanMs;
    std::optional<double> phaseJitterStdDevMs;
    std::optional<uint64_t> arrivedNeverPresented;
    std::optional<int64_t> presentationQueueDepth;

    Bytes toJson() const;
    static MonitorPresentFeedback fromJson(ByteView bytes);
    bool operator==(const MonitorPresentFeedback&) const = default;
};

}  // namespace tarnwick
