#pragma once
// The sender's side of the pair probe on one session: it answers the
// receiver's "ready", "result" and "stored", sends "begin", the link burst,
// "end" or "cancel", and "complete" with the profile it derived, and keeps the
// profile in the cache when the receiver says "stored". The session owns one
// per session object and runs it on its main queue; it hands over the payload
// of every `pairProbe` packet and says through `facts` whether its own start
// conditions hold.
//
// Completions of the burst, the encode trial and the give-up timer hop to the
// main queue and carry the probe's id: a late one of an old probe does nothing.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "protocol/PairProbeBurst.hpp"
#include "protocol/PairProbeMessage.hpp"
#include "platform/Clock.hpp"

namespace tarnwick {

class DispatchQueue;
class UserDefaults;

struct PairProbeGate {
    bool picturePresented = false;
    bool attempted = false;
    bool demand = false;
    bool operator==(const PairProbeGate&) const = default;
};

// What "begin" carries.
struct PairProbeStartFacts {
    PairProbeIdentity identity;
    uint8_t deepFormat = 1;
    int copyMode = 0;
};

class PairProbeExchange : public std::enable_shared_from_this<PairProbeExchange> {
public:
    static constexpr double kBudgetSeconds = 2.0;

    using StartFacts = PairProbeStartFacts;

    struct Hooks {
        // Sends one framed control packet on the session's secure channel; the
        // completion (any thread) hears an error text. Absent: no connection.
        std::function<void(Bytes framed, PairProbeBurst::SendCompletion completion)> send;
        // When set: false while there is no connection (messages are skipped
        // and no burst starts).
        std::function<bool()> connected;
        // When set: the burst's sender, bound to the connection of the moment
        // (it runs on the burst's queue); else `send`.
        std::function<PairProbeBurst::Send()> burstSend;
        // Uptime and delayed work on the main queue.
        Clock main;
        // The burst's serial queue and its clock.
        std::shared_ptr<DispatchQueue> burstQueue;
        std::function<double()> burstClock;
        // One full-frame encode on this Mac by the deadline (uptime); the
        // completion hears milliseconds, or nothing when it did not finish.
        std::function<void(double deadline, std::function<void(std::optional<double> ms)>)> measureMacEncode;
        // The profile cache.
        std::shared_ptr<UserDefaults> store;
        // The session's own start checks (receiver profile, connection, quiet
        // screen); it reports a failing one through noteSkip and answers nothing.
        std::function<std::optional<StartFacts>()> facts;
        // The receiver's current knob values from "ready".
        std::function<void(const std::map<std::string, nlohmann::json>&)> onReady;
        // The profile the receiver stored (after it went into the cache).
        std::function<void(const PairProbeProfile&)> onStored;
        // isCableTesting as it follows the probe (demand still pending).
        std::function<void(bool)> onCableTesting;
    };

    static std::shared_ptr<PairProbeExchange> make(Hooks hooks);

    // Tests the gates and starts a probe when they pass.
    void start();
    // The payload of a `pairProbe` packet; `advertised` is whether the
    // receiver's display profile offers pair probe version 1 or later.
    void handleMessage(ByteView payload, bool advertised);
    // The cable test wants a probe even with a stored profile: publishes the
    // test as running and starts.
    void demand();
    // Only remembers the demand (the next start runs even with a stored profile).
    void markDemand() { gate_.demand = true; }
    // Forgets a remembered demand (the test it was for ended before its link).
    void clearDemand() { gate_.demand = false; }
    // Records and logs a skip reason when it differs from the last one.
    void noteSkip(const std::string& reason);
    // The link ended: the gate, the running probe and the last skip reason go
    // (a late completion of the old probe then does nothing).
    void reset();

    // For the pair summary: the profile the last probe's results gave, while
    // it waits for the receiver to store it and after; none before a probe
    // got that far.
    const std::optional<PairProbeProfile>& summaryProfile() const { return derived_; }
    // The receiver's result of the last probe; none before one came.
    const std::optional<PairProbeMessage>& lastResult() const { return result_; }
    const PairProbeGate& gate() const { return gate_; }
    const std::optional<std::string>& skipReason() const { return skipReason_; }
    bool running() const { return id_.has_value(); }

private:
    explicit PairProbeExchange(Hooks hooks) : hooks_(std::move(hooks)) {}
    void begin(const StartFacts& facts);
    void sendMessage(const PairProbeMessage& message);
    void macEncodeDone(const std::string& id, std::optional<double> ms);
    void burstDone(const std::string& id, std::optional<std::string> error);
    void giveUp(const std::string& id);
    void tryComplete();
    void stored();
    PairProbeMessage message(const char* kind) const;
    bool isConnected() const;

    Hooks hooks_;
    PairProbeGate gate_;
    std::optional<std::string> id_;
    double started_ = 0;
    std::optional<PairProbeIdentity> identity_;
    std::optional<double> macMs_;
    std::optional<PairProbeMessage> result_;
    std::optional<PairProbeProfile> pending_;
    std::optional<PairProbeProfile> derived_;  // the last probe's profile, kept once stored
    std::optional<std::string> skipReason_;
    std::shared_ptr<PairProbeBurst> burst_;
};

// false only when TK_PAIR_PROBE is exactly "0" (read at every call).
bool pairProbeEnabledByEnvironment();
// The deep tile format "begin" asks the receiver to decode: with big-change
// motion on, 2 when the pipeline's format is 0 or the 4:2:0 deep switch is on,
// else the pipeline's; with it off, 1 when the pipeline's is 0, else the pipeline's.
uint8_t pairProbeDeepFormat(uint8_t pipelineFormat, bool bigChangeMotion, bool deep420);

// The plain cable test: a burst over the live connection, divided into a rate.
// Without `send` (no connection) it fails at once with "No connection"; a
// burst error fails it with that error; a zero or non-finite time is an error,
// never an infinite rate. `done` runs on the burst's queue.
void runCableTestBurst(std::function<void(Bytes, PairProbeBurst::SendCompletion)> send,
                       std::shared_ptr<DispatchQueue> queue, std::function<double()> clock,
                       std::function<void(std::optional<double> gbps, std::optional<std::string> error)> done);

}  // namespace tarnwick
