// The session list: making, restoring and saving sessions, matching the
// receivers discovery finds to them, and the list's aggregate answers.
#include <algorithm>

#include "DisplayShared/LocalizationStore.hpp"
#include "discovery/ReceiverIdentity.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "service/AutomationTaskSlot.hpp"
#include "service/DisplaySenderService.hpp"
#include "service/PersistedSession.hpp"
#include "service/SessionActivity.hpp"
#include "service/SummaryTexts.hpp"
#include "session/DisplaySenderSession.hpp"

namespace tarnwick {

// Builds sessions with their hooks, restores and saves the list, and keeps each session's
// transport, local interface and receiver address fitting what is plugged in and discovered. A
// restored session is made, filled from its record, wired and only then published; link
// reconciliation follows once the list is complete. Discovery results and interface changes then
// adjust transports and addresses, with most transport changes passing through a per-session
// hysteresis. Saving compares with the last known bytes, so an unchanged list is not written
// again.
DisplaySenderService::SessionPtr DisplaySenderService::makeSession(TransportKind kind) {
    DisplaySenderSession::Options options;
    options.language = preferences.language.get();
    options.largeCursor = preferences.largeCursor.get();
    options.preventDisplaySleep = preferences.preventDisplaySleep.get();
    options.autoRestartOnWake = preferences.autoRestartOnWake.get();
    options.audioEnabled = preferences.audioEnabled.get();
    options.verboseDisplayLogging = preferences.verboseDisplayLogging.get();
    options.windowLayoutAllowed = true;
    // A copy, so the hooks set below belong to this session alone and do not end up in the shared
    // host.
    auto host = sessionHost_;
    host.defaults = defaults_;
    host.standardDefaults = standardDefaults_;
    std::weak_ptr<AutomationTaskSlot> slot = automationSlot_;
    host.neighbours.automation.suspendAutomaticReconnection = [slot](const std::string& reason) {
        if (auto s = slot.lock()) suspendAutoReconnect(*s, reason, reconnectMarkerPath());
    };
    // The service holds the sessions and the sessions hold these hooks, so a strong pointer here
    // would form a cycle that keeps both alive. Each hook locks the pointer and does nothing, or
    // answers empty, once the service is gone.
    std::weak_ptr<DisplaySenderService> weakService = weak_from_this();
    host.neighbours.settings.discoveredReceivers = [weakService] {
        auto self = weakService.lock();
        return self ? self->discoveredReceivers.get() : std::vector<DiscoveredReceiver>();
    };
    // The session's own hooks reach it through a holder filled once it exists.
    auto made = std::make_shared<std::weak_ptr<DisplaySenderSession>>();
    // Until the holder is filled, and again after the session is gone, the lock fails and the
    // answer is no receiver. The holder is weak because a session owning itself through its hook
    // would never be freed.
    host.neighbours.discovery.matchingReceiver = [made]() -> std::optional<SessionDiscoveredReceiver> {
        auto session = made->lock();
        auto receiver = session ? session->matchingDiscoveredReceiver() : std::nullopt;
        if (!receiver) return std::nullopt;
        return SessionDiscoveredReceiver{receiver->stableKey(), receiver->serviceName, receiver->hostName};
    };
    // The iMac asks to hand its keyboard and mouse to the next iMac, or to let go of this computer.
    host.neighbours.inputRelay.switchTarget = [weakService, made](int direction) {
        auto self = weakService.lock();
        auto session = made->lock();
        if (self && session) self->cycleReceiverMaster(session, direction);
    };
    host.neighbours.inputRelay.deactivateInputControl = [weakService, made] {
        auto self = weakService.lock();
        auto session = made->lock();
        if (self && session) self->setInputControlRole(InputControlRole::off, session);
    };
    auto session = DisplaySenderSession::make(std::move(host), options);
    *made = session;
    // These two are not part of the options, so they are set on the finished session, before the
    // caller wires it or adds it to the list.
    session->link.transportKind.set(kind);
    session->pointer.reverseTrackpadScrolling.set(preferences.reverseTrackpadScrolling.get());
    return session;
}

void DisplaySenderService::copyStoredListAside(const DefaultsValue& value) {
    defaults_->set(kSessionsBackupDefaultsKey, value);
    serviceLog().error("sessions: the saved list could not be read whole; a copy is kept under \"{}\"",
                       kSessionsBackupDefaultsKey);
}

// Falls back to one new session when there is no list, the value has the wrong type or no record
// could be read. Otherwise it rebuilds the sessions in stored order and runs the one-time role and
// sound steps, each governed by its own marker key.
void DisplaySenderService::restoreSessions(TransportKind kind) {
    const bool roleDefaulted = defaults_->boolForKey(kRoleDefaultedKey);
    // The marker is set before the early returns below, so the role step counts as done even when
    // there was no list to apply it to.
    if (!roleDefaulted) defaults_->set(kRoleDefaultedKey, true);
    auto stored = defaults_->value(kSessionsDefaultsKey);
    if (!stored) return addSession(kind);
    const Bytes* data = std::get_if<Bytes>(&*stored);
    if (!data) {
        // Not a data value: keep it aside before the first save replaces it.
        copyStoredListAside(*stored);
        return addSession(kind);
    }
    auto list = decodePersistedSessions(*data);
    // Also done when only some records fail. With one bad record out of three, the other two are
    // restored and the next save would drop the third, so the whole original value is copied
    // first.
    if (!list.readable || list.skippedRecords > 0) copyStoredListAside(*stored);
    if (list.records.empty()) return addSession(kind);
    // Remembers what is on disk, so a first save that yields the same list writes nothing.
    lastSavedSessionData_ = *data;

    // The sound repair runs once: its marker, not a record without a pairing
    // record id, decides (such a record would turn sound on at every launch).
    const bool forceSoundOn = !defaults_->boolForKey(kAudioRepairedKey);
    auto restored = sessions.get();
    for (const auto& record : list.records) {
        auto session = makeSession(kind);
        record.applyTo(*session, !roleDefaulted, forceSoundOn);
        wireSession(session);
        restored.push_back(session);
        // Published after each record, so code that reads the list while the next session is made
        // and wired sees those before it.
        sessions.set(restored);
    }
    if (forceSoundOn) {
        defaults_->set(kAudioRepairedKey, true);
        // Forgetting the last bytes makes saveSessions skip both comparisons and write the
        // repaired list for certain.
        lastSavedSessionData_.reset();
        saveSessions();
    }
    // Only the first session whose role is not off is handed on. With the roles off, set, set, the
    // second session is the one passed and the loop ends.
    for (const auto& s : sessions.get()) {
        if (s->pointer.inputControlRole.get() == InputControlRole::off) continue;
        makeInputRoleExclusive(s);
        break;
    }
    if (!roleDefaulted) {
        lastSavedSessionData_.reset();
        saveSessions();
    }
    // Comes after the list is complete, because it walks over the sessions and adjusts their
    // transport and local address.
    applyUSBLinkSwitch();
    reconcileSessionLinks();
    announceChange();
}

// Gathers many changes into one write: the first call queues a save, and further calls before it
// runs return at the flag.
void DisplaySenderService::scheduleSave() {
    if (saveScheduled_) return;
    saveScheduled_ = true;
    std::weak_ptr<DisplaySenderService> weak = weak_from_this();
    sessionHost_.mainQueue->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        // Cleared before saving, so a change made while the save runs can queue another one.
        self->saveScheduled_ = false;
        self->saveSessions();
    });
}

