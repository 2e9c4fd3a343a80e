#pragma once
// What the nudge controller needs of the network: a browse of the iMacs'
// nudge services and short-lived datagram connections to one of them. The app
// uses the Avahi and UDP backend (AvahiNudgeNetwork.hpp); tests pass their own.
// Every callback arrives on the main queue.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bytes.hpp"

namespace tarnwick {

inline constexpr const char* kNudgeServiceType = "_tarnwick-nudge._udp";

// Where a datagram goes: a Bonjour service (name, type, domain), resolved when
// the connection starts, or a fixed host and port.
struct NudgeEndpoint {
    std::string name;
    std::string type = kNudgeServiceType;
    std::string domain = "local.";
    bool isBonjourService = true;
    std::string host;    // fixed endpoints only
    uint16_t port = 0;   // fixed endpoints only
    bool operator==(const NudgeEndpoint&) const = default;
};

struct NudgeBrowseResult {
    NudgeEndpoint endpoint;
    std::map<std::string, Bytes> txt;
};

class DatagramConnection {
public:
    enum class State { ready, failed, cancelled };
    using StateHandler = std::function<void(State)>;

    virtual ~DatagramConnection() = default;
    virtual void start(StateHandler handler) = 0;
    virtual void clearStateHandler() = 0;
    virtual bool hasStateHandler() const = 0;
    // Sends one whole datagram; `done` hears whether it went out.
    virtual void send(Bytes datagram, std::function<void(bool)> done) = 0;
    // Waits for one datagram; nothing when the connection ends first.
    virtual void receiveMessage(std::function<void(std::optional<Bytes>)> handler) = 0;
    virtual void cancel() = 0;
};

class NudgeNetwork {
public:
    // Ends its browse when released.
    class Browse {
    public:
        virtual ~Browse() = default;
    };

    virtual ~NudgeNetwork() = default;
    // Each report carries every service currently found.
    virtual std::unique_ptr<Browse> browse(std::function<void(std::vector<NudgeBrowseResult>)> onResults) = 0;
    virtual std::shared_ptr<DatagramConnection> connect(const NudgeEndpoint& endpoint) = 0;
};

}  // namespace tarnwick
