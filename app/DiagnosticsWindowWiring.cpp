/*
 * Gathers the diagnostics window's contents when they are asked for. Two callbacks are installed:
 * one picks a session, copies its figures into a plain value and appends the beta channel's
 * switches, the other passes the request on to the health log. A switch that can be changed
 * carries its own handler, which writes to the service, the settings store or the USB link manager
 * after the facts were returned. One USB link manager, made at wiring time, serves every later
 * request.
 */
#include "app/DiagnosticsWindowWiring.hpp"

#include <cstdlib>

#include "app/FeatureFlags.hpp"
#include "app/TarnApp.hpp"
#include "display/HDRModeSetting.hpp"
#include "display/VirtualDisplayClock.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/settings/LinkBadgeText.hpp"
#include "diagnostics/DiagnosticsPageFacts.hpp"
#include "diagnostics/HealthLog.hpp"
#include "links/USBLinkManager.hpp"
#include "links/USBTransportHealthMonitor.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "ui/panel/SessionStatus.hpp"

namespace tarnwick {

namespace {

std::string text(const char* key, DisplaySenderLanguage language) {
    return LocalizationStore::shared().text(key, language);
}

// The receiver row says what the link knows: the receiver's summary once its
// profile came (that it is awaited while linked), that the dial tries while
// it tries, and that nothing is connected once it gave up or stopped.
std::string receiverRowText(const DisplaySenderSession& session) {
    // Tested before the status, so a stream that runs without the connected flag still shows the
    // receiver's summary; the connecting text needs both flags down.
    if (session.link.isConnected.get() || session.link.isStreaming.get()) return session.link.receiverPanelText.get();
    const DisplaySenderLanguage language = session.capture.language.get();
    return text(isConnectingByStatus(session) ? "sender.panel.connecting" : "sender.panel.not_connected", language);
}

// Copies the figures out of the session, so a later change shows only when the facts are asked for
// again. A session handed in must have its live metrics and its USB health monitor, as both are
// dereferenced here.
DiagnosticsPageFacts factsOf(const DisplaySenderSession& session) {
    DiagnosticsPageFacts f;
    f.sessionKey = session.wiring.id;
    f.healthSessionID = session.wiring.healthSessionID;
    f.streaming = session.link.isStreaming.get();
    f.usbCable = session.link.transportKind.get() == TransportKind::usbCable;
    f.receiverText = receiverRowText(session);
    f.virtualDisplayText = session.link.virtualDisplayText.get();
    // The one stream line every surface shows: the source and the preset's
    // size, or the iMac's locked or muted state.
    f.streamSummary = detailLine(session);
    const SessionLiveMetrics& metrics = *session.live.liveMetrics;
    f.shownFPS = metrics.shownFPS.get();
    f.cadencePercent = metrics.cadencePercent.get();
    f.glassMs = metrics.glassMs.get();
    f.transport = metrics.transportDiagnostics.get();
    f.tilePerformance = metrics.tilePerformance.get();
    const USBTransportHealthMonitor& usb = *session.live.usbTransportHealth;
    // Read once, so that the sample counts, current values and averages below come from the same
    // aggregation even if a new one is published meanwhile.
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

// The USB link's two switches: whether a SuperSpeed link is up (read only,
// untitled while none is) and the dynamic bandwidth the person chooses.
void addUSBLinkRows(DiagnosticsPageFacts& facts, const std::shared_ptr<USBLinkManager>& usbLink,
                    DisplaySenderLanguage language) {
    // Refreshed before the flag is read, so the row tells what holds at this request and not at an
    // earlier one.
    usbLink->refreshDetection();
    const bool detected = usbLink->isSuperSpeedLinkDetected.get();
    facts.testingSwitches.push_back({"usb-superspeed-status", detected ? text("sender.settings.usb_superspeed", language) : "",
                                     "", detected, nullptr, text("sender.settings.usb_superspeed_help", language)});
    // The handler lives on inside the returned facts. Holding the manager weakly, it does nothing
    // once the manager is gone.
    std::weak_ptr<USBLinkManager> weak = usbLink;
    facts.testingSwitches.push_back({"usb-link-dynamic-bandwidth", text("sender.settings.usb_dynamic_bandwidth", language), "",
                                     usbLink->dynamicBandwidthEnabled(),
                                     [weak](bool on) {
                                         if (auto manager = weak.lock()) manager->setDynamicBandwidthEnabled(on);
                                     },
                                     text("sender.settings.usb_dynamic_bandwidth_help", language)});
}

// The beta channel's switches over the settings the display area and the
// service keep, and the session's current link.
void addTestingRows(DiagnosticsPageFacts& facts, const std::shared_ptr<DisplaySenderService>& service,
                    const DisplaySenderSession& session, const std::shared_ptr<UserDefaults>& defaults,
                    const std::shared_ptr<USBLinkManager>& usbLink) {
    facts.betaChannel = FeatureFlags::shared().betaChannelEnabled.get();
    // With the beta channel off the rest keeps its defaults: not only the switches, but also the
    // link badge, the link kind and the GPU staging switch.
    if (!facts.betaChannel) return;
    const DisplaySenderLanguage language = service->preferences.language.get();
    std::weak_ptr<DisplaySenderService> weak = service;

    // This setting goes straight to the store, which the handler holds strongly, so it can still
    // be written after the service is gone. A key with no value is passed on as an empty string.
    HDRModeToggle hdr{language, defaults->stringForKey(HDRModeSettings::kModeKey).value_or("")};
    facts.testingSwitches.push_back({"hdr-mode-toggle", hdr.title(), hdr.detail(), hdr.isOn(), [defaults](bool on) {
                                         defaults->set(HDRModeSettings::kModeKey, HDRModeToggle::valueFor(on));
                                     },
                                     {}});
    facts.testingSwitches.push_back({"halvane-warmth-toggle", text("sender.v4.halvane_warmth", language),
                                     text("sender.v4.halvane_warmth_detail", language), service->preferences.halvaneWarmth.get(),
                                     [weak](bool on) {
                                         if (auto s = weak.lock()) s->setHalvaneWarmth(on);
                                     },
                                     {}});
    facts.testingSwitches.push_back({"builtin-refresh-60-toggle", text("sender.v4.builtin_refresh_60", language),
                                     text("sender.v4.builtin_refresh_60_detail", language),
                                     service->preferences.builtinRefresh60WhileStreaming.get(), [weak](bool on) {
                                         if (auto s = weak.lock()) s->setBuiltinRefresh60WhileStreaming(on);
                                     },
                                     {}});
    // The view is built only to read its title, detail and state; the handler calls a static
    // setter, so nothing refers to this local after the return.
    VDClockToggleView clock{language, defaults};
    facts.testingSwitches.push_back({VDClockToggleView::kAccessibilityIdentifier, clock.title(), clock.detail(),
                                     clock.isOn(), [defaults](bool on) { VDClockToggleView::setGuardEnabled(*defaults, on); },
                                     {}});
    addUSBLinkRows(facts, usbLink, language);
    facts.currentLinkBadge = badgeText(session.link.transportKind.get(), language);
    // The badge above is filled whatever the link's state; the kind is named only while connected
    // and otherwise keeps its default.
    if (session.link.isConnected.get()) facts.currentLinkKind = toString(session.link.transportKind.get());
    facts.gpuStagingPath = DiagnosticsSwitch{"gpu-staging-path", text("sender.settings.gpu_staging_path", language),
                                             text("sender.settings.gpu_staging_path_detail", language),
                                             service->preferences.gpuStagingPath.get(), [weak](bool on) {
                                                 if (auto s = weak.lock()) s->setGPUStagingPath(on);
                                             },
                                             {}};
}

}  // namespace

// The installed callbacks own the store, the USB link manager and the health log but only refer to
// the service, so they may outlive it: the facts callback then answers with nothing.
void wireDiagnosticsWindow(ServiceSeams& seams, const std::shared_ptr<DisplaySenderService>& service,
                           std::shared_ptr<HealthLog> healthLog, std::shared_ptr<UserDefaults> defaults) {
    if (!defaults) defaults = UserDefaults::standard();
    std::weak_ptr<DisplaySenderService> weak = service;
    // A SuperSpeed link is up while the service sees a SuperSpeed USB interface.
    std::map<std::string, std::string> environment;
    // Read once, at wiring. An unset variable leaves the map without the entry, since a string
    // can't be made from a null pointer; one that is set but empty is still passed on.
    if (const char* value = std::getenv("TK_USB_ADAPTIVE_BANDWIDTH")) environment["TK_USB_ADAPTIVE_BANDWIDTH"] = value;
    auto usbLink = std::make_shared<USBLinkManager>(
        defaults,
        [weak] {
            auto s = weak.lock();
            return s && !s->superSpeedUSBInterfaces.empty();
        },
        std::move(environment));
    seams.diagnosticsFacts = [weak, defaults, usbLink]() -> std::optional<DiagnosticsPageFacts> {
        auto s = weak.lock();
        if (!s) return std::nullopt;
        // One copy of the list serves the whole request: the flags are gathered in its order, so
        // the chosen index points into it. With the flags {false, true}, index 1 picks the second
        // session.
        const auto sessions = s->sessions.get();
        std::vector<bool> streaming;
        for (const auto& session : sessions) streaming.push_back(session->link.isStreaming.get());
        const auto chosen = chooseDiagnosticsSession(streaming);
        if (!chosen) return std::nullopt;
        DiagnosticsPageFacts facts = factsOf(*sessions[*chosen]);
        addTestingRows(facts, s, *sessions[*chosen], defaults, usbLink);
        return facts;
    };
    // Without a health log the caller still gets its answer: an empty list, handed over before
    // this call returns.
    seams.healthSamples = [healthLog](std::function<void(std::vector<HealthSample>)> done) {
        if (healthLog) healthLog->samples(std::move(done));
        else done({});
    };
}

}  // namespace tarnwick
