#pragma once
// An in-memory stream connection pair for tests: what one end sends, the other
// receives. Sends complete at once, on the caller's thread (like a socket write
// that finished immediately); received bytes are always delivered on the
// receiving end's queue, never from inside the peer's send, so an owner that
// sends while holding its own lock is never re-entered. Receives follow the
// shared rules of StreamReceiveBuffer. The pair has no flow control: what the
// test sends is held until received.

#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "links/StreamConnection.hpp"
#include "links/StreamReceiveBuffer.hpp"

namespace tarnwick {

class LoopbackStreamConnection final : public StreamConnection,
                                       public std::enable_shared_from_this<LoopbackStreamConnection> {
public:
    static std::pair<std::shared_ptr<LoopbackStreamConnection>, std::shared_ptr<LoopbackStreamConnection>> makePair();

    void setStateUpdateHandler(StateUpdateHandler handler) override;
    StateUpdateHandler stateUpdateHandler() const override;
    void start(std::shared_ptr<DispatchQueue> queue) override;
    void cancel() override;
    using StreamConnection::send;
    void send(std::optional<Bytes> content, ContentContext contentContext, bool isComplete,
              SendCompletion completion) override;
    void receive(std::size_t minimumIncompleteLength, std::size_t maximumLength,
                 ReceiveCompletion completion) override;

    // Every non-empty send, in order, as it went on the wire.
    std::vector<Bytes> sentChunks() const;
    Bytes sentBytes() const;
    void clearSent();
    // Bytes that arrived and were not yet received.
    std::size_t bufferedByteCount() const;
    // Ends the pair abruptly, as a TCP reset does: this end is cancelled; the
    // other end reports failed(ECONNRESET) on its queue, its receives end with
    // that error once the bytes already there are taken, and its later sends
    // fail with it.
    void reset();

private:
    using Delivery = StreamReceiveBuffer::Delivery;
    void arrive(ByteView bytes, bool ended);
    void arriveReset();
    void end(bool abruptly);
    void post(std::optional<Delivery> delivery);
    void setState(ConnectionState state);

    mutable std::mutex mutex_;
    std::weak_ptr<LoopbackStreamConnection> peer_;
    std::shared_ptr<DispatchQueue> queue_;
    StateUpdateHandler handler_;
    ConnectionState state_ = ConnectionState::setup();
    StreamReceiveBuffer inbound_;
    bool cancelled_ = false;
    std::optional<ConnectionError> broken_;  // the peer reset the pair
    std::vector<Bytes> sent_;
};

}  // namespace tarnwick
