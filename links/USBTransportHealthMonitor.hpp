#pragma once
// The health of the USB cable a session streams over: the negotiated USB
// speed, how long packets wait in the send buffer, and the round trip the
// kernel measures on the wire, turned into published warnings and a pacing
// congestion state.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Published.hpp"

namespace tarnwick {

class DispatchQueue;
class InterfaceKindReader;

struct USBLatencyAggregation {
    int64_t queueSampleCount = 0;
    int64_t wireRTTSampleCount = 0;
    double currentSendBufferQueueLatencyMs = 0;
    double averageSendBufferQueueLatencyMs = 0;
    double peakSendBufferQueueLatencyMs = 0;
    double minSendBufferQueueLatencyMs = 0;
    double currentWireRTTMs = 0;
    double averageWireRTTMs = 0;
    double peakWireRTTMs = 0;
    double minWireRTTMs = 0;

    // Add one sample in milliseconds; a sample that is not finite or is negative is dropped.
    void recordQueueLatency(double ms);
    void recordWireRTT(double ms);
    bool operator==(const USBLatencyAggregation&) const = default;
};

// Shared between the send path, the round-trip report queue and the monitor;
// always owned by a shared pointer.
class USBTransportTelemetry : public std::enable_shared_from_this<USBTransportTelemetry> {
public:
    // Reads the smoothed round trip, in seconds, of the connection's path through
    // the named interface; none when no path of the connection goes through it.
    using PathRTTReader = std::function<std::optional<double>(const std::string& bsdName)>;

    USBLatencyAggregation latency() const;
    void recordQueueLatency(double ms);
    bool isRTTReportInFlight() const;

    // Starts at most one round-trip measurement at a time. The reading runs on
    // `queue` (a background queue of the app's pool when none is given); a
    // positive, finite round trip is recorded in milliseconds, and in every case
    // the in-flight mark is cleared so that the next tick can measure again.
    void requestWireRTTReport(PathRTTReader connection, std::string bsdName, std::shared_ptr<DispatchQueue> queue = nullptr);

private:
    mutable std::mutex lock_;
    USBLatencyAggregation latency_;
    bool rttReportInFlight_ = false;
    PathRTTReader pendingRTTReport_;
};

enum class USBPacketPacingCongestionState { clear, congested };
std::string_view toString(USBPacketPacingCongestionState state);

struct USBTransportDegradationWarning {
    enum class Kind { restrictedHighSpeed, excessiveQueueLatency, excessiveWireRTT };
    Kind kind = Kind::restrictedHighSpeed;
    double value = 0;  // Mbit/s for the speed, ms for the latencies

    // "restrictedHighSpeed_480.0", "excessiveQueueLatency_20.0", …
    std::string id() const;
    bool operator==(const USBTransportDegradationWarning&) const = default;
};
std::string_view toString(USBTransportDegradationWarning::Kind kind);

class USBTransportHealthMonitor {
public:
    static constexpr double restrictedSpeedMbps = 480;
    static constexpr double pacingCongestionLatencyMs = 12;
    static constexpr double highQueueLatencyMs = 15;
    static constexpr double highWireRTTMs = 8;
    static constexpr int consecutiveSamplesNeeded = 5;

    explicit USBTransportHealthMonitor(double negotiatedSpeedMbps = 0);

    Published<double> negotiatedSpeedMbps{0.0};
    Published<USBLatencyAggregation> latencyAggregation;
    Published<bool> isSpeedRestricted{false};
    Published<bool> persistentSpeedWarningBannerVisible{false};
    Published<std::vector<USBTransportDegradationWarning>> warnings;

    USBPacketPacingCongestionState packetPacingCongestionState() const { return packetPacingCongestionState_; }
    std::shared_ptr<USBTransportTelemetry> telemetry() const { return telemetry_; }

    // A new link: fresh telemetry and counters, the given speed (0 when unknown).
    void reset(std::optional<double> negotiatedSpeedMbps = std::nullopt);
    // A copy of the telemetry's figures from the metrics tick.
    void updateLatency(const USBLatencyAggregation& aggregation);
    void evaluateWarnings(bool newQueueSample, bool newWireRTTSample);

    // The USB speed negotiated for the device behind a network interface, in
    // Mbit/s; none when no USB device with a known speed sits above it.
    static std::optional<double> readNegotiatedSpeedMbps(std::string_view bsdName, const InterfaceKindReader& sysfs);

private:
    USBPacketPacingCongestionState packetPacingCongestionState_ = USBPacketPacingCongestionState::clear;
    std::shared_ptr<USBTransportTelemetry> telemetry_;
    int consecutiveHighQueueLatencySamples_ = 0;
    int consecutiveHighPacketPacingSamples_ = 0;
    int consecutiveHighWireRTTSamples_ = 0;
};

}  // namespace tarnwick
