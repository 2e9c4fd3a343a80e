#pragma once
// The planner behind auto-connect's recovery after a link drops: each event
// goes in, a list of at most one action comes out for the caller to carry out.
// No timers, no I/O; the caller also reads and resets the fields directly.

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarnwick {

class LinkRecovery {
public:
    struct Peer {
        std::string identity;
        std::string address;
        bool operator==(const Peer&) const = default;
    };
    enum class Interruption { cable, wake, bridgeReset, addressChange };

    struct Connecting {
        Peer peer;
        bool operator==(const Connecting&) const = default;
    };
    struct None {
        bool operator==(const None&) const = default;
    };
    struct Discovering {
        bool operator==(const Discovering&) const = default;
    };
    using Attempt = std::variant<Connecting, None, Discovering>;

    struct Connect {
        Peer peer;
        bool operator==(const Connect&) const = default;
    };
    struct Discover {
        bool operator==(const Discover&) const = default;
    };
    struct CancelRetry {
        bool operator==(const CancelRetry&) const = default;
    };
    using Action = std::variant<Connect, Discover, CancelRetry>;

    std::optional<Peer> latestPeer;
    bool retryPending = false;
    std::optional<Interruption> interruption;
    Attempt attempt = None{};
    bool securityBlocked = false;

    std::vector<Action> noteInterruption(Interruption reason);
    std::vector<Action> peerDiscovered(const std::string& identity, const std::string& address);
    std::vector<Action> endRecovery();
};

}  // namespace tarnwick
