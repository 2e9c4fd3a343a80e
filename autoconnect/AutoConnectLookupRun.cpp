// Attempts, lookup runs and their evaluation, the dial and its no-stream watchdog.

#include <algorithm>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "autoconnect/AutoConnect.hpp"
#include "discovery/CableReceiverDiscovery.hpp"
#include "discovery/ReceiverIdentity.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {

namespace {

// How long connect() lets a dial run before noStreamWatchdogFired() checks for a stream.
constexpr double kNoStreamSeconds = 8;
// Seconds without direct Thunderbolt dials after two of them in a row brought no stream; a lookup
// can still dial Thunderbolt through Bonjour meanwhile.
constexpr double kDirectDialPause = 30;

std::string peerLogText(const AutoConnectLookup::Peer& p) {
    std::string text = fmt::format("{}@{}#if{}", p.serviceName, p.address, p.interfaceIndex);
    if (p.computerName) text += " (" + *p.computerName + ")";
    return text;
}

// Interfaces come out in ascending index order, and one without an address still shows, as in "[4:
// [], 7: [a, b]]", so the log tells a missing interface from one still waiting for its address.
std::string addressMapText(const AutoConnectLookup::AddressMap& map) {
    std::vector<std::string> parts;
    for (const auto& [index, list] : map) parts.push_back(fmt::format("{}: [{}]", index, fmt::join(list, ", ")));
    return "[" + fmt::format("{}", fmt::join(parts, ", ")) + "]";
}

}  // namespace

// Without a monitor the map is empty. The link state is not checked here; evaluateLookup() drops
// these addresses itself when Thunderbolt is not up.
AutoConnectLookup::AddressMap AutoConnect::bridgeAddressesByIndex() const {
    return parts_.monitor ? parts_.monitor->bridgeAddresses() : AutoConnectLookup::AddressMap{};
}

// The one place where USB permission filters addresses: with USB off the map is empty, so
// discovery, target choice and standby see no USB interface. An injected snapshot wins over the
// monitor.
AutoConnectLookup::AddressMap AutoConnect::currentUSBAddresses() const {
    if (!usbAllowed()) return {};
    if (parts_.addressSnapshot) return parts_.addressSnapshot();
    return parts_.monitor ? parts_.monitor->usbAddresses() : AutoConnectLookup::AddressMap{};
}

// Interfaces with an empty address list count too, so discovery can already browse a link that is
// still waiting for its address. The set removes an index that appears in both maps.
std::set<uint32_t> AutoConnect::cableInterfaceIndices() const {
    std::set<uint32_t> indices;
    for (const auto& [index, list] : bridgeAddressesByIndex()) indices.insert(index);
    for (const auto& [index, list] : currentUSBAddresses()) indices.insert(index);
    return indices;
}

// Takes a snapshot of the session and the three saved dictionaries. A running lookup keeps these
// values, so a later change in the session or the defaults shows only in the next makeLookup(). A
// dictionary that is not stored becomes an empty record.
AutoConnectLookup::Lookup AutoConnect::makeLookup(const AutoConnectSession& session) const {
    AutoConnectLookup::Lookup l;
    l.receiver = session.receiverIP();
    l.local = session.localInterfaceIP();
    l.transport = session.transportKind();
    l.selectedReceiverID = session.selectedReceiverID();
    l.identity = session.identityPinKey();
    auto& d = *parts_.defaults;
    l.saved = loadIdentityDictionary(d, kAutoConnectCablePairKey).value_or(AutoConnectLookup::Record{});
    l.pins = loadIdentityDictionary(d, kReceiverIdentityPinsKey).value_or(AutoConnectLookup::Record{});
    l.savedThunderbolt = loadIdentityDictionary(d, kAutoConnectThunderboltPairKey).value_or(AutoConnectLookup::Record{});
    return l;
}

void AutoConnect::endLookupSideEffects() {
    // While a lookup is pending its flags must survive: evaluateLookup() reads
    // userRequestedLookup_ again on each peer update and at the deadline.
    if (lookup_) return;
    userRequestedLookup_ = false;
    manualUSBLookup_ = false;
}

