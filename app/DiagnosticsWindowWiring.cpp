#include "app/DiagnosticsWindowWiring.hpp"

#include "app/FeatureFlags.hpp"
#include "app/TarnApp.hpp"
#include "display/HDRModeSetting.hpp"
#include "display/VirtualDisplayClock.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/settings/LinkBadgeText.hpp"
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

std::string text(const char* key, DisplaySenderLanguage language) {
    return LocalizationStore::shared().text(key, language);
}

// The beta channel's switches over the settings the display area and the
// service keep, and the session's current link.
void addTestingRows(DiagnosticsPageFacts& facts, const std::shared_ptr<DisplaySenderService>& service,
                    const DisplaySenderSession& session) {
    facts.betaChannel = FeatureFlags::shared().betaChannelEnabled.get();
    if (!facts.betaChannel) return;
    const DisplaySenderLanguage language = service->preferences.language.get();
    std::shared_ptr<UserDefaults> defaults = UserDefaults::standard();
    std::weak_ptr<DisplaySenderService> weak = service;

    HDRModeToggle hdr{language, defaults->stringForKey(HDRModeSettings::kModeKey).value_or("")};
    facts.testingSwitches.push_back({"hdr-mode-toggle", hdr.title(), hdr.detail(), hdr.isOn(), [defaults](bool on) {
                                         defaults->set(HDRModeSettings::kModeKey, HDRModeToggle::valueFor(on));
                                     }});
    facts.testingSwitches.push_back({"halvane-warmth-toggle", text("sender.v4.halvane_warmth", language),
                                     text("sender.v4.halvane_warmth_detail", language), service->preferences.halvaneWarmth.get(),
                                     [weak](bool on) {
                                         if (auto s = weak.lock()) s->setHalvaneWarmth(on);
                                     }});
    facts.testingSwitches.push_back({"builtin-refresh-60-toggle", text("sender.v4.builtin_refresh_60", language),
                                     text("sender.v4.builtin_refresh_60_detail", language),
                                     service->preferences.builtinRefresh60WhileStreaming.get(), [weak](bool on) {
                                         if (auto s = weak.lock()) s->setBuiltinRefresh60WhileStreaming(on);
                                     }});
    VDClockToggleView clock{language, defaults};
    facts.testingSwitches.push_back({VDClockToggleView::kAccessibilityIdentifier, clock.title(), clock.detail(),
                                     clock.isOn(), [defaults](bool on) { VDClockToggleView::setGuardEnabled(*defaults, on); }});
    facts.currentLinkBadge = badgeText(session.link.transportKind.get(), language);
    if (session.link.isConnected.get()) facts.currentLinkKind = toString(session.link.transportKind.get());
    facts.gpuStagingPath = DiagnosticsSwitch{"gpu-staging-path", text("sender.settings.gpu_staging_path", language),
                                             text("sender.settings.gpu_staging_path_detail", language),
                                             service->preferences.gpuStagingPath.get(), [weak](bool on) {
                                                 if (auto s = weak.lock()) s->setGPUStagingPath(on);
                                             }};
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
        DiagnosticsPageFacts facts = factsOf(*sessions[*chosen]);
        addTestingRows(facts, s, *sessions[*chosen]);
        return facts;
    };
    seams.healthSamples = [healthLog](std::function<void(std::vector<HealthSample>)> done) {
        if (healthLog) healthLog->samples(std::move(done));
        else done({});
    };
}

}  // namespace tarnwick
