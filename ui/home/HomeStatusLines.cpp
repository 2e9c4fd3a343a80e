/*
 * Turns snapshots of session, cable and wake state into localized text, a header button and a
 * summary for the home window. Nothing is kept between calls: each answer depends on the arguments
 * and on the store that resolves the text keys. The status line picks its branch through
 * homeHeaderPhase, and both the line and the button test cableHasNoUsableAddress, so a change to
 * either helper can move several answers at once. An issue outranks the session's phase in the
 * header phase, the status line and the summary alike.
 */
#include "ui/home/HomeStatusLines.hpp"

#include "discovery/CableNudgeLines.hpp"

namespace tarnwick {

std::string homeCableLabelKey(TarnHomeCable cable) { return "sender.home.cable_" + toString(cable); }

bool cableHasNoUsableAddress(const CableMonitor::State& cable) {
    // A bridge that fails this test does not settle the answer, since USB may still serve: with no
    // peers, one bridge IP and one USB IP while USB is allowed, the result is still false.
    if (!cable.peers.empty() && cable.bridgeActive && !cable.bridgeIPs.empty()) return false;
    if (cable.usbAllowed()) return cable.usbIPs.empty();
    // Addresses in usbIPs do not count while USB is not allowed.
    return true;
}

HomeHeaderPhase homeHeaderPhase(const HomeStatusFacts& facts) {
    // Tested before the phase, so an issue raised while streaming shows as a problem and not as
    // live.
    if (facts.issue) return HomeHeaderPhase::problem;
    switch (facts.phase) {
        case PanelPhase::idle: return HomeHeaderPhase::ready;
        case PanelPhase::connecting: return HomeHeaderPhase::connecting;
        case PanelPhase::streaming: return HomeHeaderPhase::live;
        case PanelPhase::problem: return HomeHeaderPhase::problem;
    }
    return HomeHeaderPhase::ready;
}

namespace {

// homeStatusLine calls this only for a Thunderbolt Bridge without a usable address, so the lines
// need not cover other links.
std::string wakeLine(const HomeStatusFacts& f, DisplaySenderLanguage language, LocalizationStore& store) {
    const std::string device = cableNudgeDeviceName(f.receiverFamily);
    switch (f.wake) {
        case CableWakeState::noAdapter: return store.text("sender.v4.cable_wake_no_adapter", language);
        // Both nudge states share the iMac's own hints, and replug goes ahead of busy when both
        // are set. Whether nudging is still running only matters when neither hint is there.
        case CableWakeState::nudging:
        case CableWakeState::nudgesDone:
            if (f.iMacAdvisesReplug) return store.text("sender.cable.bridgeInactiveReconnect", language);
            if (f.iMacBusy) return store.text("sender.cable.bridgeInactiveWaiting", language);
            return f.wake == CableWakeState::nudging ? cableNudgeAskingLine(language, device)
                                                     : cableNudgeSleepHintLine(language, device);
        case CableWakeState::linked: return cableNudgeWaitingLine(language, device);
    }
    return cableNudgeWaitingLine(language, device);
}

bool adapterSilent(const HomeStatusFacts& f) { return f.health == ThunderboltHealth::State::adapterNotResponding; }

}  // namespace

// The first test that matches returns, so the order of the tests is the priority of the messages;
// moving one changes which text wins when several facts hold at once.
std::string homeStatusLine(const HomeStatusFacts& f, DisplaySenderLanguage language, LocalizationStore& store) {
    // Kept apart from the other issues: the line says that the iMac is not connected instead of
    // giving the guide's text, and homeHeaderButton does not offer issueAction for it either.
    if (f.issue == CableGuide::Issue::localNetworkDenied)
        return notConnectedLine(f.model, f.panelWidth, f.panelHeight, language, store);
    if (f.issue) return CableGuide::text(*f.issue, language, f.issueTexts, store);
    // Issues have returned by now, so the phase here follows f.phase alone.
    const HomeHeaderPhase phase = homeHeaderPhase(f);
    switch (phase) {
        case HomeHeaderPhase::ready:
        case HomeHeaderPhase::live: {
            // The transport defaults to the bridge, so it only counts once there is a receiver and
            // the session is not waiting for the user.
            const bool bridge = f.hasReceiver && !f.waitingForUser && f.transport == TransportKind::thunderboltBridge;
            const bool noAddress = cableHasNoUsableAddress(f.cable);
            const bool stuck = (f.iMacBusy || f.iMacAdvisesReplug) && noAddress;
            // Stands before the silent-adapter test so that the iMac's replug or busy hint wins
            // over it. With the wake state at noAdapter or linked, the tests below decide.
            if (bridge && stuck && (f.wake == CableWakeState::nudging || f.wake == CableWakeState::nudgesDone))
                return wakeLine(f, language, store);
            if (adapterSilent(f))
                return store.text(!bridge && phase == HomeHeaderPhase::live && f.transport == TransportKind::usbCable
                                      ? "sender.cable.adapterNotRespondingUsingUSB"
                                      : "sender.cable.adapterNotResponding",
                                  language);
            if (!f.hasReceiver) return store.text("sender.v4.cable_wake_no_adapter", language);
            if (f.waitingForUser) return store.text("sender.v4.stopped_line", language);
            // Reached when the iMac gave no hint, or when the wake state is noAdapter or linked;
            // wakeLine covers all of these.
            if (bridge && noAddress) return wakeLine(f, language, store);
            return cableNudgeWaitingLine(language, cableNudgeDeviceName(f.receiverFamily));
        }
        case HomeHeaderPhase::connecting:
            if (f.waitingForKeyring) return store.text("sender.panel.answer_keyring", language);
            if (adapterSilent(f)) return store.text("sender.cable.adapterNotResponding", language);
            // The display is added once the link is up; until then the dial tries.
            return store.text(f.connectingStep >= 1 ? "sender.panel.adding_display" : "sender.panel.connecting",
                              language);
        case HomeHeaderPhase::problem:
            // The headline is passed through as the session wrote it, so the language argument has
            // no effect on it.
            return adapterSilent(f) ? store.text("sender.cable.adapterNotResponding", language) : f.problemHeadline;
    }
    return {};
}

// Step 0 gives working, waiting, waiting; step 1 gives done, working, waiting; step 2 gives done,
// done, working. The last entry is working at exactly 2.
std::vector<HomeStep> homeStepLines(int step, DisplaySenderLanguage language, LocalizationStore& store) {
    using P = HomeStepProgress;
    return {
        {store.text("sender.panel.step_found", language), step >= 1 ? P::done : P::working},
        {store.text("sender.panel.step_adding", language), step >= 2 ? P::done : step == 1 ? P::working : P::waiting},
        {store.text("sender.panel.step_first_picture", language), step == 2 ? P::working : P::waiting},
    };
}

HomeHeaderButton homeHeaderButton(const HomeStatusFacts& f) {
    if (f.issue && f.issue != CableGuide::Issue::localNetworkDenied) return HomeHeaderButton::issueAction;
    // A denied local network also gets this far, so it can still lead to the set-up check. While
    // the state is nudging there is no such button yet.
    if (f.transport == TransportKind::thunderboltBridge && cableHasNoUsableAddress(f.cable) &&
        f.wake == CableWakeState::nudgesDone)
        return HomeHeaderButton::setupCheck;
    return HomeHeaderButton::none;
}

std::string notConnectedLine(const std::optional<std::string>& model, int64_t panelWidth, int64_t panelHeight,
                             DisplaySenderLanguage language, LocalizationStore& store) {
    // The model's name is itself a localized text, so it is looked up first and then filled into
    // the sentence. Without a key for this model and panel size the general line is used.
    if (auto key = iMacModelNameKey(model, panelWidth, panelHeight))
        return store.text("sender.home.model_not_connected", language, {{"model", store.text(*key, language)}});
    return store.text("sender.panel.not_connected", language);
}

HomeSummary sessionStatusSummary(const HomeSummaryFacts& f, DisplaySenderLanguage language,
                                 LocalizationStore& store) {
    // Only the streaming case passes true for live, and homeHeadingStatusLine chooses its wording
    // by that flag.
    auto say = [&](const char* key, HomeStatusTone tone, bool live = false) {
        return HomeSummary{store.text(key, language), tone, live};
    };
    if (f.issue == CableGuide::Issue::localNetworkDenied)
        return say("sender.setup.v2.local_network_off", HomeStatusTone::bad);
    if (f.issue) return say("sender.panel.attention", HomeStatusTone::bad);
    switch (f.phase) {
        case PanelPhase::idle:
            // readyOnCable is read only when there is a receiver; without one the answer is
            // not_detected even if the flag is set.
            if (!f.hasReceiver) return say("sender.option.not_detected", HomeStatusTone::none);
            return say(f.readyOnCable ? "sender.home.ready_on_cable" : "sender.panel.not_connected",
                       HomeStatusTone::none);
        case PanelPhase::connecting:
            return say(f.waitingForKeyring ? "sender.panel.waiting_for_keyring" : "sender.panel.connecting",
                       HomeStatusTone::wait);
        case PanelPhase::streaming: return say("sender.panel.live", HomeStatusTone::live, true);
        case PanelPhase::problem: return say("sender.panel.attention", HomeStatusTone::bad);
    }
    return {};
}

std::string setupCheckSummary(bool attention, DisplaySenderLanguage language, LocalizationStore& store) {
    return store.text("sender.home.setup_check", language) + " \u00B7 " +
           store.text(attention ? "sender.panel.attention" : "sender.home.setup_ok", language);
}

}  // namespace tarnwick
