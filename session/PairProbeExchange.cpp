/*
 * Runs the sender's side of a probe that measures the link and the encoder and stores the
 * resulting profile. A "ready" message or a demand leads through start() to begin(), which sends
 * "begin", starts the encode measurement and the burst, and sets a time limit. Once both the
 * encode time and the receiver's "result" are in, tryComplete() sends "complete", and the
 * receiver's "stored" saves the profile. The job id ties it together: callbacks and replies
 * carrying another id are ignored.
 */
#include "session/PairProbeExchange.hpp"

#include <fmt/format.h>

#include "platform/Environment.hpp"
#include "platform/Log.hpp"
#include "platform/Random.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/Json.hpp"
#include "protocol/MonitorPacket.hpp"

namespace tarnwick {

namespace {

const Log kLog("connection");

// The standard text form of a new random (version 4) UUID.
std::string newJobID() {
    Bytes b = randomBytes(16);
    // The high half of byte 6 becomes 4, the version, and the top two bits of byte 8 become 10,
    // the variant: A7 turns into 47 and FF into BF.
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
    std::string out;
    for (size_t i = 0; i < b.size(); ++i) {
        // Hyphens before these bytes give the 8-4-4-4-12 grouping.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += fmt::format("{:02X}", b[i]);
    }
    return out;
}

}  // namespace

std::shared_ptr<PairProbeExchange> PairProbeExchange::make(Hooks hooks) {
    return std::shared_ptr<PairProbeExchange>(new PairProbeExchange(std::move(hooks)));
}

void PairProbeExchange::noteSkip(const std::string& reason) {
    // A reason repeated in a row is logged once; begin() and reset() forget it, so that it can be
    // logged again.
    if (skipReason_ == reason) return;
    skipReason_ = reason;
    kLog.info("[pair] probe: skipped: {}", reason);
}

void PairProbeExchange::reset() {
    gate_ = PairProbeGate{};
    // Without an id, the callbacks of a job still under way find no match and return.
    id_.reset();
    pending_.reset();
    skipReason_.reset();
    burst_.reset();
}

void PairProbeExchange::demand() {
    // Set before start() so that a demand which cannot begin yet is kept: it is taken up by the
    // next "ready", or when the running job ends.
    gate_.demand = true;
    if (hooks_.onCableTesting) hooks_.onCableTesting(true);
    start();
}

void PairProbeExchange::start() {
    auto facts = hooks_.facts ? hooks_.facts() : std::nullopt;
    if (!facts) return;
    const auto cached = hooks_.store ? PairProbeProfile::cached(facts->identity, *hooks_.store) : std::nullopt;
    if (!gate_.picturePresented) return noteSkip("first picture not presented");
    if (id_) return noteSkip("probe already running");
    // A demand passes over both limits, the stored profile and the single automatic attempt per
    // session.
    if (!gate_.demand) {
        if (cached) return noteSkip("profile already stored");
        if (gate_.attempted) return noteSkip("already attempted this session");
    }
    begin(*facts);
}

bool PairProbeExchange::isConnected() const { return !hooks_.connected || hooks_.connected(); }

PairProbeMessage PairProbeExchange::message(const char* kind) const {
    PairProbeMessage m;
    m.version = 1;
    m.kind = kind;
    m.id = id_.value_or("");
    return m;
}

void PairProbeExchange::begin(const StartFacts& facts) {
    gate_.attempted = true;
    // This job uses up the demand, so a true value seen when it ends means that another was made
    // meanwhile.
    gate_.demand = false;
    const std::string id = newJobID();
    skipReason_.reset();
    id_ = id;
    identity_ = facts.identity;
    macMs_.reset();
    result_.reset();
    pending_.reset();
    derived_.reset();
    started_ = hooks_.main.now();
    kLog.info("[pair] probe: begin");
    auto hello = message("begin");
    hello.identity = facts.identity;
    hello.deepFormat = facts.deepFormat;
    hello.copyMode = facts.copyMode;
    sendMessage(hello);

    std::weak_ptr<PairProbeExchange> weak = weak_from_this();
    // The callbacks below hold a copy of the clock and reschedule themselves on it before they
    // touch the exchange, which they hold only weakly.
    Clock main = hooks_.main;
    if (hooks_.measureMacEncode)
        hooks_.measureMacEncode(started_ + kBudgetSeconds, [weak, main, id](std::optional<double> ms) {
            main.schedule(0, [weak, id, ms] {
                if (auto self = weak.lock()) self->macEncodeDone(id, ms);
            });
        });
    // The ordinary send is used only when there is no burstSend hook; a hook that returns an empty
    // function means no burst.
    PairProbeBurst::Send burstSend = hooks_.burstSend ? hooks_.burstSend() : hooks_.send;
    if (burstSend && hooks_.burstQueue && isConnected()) {
        burst_ = PairProbeBurst::make(hooks_.burstQueue, hooks_.burstClock, std::move(burstSend));
        burst_->start([weak, main, id](int64_t, std::optional<std::string> error, double) {
            main.schedule(0, [weak, id, error] {
                if (auto self = weak.lock()) self->burstDone(id, error);
            });
        });
    }
    // This timer is not cancelled when the job succeeds; giveUp() then sees a different id or
    // none.
    main.schedule(kBudgetSeconds, [weak, id] {
        if (auto self = weak.lock()) self->giveUp(id);
    });
}

void PairProbeExchange::sendMessage(const PairProbeMessage& m) {
    Bytes body;
    try {
        body = m.encode();
    } catch (const JsonError&) {
        return noteSkip("cannot encode " + m.kind);
    }
    if (!hooks_.send || !isConnected()) return noteSkip("no connection for " + m.kind);
    hooks_.send(makeMonitorPacket(MonitorPacketType::pairProbe, body), [kind = m.kind](std::optional<std::string> error) {
        if (error) kLog.info("[pair] probe: skipped: {} send failed: {}", kind, *error);
    });
}

// Without a time macMs_ stays empty, so tryComplete() cannot pass and the job runs until giveUp().
void PairProbeExchange::macEncodeDone(const std::string& id, std::optional<double> ms) {
    if (id_ != id) return;
    if (ms) kLog.info("[pair] probe: result Mac encode {:.2f} ms", *ms);
    else noteSkip("Mac encoder did not finish within budget");
    macMs_ = ms;
    tryComplete();
}

void PairProbeExchange::burstDone(const std::string& id, std::optional<std::string> error) {
    // Both outcomes keep id_, since the job is still open for the receiver's answer or the time
    // limit.
    if (id_ != id) return;
    if (error) {
        noteSkip("link burst failed: " + *error);
        sendMessage(message("cancel"));
    } else {
        sendMessage(message("end"));
    }
}

void PairProbeExchange::giveUp(const std::string& id) {
    if (id_ != id) return;
    // Sent before the id is cleared, because message() fills in the current one.
    sendMessage(message("cancel"));
    id_.reset();
    // Stays true when another demand is waiting, as the start() below then takes it up.
    if (hooks_.onCableTesting) hooks_.onCableTesting(gate_.demand);
    noteSkip("incomplete within 2 s; no profile stored");
    if (gate_.demand) start();
}

void PairProbeExchange::tryComplete() {
    // Called after the encode time and after the result, whichever comes last; a pending profile
    // blocks a second "complete" for the same job.
    if (pending_ || !id_ || !identity_ || !macMs_ || !result_) return;
    auto profile = pairProbeProfileFromResult(*identity_, *macMs_, hooks_.main.now() - started_, *result_);
    if (!profile) return noteSkip("invalid or over-budget result");
    pending_ = profile;
    derived_ = profile;
    auto complete = message("complete");
    complete.profile = profile;
    sendMessage(complete);
}

void PairProbeExchange::handleMessage(ByteView payload, bool advertised) {
    if (!advertised) return noteSkip("receiver has not advertised pairProbe v1");
    auto m = PairProbeMessage::decode(payload);
    if (!m) return noteSkip("invalid control packet");
    // Version 2 is accepted for "result" alone; other kinds have to be version 1.
    if (m->version != 1 && !(m->version == 2 && m->kind == "result")) return noteSkip("unsupported control version");
    if (m->kind == "ready") {
        kLog.info("[pair] probe: ready received");
        gate_.picturePresented = true;
        if (hooks_.onReady) hooks_.onReady(m->autoConfigCurrent.value_or(std::map<std::string, nlohmann::json>{}));
        return start();
    }
    if (m->kind == "result" && id_ && m->id == *id_) {
        // Logged before the move, which leaves the message's contents unusable.
        kLog.info("{}", m->resultLogDescription());
        if (m->imacTiming) kLog.info("{}", splitLogDescription(*m->imacTiming));
        result_ = std::move(m);
        return tryComplete();
    }
    // Needs a pending profile, so a "stored" that comes before "complete" was built is logged as
    // unexpected.
    if (m->kind == "stored" && id_ && m->id == *id_ && pending_) return stored();
    noteSkip("unexpected " + m->kind + " or job ID");
}

void PairProbeExchange::stored() {
    // Copied because pending_ is cleared before the onStored hook receives the profile.
    const PairProbeProfile profile = *pending_;
    if (hooks_.store) PairProbeProfile::store(profile, *hooks_.store);
    kLog.info("{}", profile.logDescription());
    id_.reset();
    pending_.reset();
    if (hooks_.onStored) hooks_.onStored(profile);
    if (hooks_.onCableTesting) hooks_.onCableTesting(gate_.demand);
    if (gate_.demand) start();
}

// An unset variable differs from "0" and leaves the probe on; only the exact text "0" turns it
// off.
bool pairProbeEnabledByEnvironment() { return Environment::get("TK_PAIR_PROBE") != std::optional<std::string>("0"); }

uint8_t pairProbeDeepFormat(uint8_t pipelineFormat, bool bigChangeMotion, bool deep420) {
    // With bigChangeMotion, format 0 becomes 2 and others are kept unless deep420 forces 2;
    // without it, 0 becomes 1 and 3 stays 3.
    if (bigChangeMotion) return pipelineFormat == 0 || deep420 ? 2 : pipelineFormat;
    return pipelineFormat == 0 ? 1 : pipelineFormat;
}

void runCableTestBurst(std::function<void(Bytes, PairProbeBurst::SendCompletion)> send,
                       std::shared_ptr<DispatchQueue> queue, std::function<double()> clock,
                       std::function<void(std::optional<double>, std::optional<std::string>)> done) {
    if (!send) return done(std::nullopt, std::string("No connection"));
    auto burst = PairProbeBurst::make(std::move(queue), std::move(clock), std::move(send));
    // The callback holds the burst itself, so it outlives this function. Each path calls done
    // once, with either a rate or an error text.
    burst->start([burst, done](int64_t bytes, std::optional<std::string> error, double seconds) {
        if (error) return done(std::nullopt, error);
        auto rate = burstGigabitsPerSecond(bytes, seconds);
        if (!rate) return done(std::nullopt, fmt::format("the burst took no measurable time ({} s)", seconds));
        done(rate, std::nullopt);
    });
}

}  // namespace tarnwick
