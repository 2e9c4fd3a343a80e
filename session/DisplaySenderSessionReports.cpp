// What the receiver reports back: the answer to a request for its own app
// log, and the state of its display settings (adopted into the session's
// display controls without being sent straight back).
#include <cmath>

#include "display/HDRController.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"
#include "protocol/DisplayTweakMessages.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/SenderInboundCase.hpp"
#include "session/SessionBrightness.hpp"
#include "session/SessionServices.hpp"
#include "session/SessionWarmth.hpp"

namespace tarnwick {

namespace {

bool inUnitRange(const std::optional<double>& value) { return value && std::isfinite(*value) && *value >= 0 && *value <= 1; }

// The brightness mode after a report: match stays; an undetermined
// auto-brightness keeps the mode; otherwise manual and automatic follow the
// receiver, unless the person chose less than 3 s ago.
LightMode modeAfterReport(std::optional<bool> reportedAuto, std::optional<double> sinceChoice, LightMode mode) {
    if (mode == LightMode::match || !reportedAuto) return mode;
    if (sinceChoice && *sinceChoice >= 0 && *sinceChoice < 3) return mode;
    if (mode == LightMode::manual && *reportedAuto) return LightMode::automatic;
    if (mode == LightMode::automatic && !*reportedAuto) return LightMode::manual;
    return mode;
}
}  // namespace

void DisplaySenderSession::handleDiagnosticsLog(const Bytes& payload) {
    finishBetaLogsWaiter(parseBetaLogsAnswer(payload));
}

void DisplaySenderSession::noteDiagnosticsLogSendResult(const std::optional<ConnectionError>& error) {
    if (!error) return;
    onMain([](DisplaySenderSession& self) { self.finishBetaLogsWaiter({BetaLogsAnswer::Case::noAnswer, {}}); });
}

void DisplaySenderSession::finishBetaLogsWaiter(const BetaLogsAnswer& answer) {
    if (!inbound.betaLogsWaiter) return;
    auto waiter = std::move(*inbound.betaLogsWaiter);
    inbound.betaLogsWaiter.reset();
    if (waiter) waiter(answer);
}

void DisplaySenderSession::applyDisplayTweaksReport(const MonitorDisplayTweaks& report) {
    if (!receiver.hdrController) receiver.hdrController = std::make_shared<HDRController>();
    receiver.hdrController->applyReceiverReport(report);
    const bool v2 = report.lightControlVersion == 2;
    const double now = host_.mainQueue->now();  // the clock the light controls record choices on
    const double targetBrightness = v2 && inUnitRange(report.brightnessLevel) ? *report.brightnessLevel : tone.brightness.get();
    const std::optional<double> targetWarmth =
        v2 && inUnitRange(report.nightShiftStrength) ? report.nightShiftStrength : tone.nightShiftStrength.get();

    auto& r = receiver;
    if (r.reportedNightShiftEnabled.get() != report.nightShift) r.reportedNightShiftEnabled.set(report.nightShift);
    if (r.reportedTrueToneEnabled.get() != report.trueTone) r.reportedTrueToneEnabled.set(report.trueTone);
    if (report.pinkEdges) {
        if (r.reportedHalvaneEnabled.get() != report.pinkEdges) r.reportedHalvaneEnabled.set(report.pinkEdges);
        tone.pinkEdgesSettled = true;
    }

    const std::optional<bool> reportedAuto =
        r.receiverSupportsAutoBrightness.get() ? report.autoBrightness : std::optional<bool>();
    std::optional<double> sinceChoice;
    if (tone.lastBrightnessChoiceUptime) sinceChoice = now - *tone.lastBrightnessChoiceUptime;
    const LightMode mode = modeAfterReport(reportedAuto, sinceChoice, tone.brightnessMode.get());
    if (mode != tone.brightnessMode.get()) tone.brightnessMode.set(mode);

    if (v2) {
        const bool recentChoice = sinceChoice && *sinceChoice >= 0 && *sinceChoice < 3;
        const bool recentLevel = now - tone.lastLevelSetUptime < 3;
        if (!recentLevel && !tone.editingBrightness && !recentChoice && targetBrightness != tone.brightness.get()) {
            const bool wasAdopting = tone.adoptingReportedTweaks;
            tone.adoptingReportedTweaks = true;
            // The level's did-set logs a large step and saves it; it sends nothing now.
            tone.brightnessSource = "the iMac's report";
            tone.brightness.set(targetBrightness);
            tone.adoptingReportedTweaks = wasAdopting;
        }
        if (report.autoBrightness && *report.autoBrightness != tone.receiverAutoBrightness.get())
            tone.receiverAutoBrightness.set(*report.autoBrightness);
        keepMatchedAutoBrightnessOff(report, now);
        if (!tone.editingWarmth && targetWarmth && services->warmth().acceptsWarmthReport(*targetWarmth)) {
            if (tone.nightShiftStrength.get() != targetWarmth) tone.nightShiftStrength.set(targetWarmth);
            if (!tone.matchThisMacDisplayTone.get() && tone.manualNightShiftStrength.get() != *targetWarmth)
                tone.manualNightShiftStrength.set(std::clamp(*targetWarmth, 0.0, 1.0));
        }
    }

    if (report.pinkProfile) {
        if (r.reportedPinkProfile && *r.reportedPinkProfile != *report.pinkProfile && capture.pipeline)
            capture.pipeline->refreshForReceiver(VideoPipelinePort::RefreshReason::unspecified);
        r.reportedPinkProfile = report.pinkProfile;
    }
    const bool pink = report.pinkEdges.value_or(tone.pinkEdgesEnabled.get());
    const auto triple = std::make_tuple(report.nightShift, report.trueTone, pink);
    if (r.lastLoggedToneReport != triple) {
        r.lastLoggedToneReport = triple;
        toneLog().info("[tone] receiver reports nightShift={} trueTone={} pink={}", report.nightShift ? 1 : 0,
                       report.trueTone ? 1 : 0, pink ? 1 : 0);
    }
    const auto& matched = tone.lastMatchedDisplayTone;
    const bool rematch = tone.matchThisMacDisplayTone.get() && matched &&
                         (matched->nightShift != report.nightShift ||
                          (r.receiverSupportsTrueTone.get() && matched->trueTone != report.trueTone));
    if (tone.nightShiftEnabled.get() != report.nightShift || tone.trueToneEnabled.get() != report.trueTone ||
        tone.pinkEdgesEnabled.get() != pink) {
        const bool wasAdopting = tone.adoptingReportedTweaks;
        tone.adoptingReportedTweaks = true;
        tone.nightShiftEnabled.set(report.nightShift);
        tone.trueToneEnabled.set(report.trueTone);
        tone.pinkEdgesEnabled.set(pink);
        tone.adoptingReportedTweaks = wasAdopting;
    }
    if (rematch) {
        // The iMac's tone drifted from this Mac's: read this Mac's again and send it.
        tone.lastMatchedDisplayTone.reset();
        services->warmth().applyThisMacDisplayTone();
    }
}

// In match mode the iMac's own auto-brightness stays off (unless the person
// switched it on): asked at most once per 5 s, then this Mac's level is sent again.
void DisplaySenderSession::keepMatchedAutoBrightnessOff(const MonitorDisplayTweaks& report, double now) {
    if (tone.brightnessMode.get() != LightMode::match || !receiver.receiverSupportsAutoBrightness.get()) return;
    if (report.autoBrightness != true || tone.autoBrightnessChosenByUser) return;
    if (now - tone.lastMatchAutoOffUptime < 5) return;
    tone.lastMatchAutoOffUptime = now;
    services->light().sendReceiverAutoBrightness(false);
    tone.lastFollowedBrightness.reset();
    services->light().followThisMacBrightness();
}

}  // namespace tarnwick
