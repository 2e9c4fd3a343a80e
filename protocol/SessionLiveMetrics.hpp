#pragma once
// The live figures of one sender session that the views show: frames per
// second really shown on the iMac, how regular their cadence is, capture-to-glass
// latency, the iMac's refresh rate, input latency, the wire rate and the tile
// encoder's counters. Computed from a short window of presentation feedback,
// held while the picture is idle, published at most once a second.
// Main queue only.

#include <cstdint>
#include <limits>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/Published.hpp"
#include "protocol/InputLatencyHistogram.hpp"
#include "protocol/MonitorPresentFeedback.hpp"
#include "protocol/PresentLockTelemetry.hpp"
#include "protocol/TilePerformanceCounters.hpp"
#include "protocol/TransportDisplayValues.hpp"

namespace tarnwick {

namespace FigureHold {
// The figures the views are shown; they survive an idle picture.
struct Values {
    std::optional<int> shownFPS;
    std::optional<int> cadence;
    std::optional<double> glassMs;
    std::optional<double> refreshHz;
    bool operator==(const Values&) const = default;
};
}  // namespace FigureHold

class SessionLiveMetrics {
public:
    static constexpr size_t windowCapacity = 8;

    SessionLiveMetrics() = default;
    SessionLiveMetrics(const SessionLiveMetrics&) = delete;
    SessionLiveMetrics& operator=(const SessionLiveMetrics&) = delete;

    Published<int> senderFPS{0};
    Published<std::optional<ConnectionDiagnostics::TransportDisplayValues>> transportDiagnostics;
    Published<std::optional<int>> shownFPS;
    Published<std::optional<int>> cadencePercent;
    Published<std::optional<double>> glassMs;
    Published<std::optional<double>> refreshHz;
    // Set through setInputLatency, which also feeds the histogram.
    Published<std::optional<double>> inputLatencyMs;
    Published<InputLatencyHistogram> inputLatencyHistogram;
    Published<std::optional<TilePerformanceCounters>> tilePerformance;

    // One feedback report and its arrival time (uptime seconds).
    void applyPresentFeedback(const MonitorPresentFeedback& feedback, double at);
    // The session's periodic timer.
    void tick(double now);
    // At teardown and when capture restarts.
    void reset();
    void updateTransportDiagnostics(const std::optional<ConnectionDiagnostics::TransportInterval>& interval);
    void updateTilePerformance(const TilePerformanceCounters& counters);
    void setInputLatency(std::optional<double> ms);

    // The localisation key of the home page's picture-quality phrase, or none.
    static std::optional<std::string_view> pictureQualityKey(std::optional<int> cadencePercent, std::optional<int> shownFPS,
                                                             std::optional<double> refreshHz);

    // The figures of the latest feedback window, without the hold the views get.
    std::optional<int> currentShownFPS() const { return currentShownFPS_; }
    std::optional<int> currentCadencePercent() const { return currentCadencePercent_; }
    std::optional<double> currentGlassMs() const { return currentGlassMs_; }

    const ConnectionDiagnostics::PresentLockTelemetry& presentLockTelemetry() const { return presentLockTelemetry_; }
    // The present-lock summary of the moment, for the session's status log lines.
    std::string presentLockLogLine(double now) const;

private:
    struct Entry {
        int64_t frames = 0;
        std::optional<int64_t> one, two, threeOrFour, steps, late;
        double at = 0;
    };

    void publish(double now);
    std::optional<int> windowShownFPS() const;
    std::optional<int> windowCadencePercent() const;

    std::optional<int> currentShownFPS_;
    std::optional<int> currentCadencePercent_;
    std::optional<double> currentGlassMs_;
    std::vector<Entry> window_;
    FigureHold::Values held_;
    double lastPublished_ = -std::numeric_limits<double>::infinity();
    std::optional<double> lastFeedbackAt_;
    ConnectionDiagnostics::PresentLockTelemetry presentLockTelemetry_;
};

}  // namespace tarnwick
