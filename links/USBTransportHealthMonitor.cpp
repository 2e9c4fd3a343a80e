#include "links/USBTransportHealthMonitor.hpp"

#include <fmt/format.h>

#include <cmath>
#include <string>
#include <system_error>

#include "links/InterfaceKindReader.hpp"
#include "links/USBLinkDetector.hpp"
#include "platform/DispatchQueue.hpp"

namespace tarnwick {

namespace {

void addSample(double ms, int64_t& count, double& current, double& average, double& peak, double& minimum) {
    if (!std::isfinite(ms) || ms < 0) return;
    const bool first = count == 0;
    ++count;
    current = ms;
    average += (ms - average) / double(count);
    if (first) {
        peak = ms;
        minimum = ms;
    } else {
        peak = std::max(peak, ms);
        minimum = std::min(minimum, ms);
    }
}

// Shortest text that reads back to the same double, with ".0" on whole numbers.
std::string payloadText(double value) {
    std::string text = fmt::format("{}", value);
    if (text.find_first_of(".eEni") == std::string::npos) text += ".0";
    return text;
}

std::shared_ptr<DispatchQueue> reportQueue() {
    static const std::shared_ptr<DispatchQueue> queue = DispatchQueue::make("app.tarnwick.usb-rtt-report");
    return queue;
}

constexpr size_t kSpeedWalkEntries = 16;

double speedMbps(USBLinkDetector::DeviceSpeed speed) {
    using S = USBLinkDetector::DeviceSpeed;
    switch (speed) {
        case S::lowSpeed: return 1.5;
        case S::fullSpeed: return 12;
        case S::highSpeed: return 480;
        case S::superSpeed: return 5000;
        case S::superSpeedPlus: return 10000;
        case S::superSpeedPlusX: return 20000;
    }
    return 0;
}

}  // namespace

void USBLatencyAggregation::recordQueueLatency(double ms) {
    addSample(ms, queueSampleCount, currentSendBufferQueueLatencyMs, averageSendBufferQueueLatencyMs,
              peakSendBufferQueueLatencyMs, minSendBufferQueueLatencyMs);
}

void USBLatencyAggregation::recordWireRTT(double ms) {
    addSample(ms, wireRTTSampleCount, currentWireRTTMs, averageWireRTTMs, peakWireRTTMs, minWireRTTMs);
}

USBLatencyAggregation USBTransportTelemetry::latency() const {
    std::lock_guard guard(lock_);
    return latency_;
}

void USBTransportTelemetry::recordQueueLatency(double ms) {
    std::lock_guard guard(lock_);
    latency_.recordQueueLatency(ms);
}

bool USBTransportTelemetry::isRTTReportInFlight() const {
    std::lock_guard guard(lock_);
    return rttReportInFlight_;
}

void USBTransportTelemetry::requestWireRTTReport(PathRTTReader connection, std::string bsdName, std::shared_ptr<DispatchQueue> queue) {
    {
        std::lock_guard guard(lock_);
        if (rttReportInFlight_) return;
        rttReportInFlight_ = true;
        pendingRTTReport_ = connection;
    }
    if (!queue) queue = reportQueue();
    // The block holds this telemetry object: a report for a link that has since
    // been reset writes only into the old, no longer published object.
    queue->async([this, self = shared_from_this(), connection = std::move(connection), bsdName = std::move(bsdName)] {
        std::optional<double> seconds;
        try {
            seconds = connection ? connection(bsdName) : std::nullopt;
        } catch (...) {
            seconds.reset();
        }
        std::lock_guard guard(lock_);
        if (seconds && std::isfinite(*seconds) && *seconds > 0) latency_.recordWireRTT(*seconds * 1000);
        pendingRTTReport_ = nullptr;
        rttReportInFlight_ = false;
    });
}

std::string_view toString(USBPacketPacingCongestionState state) {
    return state == USBPacketPacingCongestionState::clear ? "clear" : "congested";
}

std::string_view toString(USBTransportDegradationWarning::Kind kind) {
    switch (kind) {
        case USBTransportDegradationWarning::Kind::restrictedHighSpeed: return "restrictedHighSpeed";
        case USBTransportDegradationWarning::Kind::excessiveQueueLatency: return "excessiveQueueLatency";
        case USBTransportDegradationWarning::Kind::excessiveWireRTT: return "excessiveWireRTT";
    }
    return "";
}

std::string USBTransportDegradationWarning::id() const { return fmt::format("{}_{}", toString(kind), payloadText(value)); }

USBTransportHealthMonitor::USBTransportHealthMonitor(double speed) : telemetry_(std::make_shared<USBTransportTelemetry>()) {
    negotiatedSpeedMbps.set(std::isfinite(speed) && speed > 0 ? speed : 0);
    evaluateWarnings(false, false);
}

void USBTransportHealthMonitor::reset(std::optional<double> speed) {
    telemetry_ = std::make_shared<USBTransportTelemetry>();
    latencyAggregation.set(USBLatencyAggregation{});
    consecutiveHighQueueLatencySamples_ = 0;
    consecutiveHighPacketPacingSamples_ = 0;
    consecutiveHighWireRTTSamples_ = 0;
    packetPacingCongestionState_ = USBPacketPacingCongestionState::clear;
    negotiatedSpeedMbps.set(speed && std::isfinite(*speed) && *speed > 0 ? *speed : 0);
    evaluateWarnings(false, false);
}

void USBTransportHealthMonitor::updateLatency(const USBLatencyAggregation& aggregation) {
    const auto old = latencyAggregation.get();
    const bool newQueueSample = old.queueSampleCount < aggregation.queueSampleCount;
    const bool newWireRTTSample = old.wireRTTSampleCount < aggregation.wireRTTSampleCount;
    latencyAggregation.set(aggregation);
    evaluateWarnings(newQueueSample, newWireRTTSample);
}

void USBTransportHealthMonitor::evaluateWarnings(bool newQueueSample, bool newWireRTTSample) {
    const double speed = negotiatedSpeedMbps.get();
    const bool restricted = std::isfinite(speed) && speed > 0 && speed <= restrictedSpeedMbps;
    isSpeedRestricted.set(restricted);
    persistentSpeedWarningBannerVisible.set(restricted);

    const auto latency = latencyAggregation.get();
    if (newQueueSample) {
        const double queueMs = latency.currentSendBufferQueueLatencyMs;
        if (queueMs > pacingCongestionLatencyMs) {
            if (++consecutiveHighPacketPacingSamples_ > consecutiveSamplesNeeded - 1)
                packetPacingCongestionState_ = USBPacketPacingCongestionState::congested;
        } else {
            consecutiveHighPacketPacingSamples_ = 0;
            packetPacingCongestionState_ = USBPacketPacingCongestionState::clear;
        }
        consecutiveHighQueueLatencySamples_ = queueMs > highQueueLatencyMs ? consecutiveHighQueueLatencySamples_ + 1 : 0;
    }
    if (newWireRTTSample)
        consecutiveHighWireRTTSamples_ = latency.currentWireRTTMs > highWireRTTMs ? consecutiveHighWireRTTSamples_ + 1 : 0;

    using Kind = USBTransportDegradationWarning::Kind;
    std::vector<USBTransportDegradationWarning> list;
    if (restricted) list.push_back({Kind::restrictedHighSpeed, speed});
    if (latency.queueSampleCount > 0 && consecutiveHighQueueLatencySamples_ >= consecutiveSamplesNeeded)
        list.push_back({Kind::excessiveQueueLatency, latency.currentSendBufferQueueLatencyMs});
    if (latency.wireRTTSampleCount > 0 && consecutiveHighWireRTTSamples_ >= consecutiveSamplesNeeded)
        list.push_back({Kind::excessiveWireRTT, latency.currentWireRTTMs});
    warnings.set(std::move(list));
}

std::optional<double> USBTransportHealthMonitor::readNegotiatedSpeedMbps(std::string_view bsdName, const InterfaceKindReader& sysfs) {
    if (bsdName.empty()) return std::nullopt;
    const auto chain = sysfs.deviceChain(std::string(bsdName), kSpeedWalkEntries);
    // The chain starts with the interface's own folder. Its name ("usb0" is a
    // common one) and its "speed" (the Ethernet rate) say nothing about the USB
    // tree, so the walk starts at the folder above it.
    for (size_t i = 1; i < chain.size(); ++i) {
        const auto role = InterfaceKindReader::usbRole(chain[i]);
        if (role == USBEntryRole::hostController) return std::nullopt;
        if (auto speed = USBLinkDetector::readDeviceSpeed(chain[i])) return speedMbps(*speed);
        if (role == USBEntryRole::hostDevice) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace tarnwick