// One connection attempt. The early exits come first, then two shortcuts that dial a known target
// without a lookup, and last a lookup that evaluateLookup() judges at once, on each peer update
// and at its deadline. Each exit runs endLookupSideEffects(), so a click's flags do not leak into
// a later automatic attempt.
void AutoConnect::attempt() {
    auto session = parts_.service.firstSession();
    if (!session) {
        std::vector<AutoConnectPolicy::Action> actions;
        // Only an attempt the policy counts as active is booked as a failure; otherwise the action
        // list stays empty. The flag is cleared before recordFailure(), here and in the same
        // blocks below.
        if (policy_.active) {
            policy_.active = false;
            actions = policy_.recordFailure();
        }
        perform(actions, "no session to connect");
        return endLookupSideEffects();
    }
    if (session->watchHoldsReconnect()) {
        // As the person's stop: not active, user-stopped, a pending retry cancelled.
        perform(apply(AutoConnectPolicy::EventKind::sessionEnded, true), "watch reconnect inhibited");
        return endLookupSideEffects();
    }
    if (session->isConnected() || session->isStreaming()) {
        logThrottled(fmt::format("attempt() returned: the session is already up (connected {}, streaming {})",
                                 session->isConnected(), session->isStreaming()));
        perform(apply(AutoConnectPolicy::EventKind::sessionUp), "session already up");
        return endLookupSideEffects();
    }
    if (pairingBlock()) {
        // Indexed by the numeric value of the block's kind, so the entries must keep the order of
        // that enum, and a new kind needs its own entry here.
        static const char* keys[] = {"sender.pairing.blocked.pair_with", "sender.pairing.blocked.mismatch",
                                     "sender.pairing.blocked.unknown_mac", "sender.pairing.blocked.failed",
                                     "sender.pairing.blocked.keychain"};
        log(std::string("pairing needs the user (") + keys[static_cast<int>(pairingBlock()->kind)] + "); not connecting");
        return endLookupSideEffects();
    }
    if (heldForIMacUpdate()) {
        perform(apply(AutoConnectPolicy::EventKind::pause), "Tarnwick Display on the iMac is updating; not connecting");
        return endLookupSideEffects();
    }
    if (parts_.service.automationBusy()) {
        log("a tarnwick:// retry loop is driving this session; standing by");
        std::vector<AutoConnectPolicy::Action> actions;
        if (policy_.active) {
            policy_.active = false;
            actions = policy_.recordFailure();
        }
        perform(actions, "automation busy");
        return endLookupSideEffects();
    }
    if (bridgeProbeTarget_) {
        // Copied and reset before the dial, which makes the target good for one attempt; the next
        // attempt goes through the normal lookup again.
        const auto target = *bridgeProbeTarget_;
        bridgeProbeTarget_.reset();
        stopLookup(false, userRequestedLookup_);
        connect(target, session, std::nullopt);
        return endLookupSideEffects();
    }
    // The failover target is used only while its local address is still present on a USB
    // interface. If the address has gone, the attempt falls through to a full lookup.
    if (failoverTarget_ && usbAllowed()) {
        for (const auto& [index, list] : currentUSBAddresses()) {
            if (std::find(list.begin(), list.end(), failoverTarget_->local) == list.end()) continue;
            // The copy is needed because stopLookup(false, ...) resets failoverTarget_ before
            // connect() uses the target.
            const auto target = *failoverTarget_;
            stopLookup(false, userRequestedLookup_);
            connect(target, session, std::nullopt);
            return endLookupSideEffects();
        }
    }
    // Clears peers, targets and discovery of an earlier run but keeps the person's request, which
    // decides below whether the lookup is admitted and whether the pairing check applies.
    stopLookup(false, userRequestedLookup_);
    lookup_ = makeLookup(*session);
    lookupSessionID_ = session->id();
    // Thunderbolt gets the longer window. The same value limits how long a USB target waits for a
    // Thunderbolt answer in evaluateLookup().
    lookupWindow_ = cableState().thunderboltUp() ? 8.0 : 3.0;
    const double window = lookupWindow_;
    // The deadline passes the window as the elapsed time, for example 8, so the "elapsed <
    // lookupWindow_" test fails and the lookup must end. The other evaluations pass 0.
    arm(lookupDeadline_, window, [window](AutoConnect& self) { self.evaluateLookup(window); });
    if (!parts_.injectedAttempt) startCableDiscovery();
    // Judged at once, because a direct Thunderbolt dial or a USB probe may be possible before
    // Bonjour has answered.
    evaluateLookup(0);
    endLookupSideEffects();
}

