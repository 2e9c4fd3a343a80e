#include "app/DiagnosticsWindowWiring.hpp"

#include "app/TarnApp.hpp"
#include "diagnostics/DiagnosticsPageFacts.hpp"
#include "diagnostics/HealthLog.hpp"
#include "links/USBTransportHealthMonitor.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"

namespace tarnwick {

namespace {

DiagnosticsPageFacts factsOf(const DisplaySenderSession& session) {
    DiagnosticsPageFacts f;
    f.sessionKey = session.wiring.id;
    f.healthSessionID = session.wiring.healthSessionID;
    f.streaming = session.link.isStreaming.get();
    f.usbCable = session.link.transportKind.get() == TransportKind::usbCable;
    f.receiverText = session.link.receiverPanelText.get();
    f.virtualDisplayText = session.link.virtualDisplayText.get();
    f.streamSummary = session.link.streamResolutionText.get();
    const SessionLiveMetrics& metrics = *session.live.liveMetrics;
    f.shownFPS = metrics.shownFPS.get();
    f.cadencePercent = metrics.cadencePercent.get();
    f.glassMs = metrics.glassMs.get();
    f.transport = metrics.transportDiagnostics.get();
    f.tilePerformance = metrics.tilePerformance.get();
    const USBTransportHealthMonitor& usb = *session.live.usbTransportHealth;
    const USBLatencyAggregation latency = usb.latencyAggregation.get();
    f.usb.negotiatedSpeedMbps = usb.negotiatedSpeedMbps.get();
    f.usb.isSpeedRestricted = usb.isSpeedRestricted.get();
    f.usb.speedWarningVisible = usb.persistentSpeedWarningBannerVisible.get();
    f.usb.queueSampleCount = latency.queueSampleCount;
    f.usb.currentSendBufferMs = latency.currentSendBufferQueueLatencyMs;
    f.usb.averageSendBufferMs = latency.averageSendBufferQueueLatencyMs;
    f.usb.wireRTTSampleCount = latency.wireRTTSampleCount;
    f.usb.currentWireRTTMs = latency.currentWireRTTMs;
    f.usb.averageWireRTTMs = latency.averageWireRTTMs;
    return f;
}

}  // namespace

void wireDiagnosticsWindow(ServiceSeams& seams, const std::shared_ptr<DisplaySenderService>& service,
                           std::shared_ptr<HealthLog> healthLog) {
    std::weak_ptr<DisplaySenderService> weak = service;
    seams.diagnosticsFacts = [weak]() -> std::optional<DiagnosticsPageFacts> {
        auto s = weak.lock();
        if (!s) return std::nullopt;
        const auto sessions = s->sessions.get();
        std::vector<bool> streaming;
        for (const auto& session : sessions) streaming.push_back(session->link.isStreaming.get());
        const auto chosen = chooseDiagnosticsSession(streaming);
        if (!chosen) return std::nullopt;
        return factsOf(*sessions[*chosen]);
    };
    seams.healthSamples = [healthLog](std::function<void(std::vector<HealthSample>)> done) {
        if (healthLog) healthLog->samples(std::move(done));
        else done({});
    };
}

}  // namespace tarnwick
