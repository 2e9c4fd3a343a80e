/*
 * Reads a live session once and fills a PanelSession, the plain row for the panel. liveRows goes
 * through the service's sessions and calls livePanelSession for those with a receiver; the phase,
 * chosen early, decides the subtitle and whether problem texts are filled. Two languages are in
 * play: the session's own, used to match and split its status, and the one passed in, used for the
 * toggles and the input line. Later changes in the session need a new row.
 */
#include "ui/panel/LiveSessions.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "DisplayShared/LocalizationStore.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/SessionHandOff.hpp"
#include "session/SessionServices.hpp"
#include "ui/panel/StreamClock.hpp"
#include "ui/settings/StatusTextSplit.hpp"

namespace tarnwick {
namespace {

struct PictureSize {
    int width, height;
};

// A value outside the listed presets gives 0 by 0, and liveSummary then leaves the size out.
PictureSize sizeOf(DisplayCapturePreset preset) {
    switch (preset) {
        case DisplayCapturePreset::standard1440p:
        case DisplayCapturePreset::smooth1440p60: return {2560, 1440};
        case DisplayCapturePreset::smooth1800p60: return {3200, 1800};
        case DisplayCapturePreset::crisp2160p60: return {3840, 2160};
        case DisplayCapturePreset::retina4k60: return {4096, 2304};
        case DisplayCapturePreset::native5k:
        case DisplayCapturePreset::native5k60Experimental: return {5120, 2880};
    }
    return {0, 0};
}

std::string text(std::string_view key, DisplaySenderLanguage language, const LocalizationArguments& args = {}) {
    return LocalizationStore::shared().text(key, language, args);
}

// The line of an idle row: the link's ready line when the status is the
// plain ready or stopped text, else the status itself.
std::string idleSubtitle(const DisplaySenderSession& session) {
    const std::string status = session.link.statusText.get();
    const DisplaySenderLanguage own = session.capture.language.get();
    // The comparison works on translated text, so it has to use the session's own language; with
    // another one, a plain ready status would not be recognised and would be shown as it is.
    if (status != text("sender.status.ready", own) && status != text("sender.status.stopped", own)) return status;
    switch (session.link.transportKind.get()) {
        case TransportKind::thunderboltBridge: return text("sender.panel.thunderbolt_ready", own);
        case TransportKind::networkLink: return text("sender.panel.ready", own);
        case TransportKind::usbCable: return text("sender.panel.usb_ready", own);
    }
    return status;
}

PanelToggle toggle(std::string id, std::string title, std::string symbol, bool on) {
    return PanelToggle{std::move(id), std::move(title), std::move(symbol), on};
}

}  // namespace

// Joins link, size and rate and leaves out what is unknown. Thunderbolt, retina4k60 and 59.94 give
// "Thunderbolt · 4096 × 2304 60 Hz"; a network link with native5k and no rate gives just "5K",
// since only the two cables have a link word.
std::string liveSummary(TransportKind transport, DisplayCapturePreset preset, std::optional<double> refreshHz) {
    const PictureSize size = sizeOf(preset);
    std::string sizeWord;
    if (size.width >= 1 && size.height >= 1) {
        if (size.width == 3840 && size.height == 2160) sizeWord = "4K";
        else if (size.width == 5120 && size.height == 2880) sizeWord = "5K";
        else sizeWord = fmt::format("{} \u00D7 {}", size.width, size.height);
    }
    std::string rateWord;
    // NaN, infinity and huge rates are dropped before the cast to an integer, which would be
    // undefined for a value out of range.
    if (refreshHz && std::isfinite(*refreshHz) && *refreshHz < double(std::numeric_limits<int32_t>::max())) {
        const double rounded = std::round(*refreshHz);  // halves away from zero
        // A negative rate or one that rounds to 0, such as 0.4, gives no word.
        if (rounded > 0) rateWord = fmt::format("{} Hz", static_cast<int64_t>(rounded));
    }
    std::string picture = sizeWord;
    if (!rateWord.empty()) picture = picture.empty() ? rateWord : picture + " " + rateWord;
    std::string link;
    if (transport == TransportKind::thunderboltBridge) link = "Thunderbolt";
    if (transport == TransportKind::usbCable) link = "USB";
    if (link.empty()) return picture;
    return picture.empty() ? link : link + " \u00B7 " + picture;
}

// The session must not be null, as it is dereferenced at once. Reading it changes nothing in the
// service; all results go into the returned row.
PanelSession livePanelSession(const DisplaySenderService& service, const std::shared_ptr<DisplaySenderSession>& session,
                              DisplaySenderLanguage language, const LiveRowFacts& facts) {
    const DisplaySenderSession& s = *session;
    PanelSession row;
    row.cableIssue = cableIssue(service, s, facts.cable);
    // A cable issue overrides the session's own phase, so the issue has to be known before the
    // phase, and the phase before the switch below.
    row.phase = row.cableIssue ? PanelPhase::problem : panelPhase(s);
    row.id = s.wiring.id;
    row.name = displayName(service, session);
    const std::string status = s.link.statusText.get();
    switch (row.phase) {
        case PanelPhase::idle: row.subtitle = idleSubtitle(s); break;
        case PanelPhase::streaming:
            // The refresh rate recorded for the session wins; without it the virtual display's
            // rate is used.
            row.subtitle = liveSummary(s.link.transportKind.get(), s.capture.capturePreset.get(),
                                       s.capture.sessionVDRefresh ? s.capture.sessionVDRefresh
                                                                  : std::optional<double>(s.virtualDisplayRefreshHz()));
            break;
        case PanelPhase::connecting: row.subtitle = status; break;
        case PanelPhase::problem:
            row.subtitle = status;
            // A VPN's block has no card of its own: its status names it.
            if (!row.cableIssue || row.cableIssue == CableGuide::Issue::vpnBlocked) {
                // Reached without a cable issue or with the VPN's block. For other cable issues
                // the three problem fields keep their defaults, and so they do when the split
                // comes back empty.
                const StatusTextSplit split = splitStatusText(status, s.capture.language.get());
                if (!split.headline.empty() || split.detail || split.detailsLine) {
                    row.problemHeadline = split.headline;
                    row.problemAdvice = split.detail;
                    row.problemDetails = split.detailsLine;
                }
            }
            break;
    }
    row.detail = detailLine(s);
    const auto& metrics = *s.live.liveMetrics;
    // With no reading, fps and cadencePercent keep the row's defaults, while the two latencies
    // below are passed on as they are.
    if (auto fps = metrics.shownFPS.get()) row.fps = *fps;
    if (auto cadence = metrics.cadencePercent.get()) row.cadencePercent = *cadence;
    row.glassMs = metrics.glassMs.get();
    row.inputLatencyMs = metrics.inputLatencyMs.get();
    const bool receiverMaster = s.pointer.inputControlRole.get() == InputControlRole::receiverMaster;
    // The role alone isn't enough: the relay counts as active only with a connection or a stream,
    // though the keyboard toggle below shows the role by itself.
    row.isInputRelayActive = receiverMaster && (s.link.isConnected.get() || s.link.isStreaming.get());
    if (row.phase == PanelPhase::streaming && receiverMaster)
        row.inputControlStatusLine = text("sender.panel.input_control_status", language);
    row.iMacInputPermissionIssue = service.missingIMacPermission(session);
    row.brightness = s.tone.brightness.get();
    row.volume = s.sound.volume.get();
    row.showsControls = s.link.isConnected.get();

    const auto& r = s.receiver;
    if (r.receiverSupportsNightShift.get())
        row.toggles.push_back(toggle("follow", text("sender.toggle.night_shift_follows", language), "moon",
                                     s.tone.matchThisMacDisplayTone.get()));
    if (r.receiverSupportsPinkEdges.get())
        row.toggles.push_back(
            toggle("pink", text("sender.v4.even_edges", language), "square.dashed", s.tone.pinkEdgesEnabled.get()));
    // Without the capture device the sound plays on the iMac whenever it is on.
    const bool soundOn = s.sound.audioEnabled.get() && (!facts.captureDevicePresent || s.sound.playSoundOnIMac.get());
    // With the capture device present and playSoundOnIMac off, this toggle is off even if audio is
    // enabled.
    row.toggles.push_back(toggle("sound", text("sender.v4.play_sound", language), "speaker.wave.2", soundOn));
    row.toggles.push_back(toggle("keyboard",
                                 text("sender.toggle.imac_input", language, {{"device", s.receiverDisplayName()}}),
                                 "keyboard", receiverMaster));

    row.brightnessMode = s.tone.brightnessMode.get();
    row.supportsAutoBrightness = r.receiverSupportsAutoBrightness.get();
    row.colourMode = s.tone.matchThisMacDisplayTone.get() ? LightMode::match : LightMode::manual;
    row.supportsNightShift = r.receiverSupportsNightShift.get();
    row.supportsNightShiftStrength = r.receiverSupportsNightShiftStrength.get();
    // What the receiver reports wins over the setting held here, which serves only while there is
    // no report. The same holds for trueTone and halvane below.
    row.nightShift = r.reportedNightShiftEnabled.get().value_or(s.tone.nightShiftEnabled.get());
    row.warmth = s.tone.nightShiftStrength.get().value_or(s.tone.manualNightShiftStrength.get());
    row.supportsTrueTone = r.receiverSupportsTrueTone.get();
    row.trueTone = r.reportedTrueToneEnabled.get().value_or(s.tone.trueToneEnabled.get());
    row.supportsHalvane = true;
    row.canHalvane = r.receiverSupportsPinkEdges.get();
    row.halvane = r.reportedHalvaneEnabled.get().value_or(s.tone.pinkEdgesEnabled.get());
    row.halvaneInstalled = r.receiverHasHalvane.get();
    // Calibration needs all three: Halvane on the receiver, an active profile, and a calibration
    // version of exactly 1. A profile without a version doesn't pass, because an empty optional
    // never equals 1.
    row.canCalibrateHalvane = r.receiverHasHalvane.get() && r.activeProfile &&
                              r.activeProfile->halvaneCalibrationVersion == std::optional<int64_t>(1);
    row.connectingStep = connectingStep(s);
    row.waitingForKeyring = isWaitingForKeyring(s);
    // Without services the arrangement and lidClosed keep the row's defaults.
    if (s.services) {
        switch (s.services->handOff().currentDisplayMode()) {
            case DisplayMode::extend: row.arrangement = PanelArrangement::extend; break;
            case DisplayMode::mirror: row.arrangement = PanelArrangement::mirror; break;
            case DisplayMode::imacOnly: row.arrangement = PanelArrangement::imacOnly; break;
        }
        row.lidClosed = s.host().neighbours.settings.lidOverrideActive();
    }
    // No fallback to the setting here, unlike nightShift: an unreported state gives no preview.
    row.warmPreview = r.reportedNightShiftEnabled.get() == std::optional<bool>(true);
    // Needs an explicit report of off; an unknown state isn't taken as off.
    row.edgeTintPreview = r.receiverSupportsPinkEdges.get() && r.reportedHalvaneEnabled.get() == std::optional<bool>(false);
    row.firstPictureAt = s.capture.firstPictureAt.get();
    if (facts.streamClock) row.problemSince = facts.streamClock->problemSince(row.id);
    row.reach = s.link.reach;
    row.overNetwork = s.link.transportKind.get() == TransportKind::networkLink;
    row.isReconnecting = s.link.isReconnecting.get();
    row.failedRetries = s.link.panelRetryState.get().failedRetries;
    row.receiverCondition = r.receiverCondition.get();
    row.iMacAsking = r.iMacAskingSomething.get();
    return row;
}

std::vector<PanelSession> liveRows(const DisplaySenderService& service, DisplaySenderLanguage language,
                                   const LiveRowFacts& facts) {
    std::vector<PanelSession> rows;
    for (const auto& session : service.sessions.get()) {
        // Sessions without a receiver get no row, so the result can be shorter than the service's
        // list, and an index into one must not be used for the other.
        if (hasReceiver(*session)) rows.push_back(livePanelSession(service, session, language, facts));
    }
    return rows;
}

}  // namespace tarnwick