void AutoConnect::startCableDiscovery() {
    if (!parts_.cableDiscovery) return;
    std::weak_ptr<AutoConnect> weak = weak_from_this();
    // The callback holds a weak pointer, so discovery does not keep this object alive and a late
    // answer after its end does nothing. It is set before start() so that no early answer is
    // missed.
    parts_.cableDiscovery->onChange = [weak](const std::vector<AutoConnectLookup::Peer>& peers) {
        if (auto self = weak.lock()) self->cablePeersFound(peers);
    };
    auto indices = cableInterfaceIndices();
    parts_.cableDiscovery->start(std::vector<uint32_t>(indices.begin(), indices.end()));
    // Moved only after start() has been given its own vector of the indices; discoveryIndices_
    // then records which interfaces are being browsed.
    discoveryIndices_ = std::move(indices);
    discoveryActive_ = true;
}

void AutoConnect::cablePeersFound(const std::vector<AutoConnectLookup::Peer>& peers) {
    if (!checkMainQueue("cablePeersFound")) return;
    // The new list replaces the old one as a whole, so a peer that is no longer reported
    // disappears.
    lookupPeers_ = peers;
    // Has to come before the evaluation: that can choose a cable and stop discovery, which empties
    // lookupPeers_.
    rememberThunderboltPair();
    evaluateLookup(0);
}

void AutoConnect::disconnect() {
    // The lookup and the watchdog end before the teardown, so neither can dial or report a missing
    // stream for a connection that was closed on purpose.
    stopLookup(false, false);
    cancel(attemptWatchdog_);
    linkRecovery_.attempt = LinkRecovery::None{};
    auto session = parts_.service.firstSession();
    if (session && (session->isConnected() || session->isStreaming())) session->teardown();
}

void AutoConnect::scheduleRetry(double seconds) {
    arm(retryWork_, seconds, [](AutoConnect& self) { self.retryTimerFired(); });
}

void AutoConnect::retryTimerFired() { perform(apply(AutoConnectPolicy::EventKind::retryDue), "retry"); }

void AutoConnect::receiverNotListening() {
    // Stops the watchdog first; otherwise the same dial could be reported twice, as refused now
    // and as streamless later.
    cancel(attemptWatchdog_);
    if (std::holds_alternative<LinkRecovery::Connecting>(linkRecovery_.attempt)) linkRecovery_.attempt = LinkRecovery::None{};
    perform(apply(AutoConnectPolicy::EventKind::refused), "the iMac app isn't listening yet");
}

// With keepDiscovery only the lookup itself ends, while browsing, peers and the standby data stay
// for the running stream. Without it stream target, failover target and warm standby go too, so a
// caller that still needs one of them must copy it first. keepUserRequest spares the two flags set
// by a click.
void AutoConnect::stopLookup(bool keepDiscovery, bool keepUserRequest) {
    cancel(lookupDeadline_);
    lookup_.reset();
    lookupSessionID_.clear();
    if (!keepUserRequest) {
        userRequestedLookup_ = false;
        manualUSBLookup_ = false;
    }
    if (keepDiscovery) return;
    if (parts_.cableDiscovery) parts_.cableDiscovery->stop();
    discoveryActive_ = false;
    discoveryIndices_.clear();
    lookupPeers_.clear();
    standbyLookup_.reset();
    streamTarget_.reset();
    failoverTarget_.reset();
    reconnect_.dropWarmStandby();
}