// Writes only when the list differs from the last one saved or loaded. A failed encoding leaves
// the stored list and the remembered bytes untouched.
void DisplaySenderService::saveSessions() {
    std::vector<PersistedSession> records;
    for (const auto& s : sessions.get()) records.push_back(PersistedSession::of(*s));
    auto bytes = encodePersistedSessions(records);
    if (!bytes) return;
    if (lastSavedSessionData_ && *lastSavedSessionData_ == *bytes) return;
    const bool sameMeaning = lastSavedSessionData_ && sessionListsEqual(*lastSavedSessionData_, *bytes);
    // The new bytes are remembered even when they mean the same as the old ones and are not
    // written; the next save can then stop at the plain byte comparison.
    lastSavedSessionData_ = *bytes;
    if (sameMeaning) return;
    defaults_->set(kSessionsDefaultsKey, DefaultsValue(*bytes));
    serviceLog().info("sessions: saved {} session(s)", records.size());
}

// Publishes the receivers, then brings each session with a selection up to date with its match.
// Sessions without a selection or without a match keep what they have.
void DisplaySenderService::receiversDidChange(std::vector<DiscoveredReceiver> receivers) {
    discoveredReceivers.set(receivers);
    for (const auto& r : receivers) migrateLegacyReceiverKeys(r.serviceName, r.receiverUUID, *defaults_);
    for (const auto& session : sessions.get()) {
        const auto selected = session->link.selectedReceiverID.get();
        if (selected.empty()) continue;
        auto match = std::find_if(receivers.begin(), receivers.end(),
                                  [&](const DiscoveredReceiver& r) { return r.matchesIdentifier(selected); });
        if (match == receivers.end()) continue;
        // Done for active sessions too: a selection made under another identifier is replaced by
        // the receiver's own id once its UUID is usable.
        if (canonicalReceiverUUID(match->receiverUUID) && selected != match->id())
            session->link.selectedReceiverID.set(match->id());
        // A session in use keeps its address; an idle one takes the id and the address for its
        // transport.
        if (isActive(*session)) continue;
        session->link.selectedReceiverID.set(match->id());
        applyDiscoveredAddress(*match, session);
    }
    announceChange();
}

