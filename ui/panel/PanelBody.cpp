/*
 * Ranks the state of the session rows to decide what the panel shows. choosePanelBody reduces the
 * rows and a missing permission to one kind and at most one session, and panelBodyRow and the
 * body's panelHeaderStatus work from that result without looking at the list again. The watch
 * functions start from a PanelWatch instead, and its header text comes from the localization store
 * rather than from PanelCopy. sessionsStartingToLeave compares two row lists handed in by the
 * caller, because nothing here remembers the previous one.
 */
#include "ui/panel/PanelBody.hpp"

#include <functional>

namespace tarnwick {
namespace {

using Test = std::function<bool(const PanelSession&)>;

// Returns a copy, so the chosen body stays valid after the list is rebuilt. With several matches,
// the earliest session in the list wins.
std::optional<PanelSession> firstWhere(const std::vector<PanelSession>& sessions, const Test& test) {
    for (const auto& s : sessions)
        if (test(s)) return s;
    return std::nullopt;
}

bool streaming(const PanelSession& s) { return s.phase == PanelPhase::streaming; }

}  // namespace

PanelBody choosePanelBody(const std::vector<PanelSession>& sessions, std::optional<TarnPermission> permission) {
    using Kind = PanelBody::Kind;
    // Has to come first: the returns that use `sessions.front()` need at least one row.
    if (sessions.empty()) return {Kind::noIMac, std::nullopt};
    // Only the screen recording permission takes over the whole body. With another missing
    // permission the rows decide as usual.
    if (permission == TarnPermission::screenRecording) return {Kind::screenRecording, sessions.front()};
    // The order of this table is the priority. A streaming session that is both asking and locked
    // shows as asking, because that test comes earlier. The `imacOnly` test leaves out locked
    // sessions so that they can reach `imacLocked` further down.
    const std::pair<Kind, Test> tests[] = {
        {Kind::localNetwork, [](const PanelSession& s) { return s.cableIssue == CableGuide::Issue::localNetworkDenied; }},
        {Kind::imacAsking, [](const PanelSession& s) { return s.iMacAsking && streaming(s); }},
        {Kind::imacOnly,
         [](const PanelSession& s) {
             return streaming(s) && s.arrangement == PanelArrangement::imacOnly && !s.iMacLocked();
         }},
        {Kind::problem, [](const PanelSession& s) { return s.phase == PanelPhase::problem; }},
        {Kind::imacLocked, [](const PanelSession& s) { return streaming(s) && s.iMacLocked(); }},
        {Kind::filesOpen, [](const PanelSession& s) { return s.driveFilesOpen; }},
        {Kind::connecting, [](const PanelSession& s) { return s.phase == PanelPhase::connecting; }},
        {Kind::live, streaming},
    };
    // Situations are the outer loop and sessions the inner one, so weight beats list order. With A
    // live in front of B in a problem, the body is `problem` with B, although A is first in the
    // list.
    for (const auto& [kind, test] : tests)
        if (auto session = firstWhere(sessions, test)) return {kind, std::move(session)};
    // Reached when there are rows but none fits a test, for example when all of them are idle.
    return {Kind::ready, sessions.front()};
}

std::optional<PanelBodyRow> panelBodyRow(const PanelBody& body) {
    using Kind = PanelBody::Kind;
    // `noIMac` carries no session, so this return is what makes the dereferences below valid.
    if (!body.session) return std::nullopt;
    // There is no `default`, so a compiler that warns about unhandled enumerators can point here
    // when a kind is added. The same holds for the other switches over kinds and phases.
    switch (body.kind) {
        case Kind::imacLocked: return PanelBodyRow{*body.session, true};
        case Kind::imacAsking:
        case Kind::connecting:
        case Kind::live:
        case Kind::ready: return PanelBodyRow{*body.session, false};
        case Kind::noIMac:
        case Kind::screenRecording:
        case Kind::localNetwork:
        case Kind::imacOnly:
        case Kind::problem:
        case Kind::filesOpen: break;
    }
    return std::nullopt;
}

bool showsWatchCard(bool watchSwitch, const std::optional<PanelWatch>& watch,
                    const std::optional<PanelSessionID>& target) {
    // `watch` must be tested before the members read through it. For the target only its presence
    // counts, not its text.
    return watchSwitch && watch && watch->featureEnabled && watch->phase != PanelWatchPhase::ready && target;
}

PanelHeaderStatus panelHeaderStatus(PanelBody::Kind kind, const PanelCopy& copy) {
    using Kind = PanelBody::Kind;
    using Tone = PanelStatusTone;
    switch (kind) {
        case Kind::noIMac: return {copy.noIMac, Tone::neutral};
        case Kind::screenRecording:
        case Kind::localNetwork:
        case Kind::problem: return {copy.attention, Tone::bad};
        case Kind::imacAsking: return {copy.imacAskingPill, Tone::wait};
        case Kind::imacOnly: return {copy.imacOnly, Tone::live};
        case Kind::imacLocked: return {copy.imacLockedPill, Tone::wait};
        // Open files keep the live text, because only the tone tells this state from `live`.
        case Kind::filesOpen: return {copy.live, Tone::wait};
        case Kind::connecting: return {copy.connecting, Tone::wait};
        case Kind::live: return {copy.live, Tone::live};
        case Kind::ready: return {copy.ready, Tone::neutral};
    }
    return {};
}

PanelHeaderStatus panelHeaderStatus(const PanelBody& body, const PanelCopy& copy) {
    // The flag counts only while the body is `connecting`. If a heavier situation won, that kind's
    // own text stays, even if the session is waiting for the keyring.
    if (body.kind == PanelBody::Kind::connecting && body.session && body.session->waitingForKeyring)
        return {copy.waitingForKeyring, PanelStatusTone::wait};
    return panelHeaderStatus(body.kind, copy);
}

PanelHeaderStatus panelWatchStatus(const PanelWatch& watch, DisplaySenderLanguage language, LocalizationStore& store) {
    using Tone = PanelStatusTone;
    // These defaults serve the phases that only break. The other cases replace the suffix, the
    // tone or both: `watching` gives the key "sender.protected_video.watching_title" with a live
    // tone, while `openLid` changes the text and keeps the waiting tone.
    std::string_view suffix = "watch_on_imac";
    Tone tone = Tone::wait;
    switch (watch.phase) {
        case PanelWatchPhase::ready:
        case PanelWatchPhase::preparing:
        case PanelWatchPhase::returning: break;
        case PanelWatchPhase::watching: suffix = "watching_title", tone = Tone::live; break;
        case PanelWatchPhase::updateReceiver: suffix = "update_receiver", tone = Tone::bad; break;
        case PanelWatchPhase::permissionRequired: suffix = "permission_required", tone = Tone::bad; break;
        case PanelWatchPhase::shortcutUnavailable: suffix = "shortcut_unavailable", tone = Tone::bad; break;
        case PanelWatchPhase::failed: suffix = "failed", tone = Tone::bad; break;
        case PanelWatchPhase::openLid: suffix = "open_lid"; break;
        case PanelWatchPhase::localPlayback: suffix = "take_display"; break;
    }
    // The name fills its place in one pass, so a name holding a placeholder stays as it is.
    const std::string key = "sender.protected_video." + std::string(suffix);
    return {fillPlaceholders(store.text(key, language), {{"name", watch.name}}), tone};
}

std::set<PanelSessionID> sessionsStartingToLeave(const std::vector<PanelSession>& before,
                                                const std::vector<PanelSession>& after) {
    std::set<PanelSessionID> wasStreaming;
    for (const auto& s : before)
        if (streaming(s)) wasStreaming.insert(s.id);
    std::set<PanelSessionID> leaving;
    // Walks the new list, which is why a session that has gone is not reported. If A and B were
    // streaming and the new list holds only A, now connecting, the result is A alone.
    for (const auto& s : after)
        if (!streaming(s) && wasStreaming.count(s.id)) leaving.insert(s.id);
    return leaving;
}

double panelLeavingSeconds(bool reduceMotion) { return reduceMotion ? 0.2 : 0.95; }

}  // namespace tarnwick

namespace tarnwick {

// A click on a problem row dials again, and one on a connecting row gives up the attempt. A
// leaving row ignores clicks until its phase changes.
PanelRowClick panelRowClick(PanelRowPhase phase) {
    switch (phase) {
        case PanelRowPhase::ready:
        case PanelRowPhase::problem: return PanelRowClick::connect;
        case PanelRowPhase::connecting:
        case PanelRowPhase::live: return PanelRowClick::disconnect;
        case PanelRowPhase::leaving: return PanelRowClick::nothing;
    }
    return PanelRowClick::nothing;
}

}  // namespace tarnwick
