#pragma once
// The session's normal connection to the receiver's control port: a TCP
// connection with no delay, local endpoint reuse and the link's service class,
// bound to this machine's address on the link (port 0) and pinned to the
// link's interface, never over Wi-Fi. Each attempt is an interface-bound
// socket (links/BSDBoundSocketConnection) with those options added.
//
// Linux has no waiting connection and no local-network policy layer, so this
// connection provides both: a connect that fails for a reason that may pass
// (no route yet, the address not yet on the interface, a policy that refuses
// the path) reports waiting(error) and tries again after a back-off of 0.25,
// 0.5, 1 then 2 s, until it becomes ready, fails or is cancelled. A refused
// connect (ECONNREFUSED) or any other error fails it. A policy denial is a
// connect refused with EPERM or EACCES, or answered by an ICMP
// "administratively prohibited" message (read from the socket's error queue):
// the path handler then reports an unsatisfied path whose reason is the
// local-network denial.
//
// States and completions arrive on the queue given to start(); the path
// handler runs there too. Cancel from any thread.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "links/StreamConnection.hpp"
#include "links/TransportKind.hpp"
#include "links/VPNMonitor.hpp"

namespace tarnwick {

class BSDBoundSocketConnection;

// The service class a dialled socket carries, as an IP_TOS value.
enum class DialServiceClass { interactiveVideo, background };
// AF41 (0x88) for interactive video, CS1 (0x20) for background.
int ipTypeOfService(DialServiceClass serviceClass);

// What becomes of a connect that failed with this errno value. A policy
// denial here is a refusal by rules: EPERM and EACCES come from this
// computer's own firewall or security rules (a socket filter, a security
// module); no permission of the app's or VPN setting refuses a path by itself.
enum class DialFailure { transient, policyDenial, fatal };
DialFailure classifyDialError(int code);
// The pause before the attempt after `failedAttempts` failures (1, 2, ...).
double dialRetryDelay(int failedAttempts);

// Sets SO_REUSEADDR, IP_TOS and IP_RECVERR and binds the local address with
// port 0; 0 or the errno value of the step that failed.
int prepareDialSocket(int fd, const std::string& localAddress, DialServiceClass serviceClass);
// When the socket's error queue holds an ICMP destination-unreachable answer
// whose code says the path is administratively prohibited (9, 10, 13): the
// address whose rules sent it, empty when that is this computer (the
// socket's own address or a loopback one). None without such an answer.
std::optional<std::string> dialProhibitedBy(int fd);
// The session's own reading of a policy denial: EPERM, EACCES, ENETDOWN or
// ENETUNREACH, or a description that mentions NECP, a policy, "operation not
// permitted" or "denied" (in any case).
bool isConnectionPolicyError(const ConnectionError& error);

class ReceiverDialConnection final : public StreamConnection,
                                     public std::enable_shared_from_this<ReceiverDialConnection> {
public:
    struct Parameters {
        std::string host;
        uint16_t port = 54321;
        std::string localAddress;
        std::string interfaceName;  // empty when no interface carries localAddress
        TransportKind transportKind = TransportKind::thunderboltBridge;
        DialServiceClass serviceClass = DialServiceClass::interactiveVideo;
    };
    using PathUpdateHandler = std::function<void(const NetworkPathState&)>;

    explicit ReceiverDialConnection(Parameters parameters);
    ~ReceiverDialConnection() override;

    const Parameters& parameters() const { return parameters_; }
    void setPathUpdateHandler(PathUpdateHandler handler);
    // The path as the last attempt left it.
    NetworkPathState currentPath() const;
    // While the path is refused by rules: whose, the address that answered
    // "prohibited", empty for this computer's own rules.
    std::optional<std::string> refusedBy() const;

    void setStateUpdateHandler(StateUpdateHandler handler) override;
    StateUpdateHandler stateUpdateHandler() const override;
    void start(std::shared_ptr<DispatchQueue> queue) override;
    void cancel() override;
    void send(std::optional<Bytes> content, ContentContext contentContext, bool isComplete,
              SendCompletion completion) override;
    void receive(std::size_t minimumIncompleteLength, std::size_t maximumLength, ReceiveCompletion completion) override;
    using StreamConnection::send;

private:
    void beginAttempt();
    void attemptChanged(uint64_t attempt, const ConnectionState& state, std::optional<std::string> prohibitedBy);
    void report(const ConnectionState& state);
    void reportPath(const NetworkPathState& path);
    std::shared_ptr<BSDBoundSocketConnection> readyAttempt() const;

    const Parameters parameters_;
    mutable std::mutex lock_;
    std::shared_ptr<DispatchQueue> queue_;
    std::shared_ptr<BSDBoundSocketConnection> attempt_;
    uint64_t attemptNumber_ = 0;
    int failedAttempts_ = 0;
    ConnectionState state_ = ConnectionState::setup();
    NetworkPathState path_;
    std::optional<std::string> refusedBy_;
    bool cancelled_ = false;
    bool wasReady_ = false;
    StateUpdateHandler stateHandler_;
    PathUpdateHandler pathHandler_;
};

}  // namespace tarnwick