// An override set in connectionInterfaces replaces the system's enumeration; without it the
// interfaces are read anew on each call.
std::vector<LocalLinkInterface> DisplaySenderService::freshInterfaces() {
    return connectionInterfaces ? (*connectionInterfaces)() : enumerateLocalLinkInterfaces(*defaults_, links_);
}

// Looks up an idle cable session's receiver and gives the session a matching cable path. Network
// links, and sessions connecting or already in use, are left alone.
void DisplaySenderService::selectMatchingReceiver(const SessionPtr& session) {
    const auto kind = session->link.transportKind.get();
    if (kind == TransportKind::networkLink || isActive(*session) ||
        session->link.statusState.kind == DisplaySenderStatusState::Case::connecting)
        return;
    const auto candidates = connectionReceivers ? (*connectionReceivers)() : discoveredReceivers.get();
    const auto selected = session->link.selectedReceiverID.get();
    const auto address = session->link.receiverIP.get();
    std::vector<DiscoveredReceiver> named;
    for (const auto& r : candidates) {
        // A stored selection decides by itself; the address is compared only when there is no
        // selection. With both empty nothing matches.
        if (!selected.empty() ? r.matchesIdentifier(selected)
                              : !address.empty() && (r.thunderboltIP == address || r.usbIP == address ||
                                                     r.preferredIP == address))
            named.push_back(r);
    }
    // Only a single match is acted on. If two receivers show the same address, neither is chosen
    // and the session stays as it was.
    if (named.size() != 1) return;
    auto interfaces = freshInterfaces();
    // The speeds are worked out before the list is moved away, and the list is published before
    // applyCablePath, which reads it.
    superSpeedUSBInterfaces = usbInterfaceSpeeds(interfaces, links_);
    localInterfaces.set(std::move(interfaces));
    applyCablePath(named.front(), session);
}

void DisplaySenderService::setReceiverAddress(const SessionPtr& session, const std::string& address) {
    session->link.receiverIP.set(address);
}

// The address depends on the session's transport, so the transport must be settled before this is
// called.
void DisplaySenderService::applyDiscoveredAddress(const DiscoveredReceiver& receiver, const SessionPtr& session) {
    setReceiverAddress(session, receiver.address(session->link.transportKind.get()));
    session->receiver.receiverSupportsHEVCDecodeHint = receiver.supportsHEVCDecode;
}

// Sets the transport, the local address and the receiver address together from one path; with no
// path none of them changes.
void DisplaySenderService::applyCablePath(const DiscoveredReceiver& receiver, const SessionPtr& session) {
    const auto& lm = *linkManager_;
    // The Thunderbolt lab switch beats both USB settings: with it on, USB is not tried first even
    // if preferred.
    const bool usbFirst = (lm.preferUSBSuperSpeedEnabled || lm.labUSB) && !lm.labThunderbolt;
    auto path = receiverCablePath(receiver, localInterfaces.get(), usbFirst, usbLinkAllowed());
    if (!path) return;
    if (path->transport == TransportKind::usbCable && preferences.preferUSBSuperSpeed.get()) {
        session->link.transportKind.set(TransportKind::usbCable);
        // Replaces earlier hysteresis history, so later proposals start from USB instead of from
        // the transport the session had before.
        transportSwitchHysteresis_.insert_or_assign(session->wiring.id,
                                                    TarnTransport::TransportSwitchHysteresis(TransportKind::usbCable, 1.0, 5.0));
    } else {
        session->link.transportKind.set(path->transport);
    }
    session->link.localInterfaceIP.set(path->local);
    setReceiverAddress(session, path->receiver);
}