// Ends in one of four ways: dial a target, keep waiting, give up at the deadline, or cancel
// because the conditions no longer hold. The elapsed time is 0 for the first look and for peer
// updates, and the full window for the deadline.
void AutoConnect::evaluateLookup(double elapsed) {
    // Discovery may go on after the dial; its answers then only update the USB standby.
    if (!lookup_) return refreshWarmStandby();
    auto session = parts_.service.firstSession();
    // Compared by ID, since the first session may have been replaced while the lookup was waiting.
    const bool sessionAlive = session && session->id() == lookupSessionID_;
    if (!sessionAlive) return cancelLookup(nullptr, true);
    // A person's click is admitted even when the policy blocks preparation or the cable counts as
    // down. The checks on the session and on automation below apply to both kinds.
    const bool admitted = userRequestedLookup_ || (preparing() && cableUp());
    if (!admitted || session->isConnected() || session->isStreaming() || session->watchOnIMacActive() ||
        parts_.service.automationBusy())
        return cancelLookup(session, false);

    const bool tbUp = cableState().thunderboltUp();
    // A bridge that is not up contributes no addresses, even if the monitor still lists some.
    const auto bridge = tbUp ? bridgeAddressesByIndex() : AutoConnectLookup::AddressMap{};
    const auto usb = currentUSBAddresses();
    std::set<uint32_t> usbIndices;
    for (const auto& [index, list] : usb) usbIndices.insert(index);
    const bool preferUSB =
        thunderboltHealth() == ThunderboltHealth::State::adapterNotResponding || parts_.service.prefersUSB();
    const bool directAllowed = parts_.directThunderboltDial && tbUp && !preferUSB &&
                               parts_.wallClock() >= directDialPausedUntil_;
    auto target = lookup_->chooseTarget(lookupPeers_, bridge, usb, usbIndices, preferUSB, elapsed);
    bool dialAtOnce = false;
    // The direct dial may replace a USB target or fill in for none, but a Thunderbolt target from
    // chooseTarget() stays as it is.
    if (directAllowed && !(target && target->transport == TransportKind::thunderboltBridge)) {
        if (auto direct = lookup_->directThunderboltTarget(lookupPeers_, bridge, usb)) {
            target = direct;
            dialAtOnce = true;
        }
    }
    // Holds back a USB target while Thunderbolt could still answer. With a window of 8 and an
    // address on a bridge interface, an evaluation at 0 returns here, and the deadline at 8 dials
    // USB because 8 > 8 is false. With Thunderbolt down the bridge map is empty and USB is dialled
    // at once.
    if (target && !dialAtOnce && target->transport == TransportKind::usbCable) {
        const double wait = preferUSB ? 3.0 : lookupWindow_;
        if (wait > elapsed)
            for (const auto& [index, list] : bridge)
                if (!usbIndices.count(index) && !list.empty()) return;  // a Thunderbolt answer may still come
    }
    if (target) return cableChosen(*target, session, std::nullopt);
    if (tryDirectUSBDial(session)) return;
    // No target yet, but the deadline is still armed, so the lookup stays open for further peers.
    if (elapsed < lookupWindow_) return;
    log(fmt::format("lookup at {} s: {} peer(s) {}; bridge {}; usb {}; usb indices [{}]; preferUSB {}; saved {}",
                    static_cast<int64_t>(elapsed), lookupPeers_.size(),
                    [&] {
                        std::vector<std::string> texts;
                        for (const auto& p : lookupPeers_) texts.push_back(peerLogText(p));
                        return fmt::format("{}", fmt::join(texts, ", "));
                    }(),
                    addressMapText(bridge), addressMapText(usb), fmt::join(usbIndices, ", "), preferUSB,
                    lookup_->summary()));
    giveUpLookup(elapsed);
}

// End of a lookup that found nothing by its deadline. Unlike cancelLookup(), it books a failure if
// the policy was active and performs the resulting actions.
void AutoConnect::giveUpLookup(double) {
    stopLookup(false, false);
    log("no receiver known on the cable yet; connect once by hand");
    linkRecovery_.attempt = LinkRecovery::None{};
    std::vector<AutoConnectPolicy::Action> actions;
    if (policy_.active) {
        policy_.active = false;
        actions = policy_.recordFailure();
    }
    perform(actions, "no cable receiver known");
}

