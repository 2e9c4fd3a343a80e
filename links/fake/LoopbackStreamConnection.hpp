#pragma once
// An in-memory stream connection pair for tests: what one end sends, the other
// receives. Sends complete at once, on the caller's thread (like a socket write
// that finished immediately); received bytes are always delivered on the
// receiving end's queue, never from inside the peer's send, so an owner that
// sends while holding its own lock is never re-entered.

#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "links/StreamConnection.hpp"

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

private:
    struct Pending {
        std::size_t minimum = 1;
        std::size_t maximum = 0;
        ReceiveCompletion completion;
    };
    void arrive(ByteView bytes, bool ended);
    void scheduleDelivery();
    void deliver();
    void setState(ConnectionState state);

    mutable std::mutex mutex_;
    std::weak_ptr<LoopbackStreamConnection> peer_;
    std::shared_ptr<DispatchQueue> queue_;
    StateUpdateHandler handler_;
    ConnectionState state_ = ConnectionState::setup();
    Bytes inbox_;
    bool peerEnded_ = false;
    bool cancelled_ = false;
    std::optional<Pending> pending_;
    std::vector<Bytes> sent_;
};

}  // namespace tarnwick
