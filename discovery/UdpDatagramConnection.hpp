#pragma once
// A short-lived UDP "connection" to one nudge endpoint: resolves the endpoint
// (a fixed host and port, or a Bonjour service through the given resolver),
// connects a datagram socket and delivers every event on `queue`. Calls come
// from `queue` too. A receive waits on the process's one descriptor reactor
// (links/DescriptorSource), never on a thread of its own, and gives up after
// kReceiveLimitSeconds.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "discovery/NudgeNetwork.hpp"

namespace tarnwick {

class DispatchQueue;
class DescriptorSource;

class UdpDatagramConnection final : public DatagramConnection,
                                    public std::enable_shared_from_this<UdpDatagramConnection> {
public:
    // Hands back the numeric host and port of a Bonjour endpoint, or nothing.
    using Resolver = std::function<void(const NudgeEndpoint&,
                                        std::function<void(std::optional<std::pair<std::string, uint16_t>>)>)>;

    static std::shared_ptr<UdpDatagramConnection> make(NudgeEndpoint endpoint, std::shared_ptr<DispatchQueue> queue,
                                                       Resolver resolver = {});
    ~UdpDatagramConnection() override;

    void start(StateHandler handler) override;
    void clearStateHandler() override;
    bool hasStateHandler() const override;
    void send(Bytes datagram, std::function<void(bool)> done) override;
    void receiveMessage(std::function<void(std::optional<Bytes>)> handler) override;
    void cancel() override;

    struct Socket;
    // The longest a receive waits; callers give up well before.
    static constexpr double kReceiveLimitSeconds = 10.0;

private:
    UdpDatagramConnection(NudgeEndpoint endpoint, std::shared_ptr<DispatchQueue> queue, Resolver resolver);
    void open(const std::string& host, uint16_t port);
    void deliver(State state);
    void readDatagram();
    void finishReceive(std::optional<Bytes> data);

    NudgeEndpoint endpoint_;
    std::shared_ptr<DispatchQueue> queue_;
    Resolver resolver_;
    StateHandler handler_;
    std::shared_ptr<Socket> socket_;
    // The receive in progress (one at a time), on `queue`.
    std::shared_ptr<DescriptorSource> receiveSource_;
    std::function<void(std::optional<Bytes>)> receiveHandler_;
    uint64_t receiveGeneration_ = 0;
};

}  // namespace tarnwick