// Ends a lookup whose conditions no longer hold. All reasons that apply are gathered for one log
// line. The policy becomes inactive without a recorded failure, and no actions are performed.
void AutoConnect::cancelLookup(const std::shared_ptr<AutoConnectSession>& session, bool sessionGone) {
    std::vector<std::string> reasons;
    if (sessionGone) reasons.emplace_back("the lookup's session is gone");
    if (!preparing()) {
        std::string blockers;
        for (const auto& b : policy_.blockers()) blockers += (blockers.empty() ? "" : ", ") + b;
        reasons.push_back("preparation not allowed (" + blockers + ")");
    }
    if (!cableUp()) reasons.emplace_back("the cable is down");
    if (!sessionGone && session) {
        if (session->isConnected()) reasons.emplace_back("the session is connected");
        if (session->isStreaming()) reasons.emplace_back("the session is streaming");
        if (session->watchOnIMacActive()) reasons.emplace_back("a paused watch on the iMac holds the connection");
    }
    if (parts_.service.automationBusy()) reasons.emplace_back("a tarnwick:// retry loop drives the session");
    const std::string joined = fmt::format("{}", fmt::join(reasons, ", "));
    stopLookup(false, false);
    if (std::holds_alternative<LinkRecovery::Discovering>(linkRecovery_.attempt)) {
        linkRecovery_.attempt = LinkRecovery::None{};
        log("lookup cancelled without a connect during the recovery (" + joined + "); the recovery's attempt ended");
    } else {
        log("lookup cancelled without a connect (" + joined + ")");
    }
    policy_.active = false;
}

bool AutoConnect::tryDirectUSBDial(const std::shared_ptr<AutoConnectSession>& session) {
    if (!usbAllowed() || !lookup_) return false;
    std::vector<AutoConnectLookup::USBInterface> interfaces;
    // Each listed interface is passed as active, even if its address list is empty.
    for (const auto& [index, list] : currentUSBAddresses()) interfaces.push_back({index, true, list});
    // Uses the configured addresses without service name or identity, so connect() identifies this
    // receiver by its address.
    AutoConnectLookup::Target configured{lookup_->receiver, lookup_->local, lookup_->transport, std::nullopt,
                                         std::nullopt, false};
    std::optional<AutoConnectLookup::Target> found;
    // The callback only stores the target. The code below relies on it having run whenever the
    // probe returns true, because it reads *found.
    if (!AutoConnectLookup::probeUSBDirectly(configured, interfaces, cableState().thunderboltUp(), lookupPeers_,
                                             [&](const AutoConnectLookup::Target& t) { found = t; }))
        return false;
    cableChosen(*found, session, "USB address ready; probing the configured Display directly");
    return true;
}

void AutoConnect::cableChosen(const AutoConnectLookup::Target& target,
                              const std::shared_ptr<AutoConnectSession>& session,
                              const std::optional<std::string>& message) {
    // stopLookup() resets lookup_, so a copy is taken to become standbyLookup_, from which
    // refreshWarmStandby() works out a USB standby.
    auto copy = lookup_;
    // Discovery goes on only where USB is allowed, to find a standby. The user request is kept
    // until connect() has read it. The standby lookup and stream target are set after this call,
    // which clears both when discovery stops.
    stopLookup(usbAllowed() && !parts_.injectedAttempt, true);
    standbyLookup_ = copy;
    streamTarget_ = target;
    log("cable chosen: " + toString(target.transport));
    refreshWarmStandby();
    connect(target, session, message);
    // The dial ends the person's lookup, and with it the USB cable it allowed.
    userRequestedLookup_ = false;
    manualUSBLookup_ = false;
}