// Picks an address of this kind in three steps: an unused link-local one, then an unused one, then
// the first even if taken. None comes back only when there is no interface of the kind. With one
// interface and two sessions, both get the same address.
std::optional<LocalLinkInterface> DisplaySenderService::freeLocalInterface(TransportKind kind) const {
    std::vector<LocalLinkInterface> candidates;
    for (const auto& e : localInterfaces.get())
        if (e.transportKind == kind) candidates.push_back(e);
    if (candidates.empty()) return std::nullopt;
    std::vector<std::string> used;
    // Every session of this kind counts here, including the one the caller is asking for.
    for (const auto& s : sessions.get())
        if (s->link.transportKind.get() == kind) used.push_back(s->link.localInterfaceIP.get());
    auto isFree = [&](const LocalLinkInterface& e) { return std::find(used.begin(), used.end(), e.ip) == used.end(); };
    for (const auto& e : candidates)
        if (e.ip.rfind("169.254.", 0) == 0 && isFree(e)) return e;
    for (const auto& e : candidates)
        if (isFree(e)) return e;
    return candidates.front();
}

// Fills in an address only where there is none; it stays empty if no interface of the session's
// kind exists.
void DisplaySenderService::ensureLocalInterface(const SessionPtr& session) {
    if (!session->link.localInterfaceIP.get().empty()) return;
    auto free = freeLocalInterface(session->link.transportKind.get());
    session->link.localInterfaceIP.set(free ? free->ip : std::string());
}

// For each session, checks that its local address still belongs to an interface here, picks
// another if not, and then lets rebalanceTransport decide on a change of transport.
void DisplaySenderService::reconcileSessionLinks() {
    const auto interfaces = localInterfaces.get();
    std::optional<std::vector<InterfaceAddressEntry>> table;  // read once, when a network link asks
    // A network link dials from any interface that reaches its receiver (a
    // Wi-Fi one, or one with a public address): while that address is up here,
    // it is the session's still.
    auto stillUpHere = [&](const std::string& ip) {
        if (!table) table = links_.addressTable ? links_.addressTable() : std::vector<InterfaceAddressEntry>{};
        return std::any_of(table->begin(), table->end(), [&](const InterfaceAddressEntry& e) {
            return e.up && !e.loopback && e.ipv4 == ip;
        });
    };
    for (const auto& s : sessions.get()) {
        const auto ip = s->link.localInterfaceIP.get();
        const auto kind = s->link.transportKind.get();
        // The address is found on an interface, so the session keeps it and only the transport may
        // follow the owner. It goes through the hysteresis, which may answer with another kind
        // than the one proposed.
        if (auto owner = transportKindOwningAddress(ip, kind, interfaces)) {
            s->link.transportKind.set(proposeTransport(*owner, s));
        } else {
            const bool held = std::any_of(interfaces.begin(), interfaces.end(), [&](const LocalLinkInterface& e) {
                return e.transportKind == kind && e.ip == ip;
            }) || (kind == TransportKind::networkLink && !ip.empty() && stillUpHere(ip));
            // No address, or one that is no longer up here: take a free one of the same kind, or
            // leave it empty when there is none.
            if (ip.empty() || !held) {
                auto free = freeLocalInterface(kind);
                s->link.localInterfaceIP.set(free ? free->ip : std::string());
            }
        }
        rebalanceTransport(s);
    }
}

// Returns the transport to use now, which need not be the one proposed. A session's entry is made
// on its first proposal and starts from the transport it has at that moment.
TransportKind DisplaySenderService::proposeTransport(TransportKind kind, const SessionPtr& session) {
    auto it = transportSwitchHysteresis_.find(session->wiring.id);
    if (it == transportSwitchHysteresis_.end())
        it = transportSwitchHysteresis_
                 .emplace(session->wiring.id, TarnTransport::TransportSwitchHysteresis(session->link.transportKind.get(), 1.0, 5.0))
                 .first;
    return it->second.propose(kind, transportSwitchNow());
}

