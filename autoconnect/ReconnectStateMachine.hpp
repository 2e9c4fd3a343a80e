/*
 * Declares the states and the actions as small comparable value types, each family held in one
 * variant. Beside the current state the machine keeps facts that outlive it: the attempt count,
 * the receiver's identity, the standby and the transport of the last stream. A drop is judged from
 * these facts together with the state it finds, so every operation that changes the state also has
 * to decide which of them to keep.
 */
#pragma once
// What happened to the followed receiver's stream: streaming over which link,
// dropped and backing off (0.5, 1, 2, 4, then 5 s), handed over to a USB
// standby, blocked by pairing, stopped, or idle. Operations take the
// controller's observations and answer the actions that follow; the machine
// holds no timers and calls nothing. Main queue only.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "autoconnect/AutoConnectLookup.hpp"
#include "pairing/PairingPolicy.hpp"
#include "session/DisplaySenderStatusState.hpp"

namespace tarnwick {

class ReconnectStateMachine {
public:
    struct Streaming {
        std::string identity, interface, ip;
        bool operator==(const Streaming&) const = default;
    };
    // `attempt` is the number of drops since the last stream, counted from 1, and `delay` is the
    // matching wait in seconds: attempt 3 goes with 2.
    struct BackingOff {
        std::string identity;
        int64_t attempt = 0;
        double delay = 0;
        bool operator==(const BackingOff&) const = default;
    };
    struct SearchingBonjour {
        std::string identity;
        int64_t attempt = 0;
        bool operator==(const SearchingBonjour&) const = default;
    };
    // The target may lack an identity; its service name then stands in when the identity is read
    // back from the state.
    struct Connecting {
        AutoConnectLookup::Target target;
        int64_t attempt = 0;
        bool operator==(const Connecting&) const = default;
    };
    struct VpnBlocked {
        std::string vpn, setting;
        bool operator==(const VpnBlocked&) const = default;
    };
    // A drop does not leave this state; a reported stream, a stop or `clearSecurityBlock` does.
    struct SecurityBlocked {
        PairingBlock block;
        bool operator==(const SecurityBlocked&) const = default;
    };
    // Also the result of a drop for which no identity is known.
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    // A stop forgets the identity as well, so a late drop after it ends in Idle without a retry.
    struct Stopped {
        bool operator==(const Stopped&) const = default;
    };
    using State = std::variant<Streaming, BackingOff, SearchingBonjour, Connecting, VpnBlocked, SecurityBlocked, Idle,
                               Stopped>;

    struct ScheduleBackoff {
        double delay = 0;
        bool operator==(const ScheduleBackoff&) const = default;
    };
    struct StartBonjourSearch {
        std::string identity;
        bool operator==(const StartBonjourSearch&) const = default;
    };
    // To be carried out at once; a drop answers it in place of a backoff when a standby is ready.
    struct Connect {
        AutoConnectLookup::Target target;
        bool operator==(const Connect&) const = default;
    };
    struct UpdateStatus {
        DisplaySenderStatusState status;
        bool operator==(const UpdateStatus&) const = default;
    };
    struct StopSession {
        bool operator==(const StopSession&) const = default;
    };
    using Action = std::variant<ScheduleBackoff, StartBonjourSearch, Connect, UpdateStatus, StopSession>;

    const State& state() const { return state_; }
    int64_t attempts() const { return attempts_; }
    const std::optional<std::string>& targetIdentity() const { return targetIdentity_; }
    const std::optional<AutoConnectLookup::Target>& warmStandby() const { return warmStandby_; }
    // The transport of the last reported stream; a drop leaves it in place and a stop clears it.
    std::optional<TransportKind> streamingTransport() const { return streamingTransport_; }
    std::optional<double> lastDropAt() const { return lastDropAt_; }

    void noteStreaming(const std::string& identity, const std::string& interface, const std::string& ip,
                       TransportKind transport);
    // `now` (wall-clock seconds) is kept for the record only.
    std::vector<Action> streamDropped(double now = 0);
    std::vector<Action> stop();
    void noteSecurityBlock(const PairingBlock& block);
    void clearSecurityBlock();
    void offerWarmStandby(const AutoConnectLookup::Target& current,
                          const std::optional<AutoConnectLookup::Target>& candidate);
    void dropWarmStandby() { warmStandby_.reset(); }

    static double backoffDelay(int64_t attempts);

private:
    std::optional<std::string> identityFromState() const;

    State state_ = Idle{};
    // Drops since the last reported stream; a stop and a lifted pairing block also set it to zero.
    int64_t attempts_ = 0;
    // Cleared by the next reported stream, but kept across a stop.
    std::optional<double> lastDropAt_;
    // Set by a stream or a drop and cleared by a stop alone, so after a lifted pairing block the
    // next drop still knows its receiver.
    std::optional<std::string> targetIdentity_;
    std::optional<AutoConnectLookup::Target> warmStandby_;
    std::optional<TransportKind> streamingTransport_;
};

}  // namespace tarnwick