// The common end of all dial paths. It points the session at the target, updates the saved pairs,
// lets the pairing check stop an automatic dial, then connects and arms the watchdog.
void AutoConnect::connect(const AutoConnectLookup::Target& target, const std::shared_ptr<AutoConnectSession>& session,
                          const std::optional<std::string>& message) {
    // Checked again here because the shortcuts in attempt() and a changed setting can bring a USB
    // target this far. The session is left untouched.
    if (target.transport == TransportKind::usbCable && !usbAllowed()) {
        logThrottled(fmt::format(
            "connect(to:) returned: the route is the USB cable and USB is off (setting {}, link choice {})",
            parts_.usbEnabled() ? "on" : "off",
            parts_.service.prefersThunderboltOnly() ? "excludes USB" : "allows USB"));
        if (std::holds_alternative<LinkRecovery::Discovering>(linkRecovery_.attempt))
            linkRecovery_.attempt = LinkRecovery::None{};
        apply(AutoConnectPolicy::EventKind::attemptDropped);
        return;
    }
    streamTarget_ = target;
    // A target without an identity is known to the recovery by its address.
    const std::string identity = target.identity.value_or(target.receiver);
    const auto found = linkRecovery_.peerDiscovered(identity, target.receiver);
    if (!found.empty())
        if (const auto* c = std::get_if<LinkRecovery::Connect>(&found.front());
            c && c->peer.identity == identity && c->peer.address == target.receiver)
            log("the recovery found the receiver at " + target.receiver + " again");
    // Must come before the log line and the pairing check, which both work with the session as it
    // is now set.
    session->pointAt(target);
    auto& defaults = *parts_.defaults;
    // Only a target with a service name, chosen without a message, updates the cable pair. A probe
    // with a message, a fallback to saved addresses and a direct dial leave that record alone.
    if (message) {
        log(*message);
    } else if (target.serviceName) {
        // Stored as name, bar, address; rememberStreamTarget() later takes the first part back as
        // the service name.
        session->setSelectedReceiverID(*target.serviceName + "|" + target.receiver);
        auto record = loadIdentityDictionary(defaults, kAutoConnectCablePairKey).value_or(AutoConnectLookup::Record{});
        // Merged into the stored record so that other keys, such as wakeOnConnect, are kept.
        storeIdentityDictionary(defaults, kAutoConnectCablePairKey, target.mergedRecord(record));
        log("Bonjour found the saved Display at " + target.receiver + " from " + target.local);
    } else if (!target.direct) {
        log(fmt::format("Bonjour did not find the saved Display within {} s; using the saved cable addresses",
                        static_cast<int64_t>(lookupWindow_)));
    } else {
        log("dialling the saved Thunderbolt Display at " + target.receiver + " from " + target.local +
            " at once (no Bonjour wait)");
        // Counted at the dial, not at its failure; the watchdog sets the count back to 0 if the
        // stream runs. Two direct dials without a stream in between go 1, 2: the second still goes
        // out, the count restarts at 0 and evaluateLookup() skips direct dials for 30 seconds.
        if (++directDialMisses_ >= 2) {
            directDialMisses_ = 0;
            directDialPausedUntil_ = parts_.wallClock() + kDirectDialPause;
        }
    }
    // Applies to each Thunderbolt dial, whichever branch above it took, and feeds savedThunderbolt
    // in later lookups.
    if (target.transport == TransportKind::thunderboltBridge) {
        auto record =
            loadIdentityDictionary(defaults, kAutoConnectThunderboltPairKey).value_or(AutoConnectLookup::Record{});
        storeIdentityDictionary(defaults, kAutoConnectThunderboltPairKey, target.mergedRecord(record));
    }
    log("connecting to " + session->receiverIP() + " from " + session->localInterfaceIP() + " (" +
        session->captureSourceName() + ", " + session->capturePresetName() + ")");
    // Only automatic dials can be stopped here; a click goes on to the session. A block is
    // published before connecting, so no watchdog is armed for it.
    if (!userRequestedLookup_)
        if (auto block = session->autoConnectPairingCheck(dialReason(target)))
            return session->publishPairingBlock(*block);
    // An injected attempt replaces both the real connection and the watchdog.
    if (parts_.injectedAttempt) return parts_.injectedAttempt(target);
    // The argument is true for an automatic dial and false for one the person asked for.
    session->connect(!userRequestedLookup_);
    const std::string sessionID = session->id();
    // Captures the ID and the target by value, since both locals are gone when the timer fires.
    arm(attemptWatchdog_, kNoStreamSeconds,
        [sessionID, target](AutoConnect& self) { self.noStreamWatchdogFired(sessionID, target); });
}