// Moves a cable session between Thunderbolt and USB as the available links change. A network link
// is not moved, and at most one switch is made per call.
void DisplaySenderService::rebalanceTransport(const SessionPtr& session) {
    std::optional<USBLinkTransportMode> availability;
    std::vector<LocalLinkInterface> bridges;
    bool hasUSBEntry = false;
    for (const auto& e : localInterfaces.get()) {
        if (e.transportKind == TransportKind::thunderboltBridge) bridges.push_back(e);
        if (e.transportKind == TransportKind::usbCable) hasUSBEntry = true;
    }
    // Stays empty when the USB link is not allowed. An empty value equals neither mode, so the two
    // switches that depend on it cannot happen then.
    if (usbLinkAllowed()) availability = summarizeLinkAvailability(bridges, superSpeedUSBInterfaces).transportMode();
    const auto kind = session->link.transportKind.get();
    const bool preferUSB = preferences.preferUSBSuperSpeed.get();
    if (kind == TransportKind::networkLink) return;
    if (kind == TransportKind::thunderboltBridge) {
        // The availability is tested first, so the hysteresis hears a proposal only when USB is
        // there. The entry in usbFallbackSessions_ marks the session as moved here, which the way
        // back below requires.
        if (availability == USBLinkTransportMode::usbSuperSpeed &&
            proposeTransport(TransportKind::usbCable, session) == TransportKind::usbCable) {
            usbFallbackSessions_[session->wiring.id] = TransportKind::usbCable;
            switchTransport(session, TransportKind::usbCable);
        }
        return;
    }
    // USB is preferred but no USB interface is left while a bridge exists: the session moves at
    // once, without asking the hysteresis, as its present link has nothing to run on.
    if (preferUSB && !hasUSBEntry && !bridges.empty()) {
        usbFallbackSessions_[session->wiring.id] = TransportKind::usbCable;
        switchTransport(session, TransportKind::thunderboltBridge);
        return;
    }
    // The way back to Thunderbolt is open only to a session marked earlier and only while USB is
    // not preferred. A session on USB without the mark stays there. The mark is removed so that
    // the move happens once.
    if (usbFallbackSessions_.contains(session->wiring.id) && availability == USBLinkTransportMode::thunderboltBridge &&
        !preferUSB && proposeTransport(TransportKind::thunderboltBridge, session) == TransportKind::thunderboltBridge) {
        usbFallbackSessions_.erase(session->wiring.id);
        switchTransport(session, TransportKind::thunderboltBridge);
    }
}

// The transport is set first; the local address and then the receiver address are chosen to fit
// it. Without a selected receiver, or when discovery does not list it, the old receiver address
// remains.
void DisplaySenderService::switchTransport(const SessionPtr& session, TransportKind kind) {
    session->link.transportKind.set(kind);
    auto free = freeLocalInterface(kind);
    session->link.localInterfaceIP.set(free ? free->ip : std::string());
    const auto selected = session->link.selectedReceiverID.get();
    if (selected.empty()) return;
    for (const auto& r : discoveredReceivers.get()) {
        if (r.id() != selected) continue;
        setReceiverAddress(session, r.address(kind));
        return;
    }
}

// With the switch off, USB sessions go to the Thunderbolt bridge directly, bypassing the
// hysteresis. Reconciling afterwards checks their local addresses against the new kind, and the
// input modes are sent whichever way the switch stands.
void DisplaySenderService::applyUSBLinkSwitch() {
    if (!usbLinkSwitchOn(*defaults_, links_.labPreferUSB))
        for (const auto& s : sessions.get())
            if (s->link.transportKind.get() == TransportKind::usbCable)
                s->link.transportKind.set(TransportKind::thunderboltBridge);
    reconcileSessionLinks();
    sendInputControlModes();
}

bool DisplaySenderService::isAnySessionActive() const { return activeSessionCount() > 0; }

int64_t DisplaySenderService::activeSessionCount() const {
    // Kept in a variable so that begin and end come from the same list. A session both connected
    // and streaming counts once.
    const auto list = sessions.get();
    return std::count_if(list.begin(), list.end(), [](const SessionPtr& s) { return isActive(*s); });
}

// Streaming outranks connected, but both texts are given the count of active sessions. With three
// sessions, one streaming and one merely connected, the streaming form gets 2 of 3.
std::string DisplaySenderService::overallStatusText() const {
    auto& store = *sessionHost_.localization;
    const auto language = preferences.language.get();
    const auto total = static_cast<int64_t>(sessions.get().size());
    if (isAnySessionStreaming())
        return multiSessionSummaryText(SessionCountForm::streaming, language, activeSessionCount(), total, store);
    if (isAnySessionActive())
        return multiSessionSummaryText(SessionCountForm::connected, language, activeSessionCount(), total, store);
    return store.text("sender.status.ready", language);
}

std::string DisplaySenderService::sessionTitle(const SessionPtr& session) const {
    auto index = indexOf(session->wiring.id);
    // Titles count from 1: the session at index 0 gets "1". A session not in the list gets 0.
    return sessionHost_.localization->text("sender.session_title", preferences.language.get(),
                                           {{"index", std::to_string(index ? *index + 1 : 0)}});
}

bool DisplaySenderService::firstSessionIsReceiverMaster() const {
    const auto list = sessions.get();
    return !list.empty() && list.front()->pointer.inputControlRole.get() == InputControlRole::receiverMaster;
}

// With no sessions the answer is yes, unlike firstSessionIsReceiverMaster, which answers no for an
// empty list.
bool DisplaySenderService::firstSessionPlaysSoundOnIMac() const {
    const auto list = sessions.get();
    return list.empty() || list.front()->sound.playSoundOnIMac.get();
}

}  // namespace tarnwick
