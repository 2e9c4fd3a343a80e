// The pair probe on the session: its start gates from the session's own
// fields, the sealed sends of its messages and burst, the receiver's messages
// from the dispatcher, and what a stored profile means for the automatic
// configuration. The exchange itself (session/PairProbeExchange) keeps the
// probe's state and runs on the main queue.
#include <cerrno>
#include <cmath>

#include <nlohmann/json.hpp>

#include "links/ConnectionPaths.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Environment.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/HostFacts.hpp"
#include "protocol/PairProbeMessage.hpp"
#include "protocol/PairProbeProfile.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/PairProbeExchange.hpp"
#include "session/SealedRecordWriter.hpp"

namespace tarnwick {

namespace {

// A start needs at least this long since the last captured frame: with a frame at 10.0, a try at
// 12.9 is skipped and one at 13.0 passes. The skip reason in pairProbeStartFacts spells out the 3
// s itself, so change both together.
constexpr double kQuietSeconds = 3.0;

// The 4:2:0 deep switch: on unless TK_DEEP420 is "0" (read once per process).
bool deep420Enabled() {
    // An unset variable gives an empty optional, which differs from "0", so the switch is on by
    // default. Any text other than exactly "0" also leaves it on.
    static const bool on = Environment::get("TK_DEEP420") != std::optional<std::string>("0");
    return on;
}

}  // namespace

// Uses no session state, only what it is given, so the burst can call it without the session. The
// completion gets a text on failure and nullopt otherwise. A packet the transport dropped also
// reports nullopt, so the caller cannot tell it from a sent one.
void DisplaySenderSession::sendSealedProbePacket(const std::shared_ptr<StreamConnection>& connection,
                                                 const std::shared_ptr<SecureSession>& secure, const Bytes& framed,
                                                 std::function<void(std::optional<std::string>)> completion) {
    if (!connection || !secure) return completion(std::string("no connection"));
    bool written = false;
    try {
        secure->transport().sendPacket(framed, [&](ByteView record) {
            SealedRecordWrite write;
            write.completion = SendCompletion::contentProcessed([completion](std::optional<ConnectionError> error) {
                completion(error ? std::optional<std::string>(error->description()) : std::nullopt);
            });
            tarnwick::writeSealedRecord(record, std::move(write), *connection, written);
        });
    } catch (const std::exception&) {
        // Sealing failed: the link cannot be trusted any more.
        connection->cancel();
        // The return matters: falling through with nothing written would complete a second time,
        // as a success.
        return completion(ConnectionError::posix(EPROTO).description());
    }
    // The transport let nothing out (a dropped packet): no error to report.
    if (!written) completion(std::nullopt);
}

// Built on first use and then kept. The session owns the exchange and the exchange owns these
// hooks, so they hold the session weakly; a strong reference would be a cycle that keeps both
// alive.
PairProbeExchange& DisplaySenderSession::pairProbeExchange() {
    if (probe.pairProbe) return *probe.pairProbe;
    std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
    PairProbeExchange::Hooks hooks;
    hooks.send = [weak](Bytes framed, PairProbeBurst::SendCompletion done) {
        auto self = weak.lock();
        if (!self) return;
        // Connection and secure session are looked up at every send, so these messages follow a
        // reconnect, unlike the burst below.
        sendSealedProbePacket(self->link.connection, self->pairing.secureSession, framed, std::move(done));
    };
    hooks.connected = [weak] {
        auto self = weak.lock();
        return self && self->link.connection != nullptr;
    };
    // The burst keeps the connection and transport of its start.
    hooks.burstSend = [weak]() -> PairProbeBurst::Send {
        auto self = weak.lock();
        if (!self || !self->link.connection) return nullptr;
        // Holds both objects by shared pointer and never goes back to the session, so a reconnect
        // midway cannot move the burst to another link.
        return [connection = self->link.connection, secure = self->pairing.secureSession](
                   Bytes framed, PairProbeBurst::SendCompletion done) {
            sendSealedProbePacket(connection, secure, framed, std::move(done));
        };
    };
    // The same clock as the quiet check in pairProbeStartFacts. It holds the queue itself, so
    // timers do not depend on the session being alive.
    hooks.main = Clock{[queue = host_.mainQueue] { return queue->now(); },
                       [queue = host_.mainQueue](double delay, std::function<void()> block) {
                           queue->asyncAfter(delay, std::move(block));
                       }};
    hooks.burstQueue = host_.neighbours.pairProbe.burstQueue ? host_.neighbours.pairProbe.burstQueue
                                                             : DispatchQueue::make("tb.pair-probe.burst");
    hooks.burstClock = uptimeSeconds;
    hooks.measureMacEncode = [weak](double deadline, std::function<void(std::optional<double>)> done) {
        auto self = weak.lock();
        // Answers even with the session gone, so that whoever waits for the measurement hears that
        // there is none.
        if (!self) return done(std::nullopt);
        self->host_.neighbours.pairProbe.measureEncode(deadline, std::move(done));
    };
    hooks.store = host_.defaults;
    hooks.facts = [weak]() -> std::optional<PairProbeStartFacts> {
        auto self = weak.lock();
        return self ? self->pairProbeStartFacts() : std::nullopt;
    };
    hooks.onReady = [weak](const std::map<std::string, nlohmann::json>& current) {
        std::map<std::string, std::string> texts;
        // dump() gives JSON text, so a string keeps its quotes: the number 3 becomes 3, but the
        // string on becomes "on" with the quotes included.
        for (const auto& [name, value] : current) texts[name] = value.dump();
        if (auto self = weak.lock()) self->pairProbeReady(texts);
    };
    hooks.onStored = [weak](const PairProbeProfile& profile) {
        auto self = weak.lock();
        if (!self) return;
        self->reviewAutoConfigAfterProbe(profile);
        // Set for each stored profile, also when the review above returned early.
        self->link.cableTestResult.set(profile.linkGbps);
    };
    hooks.onCableTesting = [weak](bool testing) {
        if (auto self = weak.lock()) self->link.isCableTesting.set(testing);
    };
    probe.pairProbe = PairProbeExchange::make(std::move(hooks));
    return *probe.pairProbe;
}

const PairProbeExchange& DisplaySenderSession::pairProbe() { return pairProbeExchange(); }

// Keeps the exchange and its hooks for the next connection and builds none if there was none. The
// once-only review flag is not cleared here.
void DisplaySenderSession::resetPairProbe() {
    if (probe.pairProbe) probe.pairProbe->reset();
}

std::optional<PairProbeIdentity> DisplaySenderSession::pairProbeIdentity() const {
    const auto& profile = receiver.activeProfile;
    // Only absent fields are refused here; an empty model or version passes, and
    // pairProbeStartFacts turns those away itself.
    if (!profile || !profile->capability || !profile->capability->model || !profile->appVersion) return std::nullopt;
    PairProbeIdentity identity;
    identity.macModel = thisMacModelIdentifier();
    identity.imacModel = *profile->capability->model;
    identity.macVersion = host_.neighbours.pairProbe.macVersion();
    identity.imacVersion = *profile->appVersion;
    return identity;
}

std::optional<PairProbeProfile> DisplaySenderSession::cachedPairProbeProfile() const {
    auto identity = pairProbeIdentity();
    if (!identity || !host_.defaults) return std::nullopt;
    return PairProbeProfile::cached(*identity, *host_.defaults);
}

// Gates 1 to 9 of a start; the exchange tests the rest.
std::optional<PairProbeStartFacts> DisplaySenderSession::pairProbeStartFacts() {
    // The first gate that fails is the one noted, and later gates dereference what earlier ones
    // checked, so their order matters.
    auto& exchange = pairProbeExchange();
    const auto skip = [&exchange](const char* reason) {
        exchange.noteSkip(reason);
        return std::optional<PairProbeStartFacts>();
    };
    if (!pairProbeEnabledByEnvironment()) return skip("TK_PAIR_PROBE=0");
    const auto& profile = receiver.activeProfile;
    if (!profile) return skip("no receiver profile");
    if (profile->pairProbe.value_or(0) < 1) return skip("receiver does not support pairProbe v1");
    if (!profile->capability || profile->capability->model.value_or("").empty()) return skip("missing receiver model");
    if (profile->appVersion.value_or("").empty()) return skip("missing receiver app version");
    if (!link.connection) return skip("no connection");
    const auto health = host_.neighbours.streaming.captureHealth();
    if (!health) return skip("capture pipeline not ready");
    const double now = host_.mainQueue->now();
    // The finite checks are needed because a comparison with NaN is false, which would let the
    // quiet test pass. No frame so far counts as not quiet.
    if (!health->lastFrameAt || !std::isfinite(*health->lastFrameAt) || !std::isfinite(now) ||
        now - *health->lastFrameAt < kQuietSeconds)
        return skip("waiting for 3 s without new capture frames");
    const auto& port = host_.neighbours.pairProbe;
    PairProbeStartFacts facts;
    // Dereferenced without a test: the gates above already proved profile, model and version
    // present.
    facts.identity = *pairProbeIdentity();
    facts.deepFormat = pairProbeDeepFormat(port.deepTileFormat(), port.bigChangeMotion(), deep420Enabled());
    facts.copyMode = port.scrollCopyMode();
    return facts;
}

void DisplaySenderSession::startPairProbe() { pairProbeExchange().start(); }

void DisplaySenderSession::handlePairProbeMessage(const Bytes& payload) {
    // Without an active profile this is false. The message is passed on either way, and the
    // exchange gets the flag along with it.
    const bool advertised = receiver.activeProfile && receiver.activeProfile->pairProbe.value_or(0) >= 1;
    pairProbeExchange().handleMessage(payload, advertised);
}

// "ready": the receiver's picture is up. Its knob values are kept for the
// review; while streaming, a stored profile is reviewed at once.
void DisplaySenderSession::pairProbeReady(const std::map<std::string, std::string>& current) {
    // Replaces the whole earlier set, and is kept even when nothing is streaming.
    probe.autoConfigReceiverCurrent = current;
    host_.neighbours.pairProbe.picturePresented();
    if (link.isStreaming.get())
        if (auto stored = cachedPairProbeProfile()) reviewAutoConfigAfterProbe(*stored);
}

// The review runs at most once per session object, even when it fails.
void DisplaySenderSession::reviewAutoConfigAfterProbe(const PairProbeProfile& profile) {
    if (!receiver.activeProfile || !host_.neighbours.streaming.captureHealth() || !profile.isUsable() ||
        probe.autoConfigShadowGateLogged)
        return;
    // Set before the JSON is made, so a throw there uses up the one review. A call stopped by the
    // conditions above leaves it unset: a ready without capture health can still be followed by a
    // review when a profile is stored.
    probe.autoConfigShadowGateLogged = true;
    Bytes json;
    try {
        json = profile.toJson();
    } catch (const std::exception&) {
        return;
    }
    host_.neighbours.autoConfig.reviewAfterProbe(json);
}

}  // namespace tarnwick