void AutoConnect::noStreamWatchdogFired(const std::string& sessionID, const AutoConnectLookup::Target& target) {
    auto session = parts_.service.firstSession();
    // A timer armed for an earlier session must not report a failure against the present one.
    if (!session || session->id() != sessionID) return;
    if (session->isStreaming()) {
        if (target.direct) directDialMisses_ = 0;
        return;
    }
    // A dial that waits for the person's pairing decision is not counted as one without a stream.
    if (pairingBlock()) return;
    if (std::holds_alternative<LinkRecovery::Connecting>(linkRecovery_.attempt)) linkRecovery_.attempt = LinkRecovery::None{};
    perform(apply(AutoConnectPolicy::EventKind::noStream),
            fmt::format("no stream after {} s", static_cast<int64_t>(kNoStreamSeconds)));
}

// False without a saved pair or key; only "1", as rememberCablePair() writes it, counts as yes.
bool AutoConnect::savedPairWakesOnConnect() const {
    auto record = loadIdentityDictionary(*parts_.defaults, kAutoConnectCablePairKey);
    if (!record) return false;
    auto it = record->find("wakeOnConnect");
    return it != record->end() && it->second == "1";
}

// The Bonjour name of the session's receiver: the discovered receiver the
// person selected (by its UUID or name with its address), else the one
// reached at the session's address, else the selection's own name part when
// it is not a UUID.
std::string AutoConnect::cablePairServiceName(const AutoConnectSession& session) const {
    const auto receivers = parts_.service.discoveredReceivers();
    const std::string selected = session.selectedReceiverID();
    // The whole list is searched by ID before any address is compared, so the person's selection
    // wins over another receiver at the same address.
    for (const auto& r : receivers)
        if (r.id() == selected) return r.serviceName;
    const std::string address = session.receiverIP();
    // The empty check keeps a session without an address from matching a receiver whose own
    // address is blank.
    for (const auto& r : receivers)
        if (!address.empty() && (r.thunderboltIP == address || r.preferredIP == address)) return r.serviceName;
    return parseIdentifier(selected).value_or(std::string());
}

// Saves the pair only when the session's local address is on the bridge and a receiver is set, so
// a USB connection does not overwrite it. The record is built anew, not merged, so keys not
// written here are dropped.
void AutoConnect::rememberCablePair() {
    auto session = parts_.service.firstSession();
    if (!session) return;
    const auto bridgeIPs = cableState().bridgeIPs;
    const std::string local = session->localInterfaceIP();
    if (std::find(bridgeIPs.begin(), bridgeIPs.end(), local) == bridgeIPs.end() || session->receiverIP().empty())
        return;
    AutoConnectLookup::Record record{{"receiver", session->receiverIP()},
                                     {"local", local},
                                     {"transport", toString(session->transportKind())},
                                     {"wakeOnConnect", session->wakeOnConnect() ? "1" : "0"}};
    if (const auto name = cablePairServiceName(*session); !name.empty()) record["service"] = serviceKey(name);
    // The pin is preferred as identity and the service key stands in for it. With neither, the
    // record has no identity.
    if (auto pin = session->identityPinKey()) record["identity"] = *pin;
    else if (record.count("service")) record["identity"] = record["service"];
    storeIdentityDictionary(*parts_.defaults, kAutoConnectCablePairKey, record);
}

// Runs on each peer update, even with no lookup open, and builds a fresh Lookup from the present
// session. When thunderboltPairRecord() returns nothing, the stored pair stays as it is.
void AutoConnect::rememberThunderboltPair() {
    auto session = parts_.service.firstSession();
    if (!session) return;
    auto& defaults = *parts_.defaults;
    const auto current =
        loadIdentityDictionary(defaults, kAutoConnectThunderboltPairKey).value_or(AutoConnectLookup::Record{});
    const auto usb = currentUSBAddresses();
    std::set<uint32_t> usbIndices;
    for (const auto& [index, list] : usb) usbIndices.insert(index);
    auto updated = makeLookup(*session).thunderboltPairRecord(lookupPeers_, bridgeAddressesByIndex(), usb, usbIndices,
                                                              current);
    if (!updated) return;
    storeIdentityDictionary(defaults, kAutoConnectThunderboltPairKey, *updated);
    log("remembered the Thunderbolt pair " + (*updated)["receiver"] + " from " + (*updated)["local"] +
        " for the next start");
}

