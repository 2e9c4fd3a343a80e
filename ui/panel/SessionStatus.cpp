/*
 * Turns the fields of a session's link, capture and receiver into what the panel shows: a phase, a
 * cable snapshot, a detail line, a name and a connecting step. The small predicates feed the
 * larger readings, so a change to isConnectingByStatus moves both panelPhase and the cable issue.
 * cableIssue asks the snapshot built by cableSnapshot, which cableLinkSnapshot also uses when the
 * service has a first session. Nothing is stored here: each answer is computed from the fields as
 * they stand at the call.
 */
#include "ui/panel/SessionStatus.hpp"

#include "discovery/DiscoveredReceiver.hpp"
#include "discovery/TxtRecord.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/SessionTexts.hpp"

namespace tarnwick {

// Idle leaves the switch for the last return, which also answers a value outside the enum.
std::string_view toString(PanelPhase phase) {
    switch (phase) {
        case PanelPhase::connecting: return "connecting";
        case PanelPhase::streaming: return "streaming";
        case PanelPhase::problem: return "problem";
        case PanelPhase::idle: break;
    }
    return "idle";
}

// Leaving changes only the problem and idle phases: a session that is connecting or streaming
// again shows so at once, even while its id is still remembered as leaving.
PanelRowPhase panelRowPhase(PanelPhase phase, bool leaving) {
    switch (phase) {
        case PanelPhase::connecting: return PanelRowPhase::connecting;
        case PanelPhase::streaming: return PanelRowPhase::live;
        case PanelPhase::problem: return leaving ? PanelRowPhase::leaving : PanelRowPhase::problem;
        case PanelPhase::idle: break;
    }
    return leaving ? PanelRowPhase::leaving : PanelRowPhase::ready;
}

// False once the link is connected, whatever the status says; panelPhase and cableSnapshot
// therefore test isConnected beside it.
bool isConnectingByStatus(const DisplaySenderSession& session) {
    // A dial that rules refuse keeps trying until its deadline while its
    // status names the refusal: it is connecting all the same.
    return !session.link.isStreaming.get() && !session.link.isConnected.get() &&
           (session.link.statusState.kind == DisplaySenderStatusState::Case::connecting || isWaitingForKeyring(session) ||
            session.link.isDialling.get());
}

bool isWaitingForKeyring(const DisplaySenderSession& session) {
    return session.link.statusState.kind == DisplaySenderStatusState::Case::waitingForKeyring;
}

// A soft restart counts only while the link is connected, so losing the link during one ends the
// state, and with it the start time StreamClock keeps.
bool isStreamingOrRestarting(const DisplaySenderSession& session) {
    return session.link.isStreaming.get() || (session.capture.softRestartUnderway && session.link.isConnected.get());
}

PanelPhase panelPhase(const DisplaySenderSession& session) {
    if (isStreamingOrRestarting(session)) {
        // A capture rebuilt on a link that has shown its picture stays live:
        // the restart clears the picture's time until the rebuilt one comes.
        const bool shown = session.capture.firstPictureAt.get() || session.capture.firstFrameDelivered;
        return shown ? PanelPhase::streaming : PanelPhase::connecting;
    }
    // Tested before the failure status: a session that is connected or dialling again reads as
    // connecting even if its status still names a failure.
    if (session.link.isConnected.get() || isConnectingByStatus(session)) return PanelPhase::connecting;
    if (isVirtualDisplayFailure(session.link.statusState)) return PanelPhase::problem;
    return PanelPhase::idle;
}

// An address of nothing but whitespace counts as none, but a connected or streaming link has a
// receiver even without an address.
bool hasReceiver(const DisplaySenderSession& session) {
    return session.link.isConnected.get() || session.link.isStreaming.get() ||
           !trimWhitespace(session.link.receiverIP.get()).empty();
}

namespace {

// The receiver's name is the part of the selection before its first "|".
std::string selectedName(const std::string& selection) {
    // Leading bars are skipped: for "|Studio|x" the first find gives 0, start moves to 1, the next
    // bar is at 7 and the six characters between are returned. Without a further bar the rest of
    // the text is the name; an empty selection, or one of bars alone, gives an empty name.
    size_t start = 0;
    while (start < selection.size()) {
        const size_t bar = selection.find('|', start);
        if (bar != start) return selection.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        start = bar + 1;
    }
    return {};
}

// Matches by name when the selection has one, and by address only when it has none.
bool bonjourOnCable(const DisplaySenderService& service, const DisplaySenderSession& session) {
    const std::string name = selectedName(session.link.selectedReceiverID.get());
    const std::string address = session.link.receiverIP.get();
    for (const auto& receiver : service.discoveredReceivers.get()) {
        // Besides dropping receivers that are not on the cable, this keeps an empty session
        // address from matching an empty Thunderbolt address.
        if (receiver.thunderboltIP.empty()) continue;
        if (name.empty() ? receiver.thunderboltIP == address : receiver.serviceName == name) return true;
    }
    return false;
}

bool anyDeniedByPolicy(const DisplaySenderService& service) {
    for (const auto& s : service.sessions.get())
        if (s->link.isCableLinkDeniedByPolicy.get()) return true;
    return false;
}

}  // namespace

CableGuide::Snapshot cableSnapshot(const DisplaySenderService& service, const DisplaySenderSession& session,
                                   const CableFacts& facts) {
    CableGuide::Snapshot s;
    s.cable = facts.cable;
    s.settled = facts.settled;
    s.thunderboltSelected = session.link.transportKind.get() == TransportKind::thunderboltBridge;
    s.configured = hasReceiver(session);
    s.localAddress = session.link.localInterfaceIP.get();
    s.bonjourOnCable = bonjourOnCable(service, session);
    s.port = session.link.cablePortOutcome.get();
    s.sessionProblem = isVirtualDisplayFailure(session.link.statusState);
    // A connected link counts as connecting here even while it streams, so both flags can be true.
    // During a soft restart with isStreaming down, only this one is.
    s.connecting = isConnectingByStatus(session) || session.link.isConnected.get();
    s.streaming = session.link.isStreaming.get();
    // Rules that refuse one session's cable refuse the cable of every other
    // one; on the network or USB link only the session's own refusal counts.
    s.policyDenied = session.link.isCableLinkDeniedByPolicy.get() || (s.thunderboltSelected && anyDeniedByPolicy(service));
    s.noVPNDetected = facts.noVPNDetected;
    return s;
}

CableGuide::Snapshot cableLinkSnapshot(const DisplaySenderService& service, const CableFacts& facts) {
    // The first session speaks for the service. Without one, the fields not set below, such as the
    // port outcome and the local address, keep the snapshot's defaults.
    const auto sessions = service.sessions.get();
    if (!sessions.empty() && sessions.front()) return cableSnapshot(service, *sessions.front(), facts);
    CableGuide::Snapshot s;
    s.cable = facts.cable;
    s.settled = facts.settled;
    s.thunderboltSelected = true;
    s.configured = true;
    for (const auto& receiver : service.discoveredReceivers.get())
        if (!receiver.thunderboltIP.empty()) s.bonjourOnCable = true;
    s.policyDenied = service.isAnySessionCableLinkDeniedByPolicy() || facts.vpnDeniesCableLink;
    s.noVPNDetected = facts.noVPNDetected;
    return s;
}

std::optional<CableGuide::Issue> cableIssue(const DisplaySenderService& service, const DisplaySenderSession& session,
                                            const CableFacts& facts) {
    return cableSnapshot(service, session, facts).issue();
}

std::string detailLine(const DisplaySenderSession& session) {
    auto& store = LocalizationStore::shared();
    const auto language = session.capture.language.get();
    const uint8_t flags = session.receiver.receiverCondition.get();
    // The order is the priority: flags of 0x03 read as locked, not muted. Either one replaces the
    // source and preset line.
    if (flags & 0x01) return store.text("sender.panel.imac_locked", language);
    if (flags & 0x02) return store.text("sender.panel.imac_muted", language);
    return localizedTitle(session.capture.captureSource.get(), language) + " \u00B7 " +
           titleAndDetail(session.capture.capturePreset.get()).detail;
}

// Falls through on empty as well as missing names: the chosen name, then the receiver's model
// family, then the service's title for the session. The session pointer must not be null.
std::string displayName(const DisplaySenderService& service, const std::shared_ptr<DisplaySenderSession>& session) {
    const auto selected = session->selectedDiscoveredReceiver();
    std::optional<std::string> profileName;
    if (session->receiver.activeProfile) profileName = session->receiver.activeProfile->computerName;
    const auto chosen = chooseDisplayName(selected ? selected->computerName : std::nullopt, profileName,
                                          selected ? selected->shortHostName() : std::nullopt);
    if (chosen && !chosen->empty()) return *chosen;
    if (auto family = session->receiverModelFamily(); family && !family->empty()) return *family;
    return service.sessionTitle(session);
}

// Gives 0 until the link is connected, 1 while the virtual display is reported as not created, and
// 2 after that.
int connectingStep(const DisplaySenderSession& session) {
    if (!session.link.isConnected.get()) return 0;
    const auto language = session.capture.language.get();
    // This compares whole localized texts, so the key and language used here must be the ones
    // virtualDisplayText was written with.
    return session.link.virtualDisplayText.get() ==
                   LocalizationStore::shared().text("sender.virtual_display_not_created", language)
               ? 1
               : 2;
}

}  // namespace tarnwick
