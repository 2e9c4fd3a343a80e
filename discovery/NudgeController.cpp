/*
 * Decides once a second whether to ask an iMac for a nap because the adapter is in and the
 * Thunderbolt link is missing or its bridge is down. decide() reads the registry, steps the
 * detector, may hold the ask back, and gives the ports to sendNapRequest for the browsed
 * endpoints. The payload is built only when a connection is ready, after the state has been
 * checked again, and handleAnswer turns the reply into the busy and replug flags. The browse table
 * also serves the Mac-state messages and Update Now. Callbacks hold the controller weakly, and
 * those of a nap request check its identifier before they act.
 */
#include "discovery/NudgeController.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "discovery/DiscoveredReceiver.hpp"
#include "discovery/PersonIdle.hpp"
#include "discovery/TxtRecord.hpp"
#include "platform/Environment.hpp"
#include "platform/Locked.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Random.hpp"

namespace tarnwick {

namespace {

// One value for the whole process, shared by all controllers, which is why lastNapRequestAt can be
// static.
Locked<std::optional<double>>& lastNapRequestStore() {
    static Locked<std::optional<double>> value;
    return value;
}

std::string newRequestID() { return toHex(randomBytes(16)); }

uint64_t wallClockMilliseconds() { return static_cast<uint64_t>(std::floor(wallClockSeconds() * 1000.0)); }

// The tables for endpoints, pending asks and told states share this key, and decide() looks it up
// among the credentials. Two endpoints with the same short host name therefore share one entry.
std::string endpointKey(const NudgeEndpoint& endpoint) { return "service:" + shortHostName(endpoint.name); }

}  // namespace

// True when the adapter has been in with the bridge inactive for 320 s, then at most once every 60
// s. If the trouble starts at 100 s, the first ask comes at 420 s and the next at 480 s. An active
// bridge or a missing adapter starts the count afresh.
bool CableRepairAsks::shouldAsk(bool adapterInThunderboltMode, bool bridgeActive, double now) {
    if (!adapterInThunderboltMode || bridgeActive) {
        inactiveSince.reset();
        lastAsk.reset();
        return false;
    }
    if (!inactiveSince) inactiveSince = now;
    if (now - *inactiveSince >= 320 && (!lastAsk || now - *lastAsk >= 60)) {
        lastAsk = now;
        return true;
    }
    return false;
}

NudgeController::Configuration NudgeController::defaultConfiguration(std::shared_ptr<NudgeKeyStore> store,
                                                                     std::shared_ptr<NudgeNetwork> network) {
    Configuration c;
    c.store = std::move(store);
    c.enabled = nudgeEnabledByEnvironment();
    c.registryReader = [] { return NudgeRegistry::read("/"); };
    c.clock = Clock::on(MainQueue::get());
    c.network = std::move(network);
    c.recoveryProbe = [] { return NudgeHold::Probe{}; };
    c.usbStreamingProbe = [] { return false; };
    c.personIdle = systemPersonIdle();
    c.observeWake = logindWakeObserver(MainQueue::get());
    // Under a test host there is neither a timer nor a network, so nothing runs or is sent by
    // itself.
    if (isRunningUnderTestHost()) {
        c.stepTimer = false;
        c.network = nullptr;
    }
    return c;
}

std::shared_ptr<NudgeController> NudgeController::make(Configuration configuration) {
    return std::shared_ptr<NudgeController>(new NudgeController(std::move(configuration)));
}

// Fills in missing probes, because decide() calls them without a check. The registry reader may
// stay empty; readRegistry then reports no registry.
NudgeController::NudgeController(Configuration configuration) : config_(std::move(configuration)) {
    if (!config_.recoveryProbe) config_.recoveryProbe = [] { return NudgeHold::Probe{}; };
    if (!config_.usbStreamingProbe) config_.usbStreamingProbe = [] { return false; };
    if (!config_.personIdle) config_.personIdle = [] { return std::optional<double>(); };
}

void NudgeController::followAutoConnect(std::function<NudgeHold::Probe()> recoveryProbe,
                                        std::function<void(CableWakeState)> publishCableWakeState) {
    // An empty recovery probe keeps the present one, while an empty publisher replaces the old
    // one. A new publisher is told the current state at once, as it would otherwise hear only of
    // the next change.
    if (recoveryProbe) config_.recoveryProbe = std::move(recoveryProbe);
    config_.publishCableWakeState = std::move(publishCableWakeState);
    if (config_.publishCableWakeState) config_.publishCableWakeState(wakeState_);
}

std::optional<double> NudgeController::lastNapRequestAt() { return lastNapRequestStore().get(); }

std::optional<NudgeAnswer::Answer> NudgeController::latestAnswer() const {
    if (!latestAnswer_) return std::nullopt;
    return latestAnswer_->first;
}

// MARK: - Streaming, timer, wake

void NudgeController::applyStreaming(bool streaming) {
    // Only the change from streaming to not streaming notes an end time. Repeated calls with false
    // leave it alone, so they cannot extend the grace period that decide() counts from it.
    if (streaming) {
        detector_.streamingReset();
    } else if (streaming_) {
        sessionEndedAt_ = config_.clock.now();
    }
    streaming_ = streaming;
}

// The first call on an enabled controller with stepTimer set also starts the timer, after one
// decision made at once. On that call browsing starts only if a key is saved.
void NudgeController::setStreaming(bool streaming) {
    applyStreaming(streaming);
    if (!config_.enabled) return;
    if (timerStarted_) {
        if (streaming_) cancelPendingAsks();
        updateBrowsing();
    }
    if (!config_.stepTimer) return;
    if (!timerStarted_) {
        decide();
        startTimer();
    }
    if (!config_.store->load().empty()) updateBrowsing();
}

// Does the same bookkeeping as setStreaming but never starts the timer.
void NudgeController::streamingChanged(bool streaming) {
    applyStreaming(streaming);
    if (config_.enabled && timerStarted_) {
        if (streaming_) cancelPendingAsks();
        updateBrowsing();
    }
}

void NudgeController::startTimer() {
    timerStarted_ = true;
    // Each firing schedules the next one a second after the step ends.
    auto tick = std::make_shared<std::function<void()>>();
    std::weak_ptr<NudgeController> weak = weak_from_this();
    if (config_.observeWake)
        wakeObserver_ = config_.observeWake([weak] {
            if (auto self = weak.lock()) self->handleWake();
        });
    // The function holds itself weakly, since a strong reference would be a cycle that is never
    // freed. The scheduled closure holds the strong one, so the chain lives from firing to firing
    // and ends at the first one after the controller is gone.
    std::weak_ptr<std::function<void()>> weakTick = tick;
    *tick = [weak, weakTick] {
        auto self = weak.lock();
        auto again = weakTick.lock();
        if (!self || !again) return;
        self->decide();
        self->config_.clock.schedule(1.0, [again] { (*again)(); });
    };
    config_.clock.schedule(1.0, [tick] { (*tick)(); });
}

void NudgeController::handleWake() {
    if (!config_.enabled || streaming_) return;
    if (detector_.wakeRearm(config_.clock.now()))
        log_.info("[nudge] this Mac woke with the adapter in and no iMac: nudging again");
    // Decides at once after a wake instead of waiting for the next firing.
    decide();
}

void NudgeController::setMacState(bool asleep, bool locked, bool cableIn) {
    MacState state{asleep, locked, cableIn};
    // The new state is kept even when it cannot be told now. A later browse result calls
    // tellMacState again and picks it up.
    if (macState_ && *macState_ == state) return;
    macState_ = state;
    tellMacState();
}

// MARK: - Small steps

void NudgeController::setDecision(Decision decision, const std::string& message) {
    // Compares the decision, not the text. The waiting message counts seconds and would otherwise
    // be logged on every step; a new port or round does log again.
    if (lastDecision_ && *lastDecision_ == decision) return;
    lastDecision_ = decision;
    log_.info("[nudge] {}", message);
}

void NudgeController::refreshBusy() {
    bool busy = false;
    if (latestAnswer_) {
        // A busy answer counts for 30 s: one from 50 s holds through 80 s and has lapsed at 81 s.
        // A negative age, from a clock that went back, counts as lapsed too.
        double age = config_.clock.now() - latestAnswer_->second;
        busy = latestAnswer_->first.verdict.kind == NudgeAnswer::Verdict::Case::busy && age >= 0 && age <= 30;
    }
    if (busy != iMacBusy_) {
        iMacBusy_ = busy;
        if (onIMacBusyChanged) onIMacBusyChanged(busy);
    }
}

void NudgeController::setReplugAdvised(bool advised) {
    if (replugAdvised_ == advised) return;
    replugAdvised_ = advised;
    if (onReplugAdvisedChanged) onReplugAdvisedChanged(advised);
}

// Also withdraws the replug advice, so call it only where the present outage is over or its asks
// no longer apply.
void NudgeController::clearHeldAsk() {
    heldAsk_.reset();
    holdSince_.reset();
    loggedHold_.reset();
    setReplugAdvised(false);
}

// Not a plain read: each call feeds the widths into modeHold_ and returns the widths that it gives
// back. Both decide() and makeNapPayload go through here, so they judge by the same rule.
std::optional<NudgeController::Registry> NudgeController::readRegistry() {
    auto snapshot = config_.registryReader ? config_.registryReader() : std::nullopt;
    if (!snapshot) return std::nullopt;
    double now = config_.clock.now();
    Registry r{modeHold_.update(snapshot->widths, now), snapshot->hasXDomainLink, snapshot->bridgeActive};
    if (!snapshot->hasXDomainLink)
        if (auto report = modeHold_.portsToReport(now))
            log_.info("[nudge] {}", ThunderboltModeHold::describeNotHolding(*report));
    return r;
}

// Returns the ports whose link comes and goes, which decide() leaves out of new asks. It reads the
// detector's state from the previous step, so it has to run before detector_.step.
std::set<int> NudgeController::checkFlapping(const PortWidths& widths, bool hasXDomainLink, double now) {
    std::set<int> flapping;
    if (!hasXDomainLink)
        for (const auto& [port, record] : modeHold_.ports())
            if (record.isFlapping(now)) flapping.insert(port);
    // Advises once for a spell of flapping; the flag is cleared when no port flaps any more.
    if (!flapping.empty() && !flapAdvisedReplug_) {
        flapAdvisedReplug_ = true;
        log_.info("[nudge] a link that is not holding needs its plugs pushed home: asking for a replug, and for no nap meanwhile");
        setReplugAdvised(true);
    }
    // flappingPorts_ still holds the previous result, so this loop finds ports that have just
    // settled. One that is up without an iMac may be asked for again, which is why the submitted
    // set is emptied.
    for (int port : flappingPorts_) {
        if (flapping.count(port)) continue;
        auto width = widths.find(port);
        if (hasXDomainLink || width == widths.end() || width->second <= 0) continue;
        log_.info("[nudge] the adapter on port {} holds Thunderbolt mode again with no iMac on it: asking the iMac for its nap", port);
        if (!detector_.lastXDomainLink()) {
            auto previous = detector_.previousWidths().find(port);
            if (previous != detector_.previousWidths().end() && previous->second > 0) detector_.restartEpisode(port, now);
        }
        outage_.submitted.clear();
    }
    if (flapping.empty() && flapAdvisedReplug_) {
        flapAdvisedReplug_ = false;
        // handleAnswer gives the same advice when the iMac counts more than two naps. The advice
        // is withdrawn here only if that reason does not hold as well.
        bool fewNaps = !latestAnswer_ || !latestAnswer_->first.askedNaps || *latestAnswer_->first.askedNaps <= 2;
        if (fewNaps && replugAdvised_) setReplugAdvised(false);
    }
    flappingPorts_ = flapping;
    return flapping;
}

// MARK: - The decision step

void NudgeController::decide() {
    using Kind = Decision::Kind;
    // The checks below return at the first that applies: turned off, streaming, no registry, link
    // present, no adapter, no key. An earlier one hides the later ones in the decision.
    if (!config_.enabled) {
        setDecision({Kind::disabled}, "not nudging: nudging is turned off");
        return;
    }
    if (streaming_) {
        // Streaming counts as a link for the outage record, although the registry is not read on
        // this path.
        outage_.linked = true;
        latestAnswer_.reset();
        setReplugAdvised(false);
        refreshBusy();
        clearHeldAsk();
        setDecision({Kind::streaming}, "not nudging: a session is streaming");
        return;
    }
    refreshBusy();
    auto registry = readRegistry();
    if (!registry) {
        if (outage_.widths) outage_.blind = true;
        cancelPendingAsks();
        setDecision({Kind::registryUnavailable}, "not nudging: the Thunderbolt registry could not be read");
        return;
    }
    const PortWidths& widths = registry->widths;
    // True means that the outage changed, so asks made for the earlier one are dropped.
    // makeNapPayload refuses to send on the same sign.
    if (outage_.update(widths, registry->hasXDomainLink)) {
        cancelPendingAsks();
        clearHeldAsk();
    }
    bool adapterIn = std::any_of(widths.begin(), widths.end(), [](const auto& e) { return e.second > 0; });
    if (!adapterIn) {
        cancelPendingAsks();
        clearHeldAsk();
    }
    double now = config_.clock.now();
    std::set<int> flapping = checkFlapping(widths, registry->hasXDomainLink, now);
    auto actions = detector_.step(widths, registry->hasXDomainLink, false, now);
    // Has to be called even when no repair is expected, since it keeps its own times from step to
    // step.
    bool repair = repairAsks_.shouldAsk(adapterIn, registry->bridgeActive, now);
    if (repair) {
        // A repair replaces the detector's actions with one for each live port. Emptying the
        // submitted set lets endpoints that were already asked be asked again.
        outage_.submitted.clear();
        actions.clear();
        for (const auto& [port, width] : widths)
            if (width > 0) actions.push_back({port, 1});
    }
    CableWakeState state = detector_.wakeState();
    if (state != wakeState_) {
        wakeState_ = state;
        if (config_.publishCableWakeState) config_.publishCableWakeState(state);
        if (onWakeStateChanged) onWakeStateChanged(state);
    }
    // A link normally ends the step here. A repair goes on despite the link, because the bridge is
    // inactive.
    if (registry->hasXDomainLink && !repair) {
        cancelPendingAsks();
        clearHeldAsk();
        if (registry->bridgeActive) {
            deadLinkSince_.reset();
            latestAnswer_.reset();
            setReplugAdvised(false);
            refreshBusy();
            setDecision({Kind::linked}, "not nudging: the iMac is already on the Thunderbolt link");
        } else {
            if (!deadLinkSince_) deadLinkSince_ = now;
            // A link without a bridge gets 8 s to come up: if first seen at 10 s, it is called
            // dead from 18 s on and plainly linked before that.
            if (now - *deadLinkSince_ >= 8)
                setDecision({Kind::linkedWithoutIP},
                            "the iMac is on the Thunderbolt cable but its network link is dead; the iMac helper repairs it");
            else
                setDecision({Kind::linked}, "not nudging: the iMac is already on the Thunderbolt link");
        }
        return;
    }
    deadLinkSince_.reset();
    std::vector<int> candidates;
    for (const auto& [port, width] : widths)
        if (width > 0) candidates.push_back(port);
    if (candidates.empty()) {
        setDecision({Kind::noAdapter}, "not nudging: no adapter in Thunderbolt mode");
        return;
    }
    // This port is used for the messages only. The ports to ask for come from `actions`.
    int port = candidates.front();
    auto credentials = config_.store->load();
    if (credentials.empty()) {
        setDecision({Kind::noKeyYet}, "not nudging: no key saved for this iMac yet");
        return;
    }
    const auto& episodes = detector_.episodes();
    long long seconds = 0;
    int attempts = 0, round = 0;
    if (!episodes.empty()) {
        double earliest = episodes.begin()->second.pluggedAt;
        for (const auto& [p, e] : episodes) {
            earliest = std::min(earliest, e.pluggedAt);
            attempts = std::max(attempts, e.attempts);
            // A round is three attempts, and one that has begun counts in full: 4 attempts with 1
            // finished round show round 2, while 3 attempts with 1 finished round still show round
            // 1.
            round = std::max(round, e.attempts % 3 != 0 ? e.rounds + 1 : e.rounds);
        }
        seconds = static_cast<long long>(std::max(0.0, now - earliest));
    }
    int listeners = 0;
    // Counts the browsed services for which a key is saved; an iMac without this Mac's key is no
    // listener.
    for (const auto& [key, endpoint] : endpoints_)
        if (endpoint.isBonjourService && credentials.count(key)) ++listeners;
    if (!episodes.empty() && attempts > 0) {
        if (listeners == 0)
            setDecision({Kind::noListener, port},
                        fmt::format("adapter on port {} in Thunderbolt mode, no iMac for {} s, but no iMac app with this "
                                    "Mac's key answers the nudge on any network: nothing sent",
                                    port, seconds));
        else
            setDecision({Kind::nudging, port, round},
                        fmt::format("adapter on port {} in Thunderbolt mode, no iMac for {} s: nudging (round {} of 4)",
                                    port, seconds, round));
    } else {
        setDecision({Kind::waiting, port},
                    fmt::format("not nudging: adapter on port {} in Thunderbolt mode, iMac absent {} s (nudges at 3 s)",
                                port, seconds));
    }

    std::set<int> ports;
    for (const auto& a : actions)
        if (!flapping.count(a.socketID)) ports.insert(a.socketID);
    // With no new port the step goes on only if a held ask is waiting for its release.
    if (ports.empty() && !heldAsk_) return;

    std::optional<double> idle = config_.personIdle();
    std::optional<NudgeHold::Reason> reason;
    // An idle time that is missing or not a number counts as a person being there, so the nap
    // waits while USB carries the picture. This hold has no time limit here.
    if (config_.usbStreamingProbe() && (!idle || std::isnan(*idle) || *idle < NudgeHold::untouchedBeforeNap)) {
        reason = NudgeHold::Reason::watched;
    } else {
        auto probe = config_.recoveryProbe();
        // The recovery hold ends at its limit, counted from holdSince_. That time stays set after
        // the ask is released, so later asks are not held for recovery again until clearHeldAsk.
        if (probe.usbCanCarry && (!holdSince_ || now - *holdSince_ < NudgeHold::recoveryHoldLimit)) {
            if (probe.recovering) {
                reason = NudgeHold::Reason::recovering;
            } else if (sessionEndedAt_ && now - *sessionEndedAt_ >= 0 && now - *sessionEndedAt_ < NudgeHold::sessionEndGrace) {
                reason = NudgeHold::Reason::sessionJustEnded;
            }
            if (reason && !holdSince_) holdSince_ = now;
        }
    }
    if (reason) {
        // Asks that arrive during a hold are merged, not lost: port 1 held on one step and port 2
        // on the next leave together, and one repair makes the whole ask a repair.
        HeldAsk held = heldAsk_.value_or(HeldAsk{});
        held.sockets.insert(ports.begin(), ports.end());
        held.repair = held.repair || repair;
        heldAsk_ = held;
        if (loggedHold_ != reason) {
            loggedHold_ = reason;
            std::optional<double> sinceEnded;
            if (sessionEndedAt_) sinceEnded = now - *sessionEndedAt_;
            log_.info("[nudge] {}", NudgeHold::describe(*reason, sinceEnded, idle));
        }
        return;
    }
    // Nothing holds the ask any longer: its ports join those of this step and go out in one
    // request.
    if (heldAsk_) {
        ports.insert(heldAsk_->sockets.begin(), heldAsk_->sockets.end());
        repair = repair || heldAsk_->repair;
        heldAsk_.reset();
        log_.info("[nudge] the hold is over after {:.0f} s: sending the nap request it kept back",
                  holdSince_ ? now - *holdSince_ : 0.0);
    }
    loggedHold_.reset();
    if (ports.empty()) return;
    auto targets = endpoints_;  // sending may change the table
    for (const auto& [key, endpoint] : targets) sendNapRequest(key, endpoint, ports, repair);
}

// MARK: - Requests

std::optional<Bytes> NudgeController::usableKey(const std::string& key) const {
    auto all = config_.store->load();
    auto it = all.find(key);
    if (it == all.end()) return std::nullopt;
    return nudgeKeyData(it->second.keyHex);
}

// Checks only that a credential exists. Whether its hex text gives a key is found out in
// makeNapPayload.
bool NudgeController::hasUsableCredential(const NudgeEndpoint& endpoint) const {
    return endpoint.isBonjourService && config_.store->credential(endpoint.name).has_value();
}

void NudgeController::cancelPendingAsks() {
    pending_.clear();
    std::vector<std::string> ids;
    // Requests in listening_ are spared: their datagram has gone out and an answer may still come.
    // The identifiers are collected first because finishRequest erases from the map being walked.
    for (const auto& [id, connection] : connections_)
        if (!listening_.count(id)) ids.push_back(id);
    for (const auto& id : ids) finishRequest(id);
}

// May be called more than once for a request, as timers, state changes and answers all end here;
// an unknown identifier does nothing. The entry is erased before the cancel, and the local copy
// keeps the connection alive until then.
void NudgeController::finishRequest(const std::string& id) {
    std::erase_if(pending_, [&](const auto& e) { return e.second == id; });
    listening_.erase(id);
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    auto connection = it->second;
    connections_.erase(it);
    connection->clearStateHandler();
    connection->cancel();
}

void NudgeController::sendNapRequest(const std::string& key, const NudgeEndpoint& endpoint,
                                     const std::set<int>& sockets, bool repair) {
    // One ask per endpoint until the submitted set is emptied, and one at a time.
    if (outage_.submitted.count(key) || pending_.count(key)) return;
    if (!hasUsableCredential(endpoint)) return;
    std::string id = newRequestID();
    // Noted before anything is handed over, because both the payload maker and the completion do
    // nothing unless this identifier is still the pending one.
    pending_[key] = id;
    // Carries the nonce from the payload maker to the completion, which needs it to check the
    // answer.
    auto sent = std::make_shared<NudgeSent>();
    std::weak_ptr<NudgeController> weak = weak_from_this();
    PayloadMaker maker = [weak, key, id, endpoint, sockets, repair, sent]() -> std::optional<Bytes> {
        auto self = weak.lock();
        if (!self) return std::nullopt;
        return self->makeNapPayload(key, id, endpoint, sockets, repair, sent);
    };
    auto completion = [weak, key, id, sent](bool ok) {
        if (auto self = weak.lock()) self->napCompleted(key, id, sent, ok);
    };
    if (submission) {
        submission(endpoint, maker, completion);
        return;
    }
    if (!config_.network) {
        pending_.erase(key);
        return;
    }
    auto connection = config_.network->connect(endpoint);
    connections_[id] = connection;
    // The handler is stored in the connection, so a strong reference here would keep the
    // connection alive through itself.
    std::weak_ptr<DatagramConnection> weakConnection = connection;
    connection->start([weak, id, weakConnection, maker, completion](DatagramConnection::State state) {
        auto self = weak.lock();
        auto connection = weakConnection.lock();
        if (!self || !connection) return;
        auto it = self->connections_.find(id);
        if (it == self->connections_.end() || it->second != connection) return;
        switch (state) {
            case DatagramConnection::State::failed:
            case DatagramConnection::State::cancelled:
                self->finishRequest(id);
                break;
            case DatagramConnection::State::ready: {
                auto payload = maker();
                if (!payload) {
                    completion(false);
                    break;
                }
                // Cleared before the send, so a second state change cannot send the payload twice.
                connection->clearStateHandler();
                connection->send(std::move(*payload), completion);
                break;
            }
        }
    });
    // A request not sent within 0.9 s is given up, which frees its place before the next step a
    // full second later. One that waits for its answer is left to the 2 s timer.
    config_.clock.schedule(0.9, [weak, id] {
        auto self = weak.lock();
        if (self && !self->listening_.count(id)) self->finishRequest(id);
    });
}

// Checks everything again at the moment of sending, since the cable, the key or the streaming may
// have changed while the connection was being made. A failed check that concerns all asks cancels
// them all through `refuse`; a stale identifier or an endpoint already asked gives up this one
// alone.
std::optional<Bytes> NudgeController::makeNapPayload(const std::string& key, const std::string& id,
                                                     const NudgeEndpoint& endpoint, const std::set<int>& sockets,
                                                     bool repair, const std::shared_ptr<NudgeSent>& sent) {
    auto pendingID = pending_.find(key);
    if (pendingID == pending_.end() || pendingID->second != id) return std::nullopt;
    auto refuse = [this]() -> std::optional<Bytes> {
        cancelPendingAsks();
        return std::nullopt;
    };
    if (streaming_) return refuse();
    auto registry = readRegistry();
    if (!registry) return refuse();
    if (outage_.update(registry->widths, registry->hasXDomainLink)) return refuse();
    if (outage_.submitted.count(key)) return std::nullopt;
    // One of the asked ports still being up is enough.
    bool anyIn = std::any_of(sockets.begin(), sockets.end(), [&](int s) {
        auto w = registry->widths.find(s);
        return w != registry->widths.end() && w->second > 0;
    });
    if (!anyIn) return refuse();
    if (!config_.enabled || config_.store->load().empty()) return refuse();
    // A repair is pointless once the bridge is active, a plain ask once there is any link.
    if (repair ? registry->bridgeActive : registry->hasXDomainLink) return refuse();
    auto credential = config_.store->credential(endpoint.name);
    auto keyData = credential ? nudgeKeyData(credential->keyHex) : std::nullopt;
    if (!keyData) return refuse();
    Bytes nonce = randomBytes(16);
    auto datagram = nudgeRequestDatagram(*keyData, wallClockMilliseconds(), nonce, nudgeRequestWord(config_.personIdle()));
    // Bytes 16 to 31 of the request are kept as the nonce to match. If the size is not the
    // expected one the nonce stays empty, and napCompleted closes the request without listening.
    if (datagram && datagram->size() == kNudgeRequestSize) sent->nonce = Bytes(datagram->begin() + 16, datagram->begin() + 32);
    return datagram;
}

void NudgeController::napCompleted(const std::string& key, const std::string& id, const std::shared_ptr<NudgeSent>& sent,
                                   bool ok) {
    auto pendingID = pending_.find(key);
    // A request cancelled in the meantime is not counted as sent, even if its datagram went out.
    if (pendingID == pending_.end() || pendingID->second != id) return;
    if (!ok) {
        pending_.erase(key);
        finishRequest(id);
        return;
    }
    // A send that succeeded uses up this endpoint's ask, whether or not an answer comes. A failed
    // one is not entered and can be repeated.
    outage_.submitted.insert(key);
    lastNapRequestStore().set(wallClockSeconds());
    log_.info("[nudge] sent nap request to {}", cleanOutsideText(key));
    pending_.erase(key);
    auto it = connections_.find(id);
    if (it == connections_.end() || !sent->nonce) {
        finishRequest(id);
        return;
    }
    auto connection = it->second;
    // Entered before the wait begins: it keeps the 0.9 s timer and cancelPendingAsks from closing
    // the connection.
    listening_.insert(id);
    std::weak_ptr<NudgeController> weak = weak_from_this();
    std::weak_ptr<DatagramConnection> weakConnection = connection;
    Bytes nonce = *sent->nonce;
    connection->receiveMessage([weak, weakConnection, id, key, nonce](std::optional<Bytes> data) {
        auto self = weak.lock();
        auto connection = weakConnection.lock();
        if (!self || !connection) return;
        auto found = self->connections_.find(id);
        if (found == self->connections_.end() || found->second != connection) return;
        if (data) self->handleAnswer(key, *data, nonce);
        self->finishRequest(id);
    });
    // The wait ends with the answer or after 2 s, whichever comes first; the later of the two
    // finds no request and does nothing.
    config_.clock.schedule(2.0, [weak, id] {
        if (auto self = weak.lock()) self->finishRequest(id);
    });
}

// Looks the key up again, so an answer is ignored once its key has been removed. An answer that
// cannot be read with that key and the request's nonce changes nothing.
void NudgeController::handleAnswer(const std::string& key, const Bytes& data, const Bytes& nonce) {
    auto keyData = usableKey(key);
    if (!keyData) return;
    auto answer = NudgeAnswer::read(data, *keyData, nonce);
    if (!answer) return;
    latestAnswer_ = std::make_pair(*answer, config_.clock.now());
    if (!answer->askedNaps) {
        log_.info("[nudge] the iMac answered: {}", answer->verdict.name());
    } else {
        int count = *answer->askedNaps;
        std::string tail;
        if (answer->nextNapMinutes) {
            tail = *answer->nextNapMinutes < 1 ? std::string(", the next not held back")
                                               : fmt::format(", the next in {} min", *answer->nextNapMinutes);
        }
        log_.info("[nudge] the iMac answered: {} (its cable helper took {} asked nap{} in this outage{})",
                  answer->verdict.name(), count, count == 1 ? "" : "s", tail);
        // Naps one and two are given their chance; from a count of three the person is asked to
        // replug.
        if (count > 2 && !replugAdvised_) {
            log_.info("[nudge] the iMac's naps did not bring the cable link: asking for a replug");
            setReplugAdvised(true);
        }
    }
    refreshBusy();
}

// MARK: - Browsing and the Mac state

void NudgeController::updateBrowsing() {
    if (streaming_) {
        browser_.reset();
        // The new generation makes results from the old browse useless if they still arrive.
        // Emptying the told states means an iMac can be told again after the session.
        ++browserGeneration_;
        endpoints_.clear();
        macStateTold_.clear();
        macStatePending_.clear();
        return;
    }
    if (browser_ || !config_.network) return;
    uint64_t generation = ++browserGeneration_;
    std::weak_ptr<NudgeController> weak = weak_from_this();
    browser_ = config_.network->browse([weak, generation](std::vector<NudgeBrowseResult> results) {
        auto self = weak.lock();
        if (!self || self->browserGeneration_ != generation) return;
        // Each result list replaces the table as a whole, so a service missing from it is
        // forgotten.
        self->endpoints_.clear();
        self->advertisesUpdate_.clear();
        for (const auto& r : results) {
            if (!r.endpoint.isBonjourService) continue;
            std::string key = endpointKey(r.endpoint);
            self->endpoints_[key] = r.endpoint;
            auto update = r.txt.find("update");
            if (update != r.txt.end() && stringFromUTF8Data(update->second) == "1") self->advertisesUpdate_.insert(key);
        }
        self->tellMacState();
    });
}

void NudgeController::tellMacState() {
    if (!config_.enabled || streaming_ || !macState_ || !macState_->cableIn) return;
    MacState state = *macState_;
    auto targets = endpoints_;
    for (const auto& [key, endpoint] : targets) {
        auto told = macStateTold_.find(key);
        if (told != macStateTold_.end() && told->second == state) continue;
        if (macStatePending_.count(key)) continue;
        // An iMac hears "awake and unlocked" only if it was last told asleep or locked. One that
        // was told nothing is left alone.
        if (!state.asleep && !state.locked) {
            bool wasAway = told != macStateTold_.end() && (told->second.asleep || told->second.locked);
            if (!wasAway) continue;
        }
        if (!hasUsableCredential(endpoint)) continue;
        sendMacState(key, endpoint, state);
    }
}

void NudgeController::sendMacState(const std::string& key, const NudgeEndpoint& endpoint, MacState state) {
    // One message per endpoint at a time. If the Mac locks and then sleeps while "locked" is on
    // its way, the second is skipped at first; the completion records "locked" and calls
    // tellMacState, which then sends "asleep".
    macStatePending_.insert(key);
    std::weak_ptr<NudgeController> weak = weak_from_this();
    PayloadMaker maker = [weak, endpoint, state]() -> std::optional<Bytes> {
        auto self = weak.lock();
        if (!self) return std::nullopt;
        auto credential = self->config_.store->credential(endpoint.name);
        auto keyData = credential ? nudgeKeyData(credential->keyHex) : std::nullopt;
        if (!keyData) return std::nullopt;
        return nudgeRequestDatagram(*keyData, wallClockMilliseconds(), randomBytes(16),
                                    nudgeMacStateWord(state.asleep, state.locked));
    };
    auto completion = [weak, key, state](bool delivered) {
        auto self = weak.lock();
        if (!self) return;
        self->macStatePending_.erase(key);
        if (!delivered) return;
        self->macStateTold_[key] = state;
        const char* word = state.asleep ? "asleep" : (state.locked ? "locked" : "awake and unlocked");
        self->log_.info("[nudge] told {} this Mac is {}", cleanOutsideText(key), word);
        self->tellMacState();
    };
    if (submission) {
        submission(endpoint, maker, completion);
        return;
    }
    if (!config_.network) {
        macStatePending_.erase(key);
        return;
    }
    auto connection = config_.network->connect(endpoint);
    std::weak_ptr<DatagramConnection> weakConnection = connection;
    // This connection is not in connections_, so cancelPendingAsks does not reach it. The 3 s
    // closure below holds it until then, and `keep` holds it through the send.
    connection->start([weakConnection, maker, completion](DatagramConnection::State state) {
        auto connection = weakConnection.lock();
        if (!connection) return;
        if (state == DatagramConnection::State::failed) {
            connection->clearStateHandler();
            completion(false);
            connection->cancel();
        } else if (state == DatagramConnection::State::ready) {
            connection->clearStateHandler();
            auto payload = maker();
            if (!payload) {
                completion(false);
                connection->cancel();
                return;
            }
            auto keep = connection;
            connection->send(std::move(*payload), [keep, completion](bool ok) {
                completion(ok);
                keep->cancel();
            });
        }
    });
    config_.clock.schedule(3.0, [weak, connection, key] {
        // A handler still in place means that neither ready nor failed came within 3 s. Otherwise
        // the paths above have dealt with the connection, and the pending entry may already belong
        // to a newer message.
        if (!connection->hasStateHandler()) return;
        connection->clearStateHandler();
        connection->cancel();
        if (auto self = weak.lock()) self->macStatePending_.erase(key);
    });
}

// MARK: - Update Now

bool NudgeController::canOfferUpdate(const std::string& key) const {
    // Needs an endpoint still in the browse table that advertises the update, a key that can be
    // read, and the cable in.
    if (!config_.enabled) return false;
    auto it = endpoints_.find(key);
    if (it == endpoints_.end() || !it->second.isBonjourService) return false;
    if (!advertisesUpdate_.count(key)) return false;
    if (!usableKey(key)) return false;
    return macState_ && macState_->cableIn;
}

// Returns false when nothing was sent, and the completion is then not called. After true it gets
// the verdict, or nothing when the send fails, the answer cannot be read or no answer comes in
// time.
bool NudgeController::sendRequest(const std::string& key,
                                  std::function<void(std::optional<NudgeAnswer::Verdict>)> completion) {
    if (!canOfferUpdate(key)) return false;
    NudgeEndpoint endpoint = endpoints_.at(key);
    auto credential = config_.store->credential(endpoint.name);
    auto keyData = credential ? nudgeKeyData(credential->keyHex) : std::nullopt;
    if (!keyData) return false;
    Bytes nonce = randomBytes(16);
    if (nonce.size() != 16) return false;
    auto datagram = nudgeRequestDatagram(*keyData, wallClockMilliseconds(), nonce, kNudgeWordUpdate);
    if (!datagram) return false;
    // The answer, a failure and the 3 s timer can all call the handler; this shared flag lets the
    // first one through, so the completion runs at most once.
    auto done = std::make_shared<bool>(false);
    std::weak_ptr<NudgeController> weak = weak_from_this();
    // The answer is checked with the key that made the request, even if the store changes in
    // between.
    Bytes keyBytes = *keyData;
    auto answerHandler = [weak, key, keyBytes, nonce, done, completion](std::optional<Bytes> data) {
        if (*done) return;
        *done = true;
        std::optional<NudgeAnswer::Verdict> verdict;
        if (data)
            if (auto answer = NudgeAnswer::read(*data, keyBytes, nonce)) verdict = answer->verdict;
        // The controller is needed for the log line only; the completion still runs if it is gone.
        if (auto self = weak.lock())
            self->log_.info("[nudge] Update Now: asked {}; it answered {}", cleanOutsideText(key), verdict ? verdict->name() : "nothing");
        if (completion) completion(verdict);
    };
    if (updateTransport) {
        updateTransport(endpoint, *datagram, answerHandler);
        return true;
    }
    if (submission || !config_.network) return false;
    auto connection = config_.network->connect(endpoint);
    std::weak_ptr<DatagramConnection> weakConnection = connection;
    Bytes payload = *datagram;
    connection->start([weakConnection, payload, answerHandler](DatagramConnection::State state) {
        auto connection = weakConnection.lock();
        if (!connection) return;
        if (state == DatagramConnection::State::failed) {
            connection->clearStateHandler();
            answerHandler(std::nullopt);
            connection->cancel();
        } else if (state == DatagramConnection::State::ready) {
            connection->clearStateHandler();
            auto keep = connection;
            connection->send(payload, [keep, answerHandler](bool ok) {
                if (!ok) {
                    answerHandler(std::nullopt);
                    keep->cancel();
                    return;
                }
                keep->receiveMessage([keep, answerHandler](std::optional<Bytes> data) {
                    answerHandler(std::move(data));
                    keep->cancel();
                });
            });
        }
    });
    // Also keeps the connection alive while it resolves and waits. After an answer the handler
    // call does nothing and the cancel merely repeats.
    config_.clock.schedule(3.0, [connection, answerHandler] {
        answerHandler(std::nullopt);
        connection->cancel();
    });
    return true;
}

}  // namespace tarnwick
