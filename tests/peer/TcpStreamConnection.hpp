#pragma once
// A plain loopback TCP stream connection for end-to-end tests: a blocking
// socket with a reader thread; received bytes and state changes are delivered
// on the queue given to start(). Sends write at once on the caller's thread and
// complete there (like an interface-bound socket whose write finished at once);
// a failed write or read reports `failed` on the queue. Receives follow the
// shared rules of StreamReceiveBuffer; the reader stops reading while its
// limit of bytes waits unread, so TCP flow control slows the sender down.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "links/StreamConnection.hpp"
#include "links/StreamReceiveBuffer.hpp"

namespace tarnwick::peer {

class TcpStreamConnection final : public StreamConnection,
                                  public std::enable_shared_from_this<TcpStreamConnection> {
public:
    // Connects to host:port when started.
    static std::shared_ptr<TcpStreamConnection> make(std::string host, uint16_t port);
    ~TcpStreamConnection() override;

    void setStateUpdateHandler(StateUpdateHandler handler) override;
    StateUpdateHandler stateUpdateHandler() const override;
    void start(std::shared_ptr<DispatchQueue> queue) override;
    void cancel() override;
    using StreamConnection::send;
    void send(std::optional<Bytes> content, ContentContext contentContext, bool isComplete,
              SendCompletion completion) override;
    void receive(std::size_t minimumIncompleteLength, std::size_t maximumLength,
                 ReceiveCompletion completion) override;

    // Bytes read from the socket and not yet received by the owner.
    std::size_t bufferedByteCount() const;

private:
    TcpStreamConnection(std::string host, uint16_t port) : host_(std::move(host)), port_(port) {}
    void run();
    void report(ConnectionState state);
    void reportFailure(ConnectionError error);
    void post(std::optional<StreamReceiveBuffer::Delivery> delivery);
    // Reads one chunk once the owner has room for it; false when reading is over.
    bool readOnce(int fd);

    std::string host_;
    uint16_t port_;
    std::shared_ptr<DispatchQueue> queue_;
    mutable std::mutex mutex_;
    std::mutex writeMutex_;
    StateUpdateHandler handler_;
    int fd_ = -1;
    std::condition_variable roomForReading_;
    bool cancelled_ = false;
    bool failureReported_ = false;
    StreamReceiveBuffer inbound_;
    std::thread reader_;
};

}  // namespace tarnwick::peer