// Rebuilds the stream target and standby lookup from the watched session, so that a stream which
// did not come from cableChosen() can have a USB standby too.
void AutoConnect::rememberStreamTarget() {
    if (!policy_.enabled || !usbAllowed() || !watchedSession_) return;
    const auto& s = *watchedSession_;
    std::optional<std::string> serviceName;
    const std::string first = selectionFirstPart(s.selectedReceiverID());
    if (!first.empty()) serviceName = first;
    streamTarget_ = AutoConnectLookup::Target{s.receiverIP(), s.localInterfaceIP(), s.transportKind(), serviceName,
                                              s.identityPinKey(), false};
    standbyLookup_ = makeLookup(s);
    // Without an identity pin the reconnect logic is not told about this stream.
    if (auto identity = s.identityPinKey())
        reconnect_.noteStreaming(*identity, s.localInterfaceIP(), s.receiverIP(), s.transportKind());
    // Only a Thunderbolt stream starts browsing here, and only if discovery is not already
    // running.
    if (!discoveryActive_ && !parts_.injectedAttempt && s.transportKind() == TransportKind::thunderboltBridge)
        startCableDiscovery();
    refreshWarmStandby();
}

// Offers a standby only with a stream target, a standby lookup and USB allowed; if one is missing,
// an earlier offer is withdrawn.
void AutoConnect::refreshWarmStandby() {
    if (!streamTarget_ || !standbyLookup_ || !usbAllowed()) return reconnect_.dropWarmStandby();
    reconnect_.offerWarmStandby(*streamTarget_,
                                standbyLookup_->usbStandbyTarget(*streamTarget_, lookupPeers_, currentUSBAddresses()));
}

void AutoConnect::userRequestedLookup() {
    if (!checkMainQueue("userRequestedLookup")) return;
    if (parts_.testHost && !parts_.injectedAttempt) {
        log("a test copy of the app never auto-connects: the click starts nothing");
        return;
    }
    // The person's click is the answer to a pairing problem too.
    if (pairingBlock() || (watchedSession_ && watchedSession_->hasPairingBlock())) {
        actedOnPairing(false);
        if (watchedSession_ && watchedSession_->hasPairingBlock()) watchedSession_->clearPairingBlock();
    }
    // A fresh start: whatever was pending or running goes. A link change
    // still in its debounce stays: without it the link would never be told.
    stopLookup(false, false);
    cancel(attemptWatchdog_);
    cancel(retryWork_);
    cancel(stableWork_);
    failoverTarget_.reset();
    bridgeProbeInFlight_ = false;
    ++bridgeProbeGeneration_;
    bridgeProbeTarget_.reset();
    linkRecovery_.attempt = LinkRecovery::None{};
    linkRecovery_.retryPending = false;
    linkRecovery_.latestPeer.reset();
    linkRecovery_.interruption.reset();
    // Both flags are set after stopLookup(false, false), which clears them, and before perform(),
    // so that a lookup started from there finds them. USB is opened by hand only when Thunderbolt
    // health is not ok.
    manualUSBLookup_ = currentThunderboltHealth() != ThunderboltHealth::State::ok;
    userRequestedLookup_ = true;
    perform(apply(AutoConnectPolicy::EventKind::connectNow), "user requested a fresh cable lookup");
}

// Gives the pairing check a number for why this dial happens. Wake and address change have fixed
// values, whereas a cable interruption or bridge reset gives 7 only while a recovery attempt is
// open, else 0.
int AutoConnect::dialReason(const AutoConnectLookup::Target& target) const {
    if (target.transport == TransportKind::usbCable && failoverTarget_) return 11;
    using Interruption = LinkRecovery::Interruption;
    // The default only gives the switch a value to work on; the cable case then tests the optional
    // itself, so no interruption yields 0.
    switch (linkRecovery_.interruption.value_or(Interruption::cable)) {
        case Interruption::wake: return 6;
        case Interruption::addressChange: return 9;
        case Interruption::cable:
        case Interruption::bridgeReset:
            if (!linkRecovery_.interruption) return 0;
            return std::holds_alternative<LinkRecovery::None>(linkRecovery_.attempt) ? 0 : 7;
    }
    return 0;
}

}  // namespace tarnwick
