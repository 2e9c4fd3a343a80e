#pragma once
// A TCP connection over a plain socket pinned to one named interface
// (SO_BINDTODEVICE), reporting in the same states and errors as the system
// connection so the session can use either. It connects without blocking,
// reads through a readable source, and writes at once when it can, queueing
// only what the socket did not take. Errors are POSIX codes; work cut short
// by cancel completes with ECANCELED. Every socket carries the link's bound on
// silence (TarnTransport::boundLinkSilence): a receiver that stops answering
// fails the connection with ETIMEDOUT within seconds.
//
// Differences from the system connection that owners tolerate: contentContext
// and isComplete are ignored on send, completions may run on the caller's
// thread, and `waiting` is never reported. Receives follow the shared rules of
// StreamReceiveBuffer; reading pauses while its limit of bytes waits unread.
// A failed write completes that send at once and reports `failed` on the
// queue, never from inside send(). The descriptor is shared with every call in
// flight (and with the TCP_INFO reader), so cancel never closes it under one.
// Destroying the connection releases everything without calling anyone back.

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "links/ConnectionPaths.hpp"
#include "links/SocketDescriptor.hpp"
#include "links/StreamReceiveBuffer.hpp"
#include "links/StreamConnection.hpp"
#include "links/TarnTransport.hpp"

namespace tarnwick {

class DescriptorSource;

class BSDBoundSocketConnection final : public StreamConnection,
                                       public std::enable_shared_from_this<BSDBoundSocketConnection> {
public:
    using HardwareKinds = std::function<std::map<std::string, ConnectionPathKind>()>;
    using CloseDescriptor = std::function<void(int)>;
    // One send(2) call; the default adds MSG_NOSIGNAL.
    using SendBytes = std::function<ssize_t(int fd, const uint8_t* data, size_t length)>;

    static constexpr uint16_t kControlPort = 54321;
    static constexpr size_t kReadChunk = 65536;
    static constexpr size_t kUSBWriteCap = 1536000;

    BSDBoundSocketConnection(std::string host, uint16_t port, std::string interfaceName, TransportKind transportKind,
                             TarnTransport::LinkRole linkRole = TarnTransport::LinkRole::primary,
                             HardwareKinds hardwareKinds = {}, CloseDescriptor closeDescriptor = {},
                             SendBytes sendBytes = {});
    ~BSDBoundSocketConnection() override;

    void setStateUpdateHandler(StateUpdateHandler handler) override;
    StateUpdateHandler stateUpdateHandler() const override;
    void start(std::shared_ptr<DispatchQueue> queue) override;
    void cancel() override;
    void send(std::optional<Bytes> content, ContentContext contentContext, bool isComplete,
              SendCompletion completion) override;
    void receive(std::size_t minimumIncompleteLength, std::size_t maximumLength, ReceiveCompletion completion) override;
    using StreamConnection::send;

    const std::string host;
    const uint16_t port;
    const std::string interfaceName;
    const TransportKind transportKind;
    const TarnTransport::LinkRole linkRole;

    ConnectionState state() const;
    // Bytes read from the socket and not yet received by the owner.
    size_t bufferedByteCount() const;
    // The kernel's round trip for this connection's socket, read on any queue.
    // Empty answers before the connect and after cancel.
    std::function<std::optional<double>(const std::string& interfaceName)> pathRTTReader() const;

    // Logs, once, socket buffers granted below the request.
    static void noteSocketBufferGrant(const std::optional<TarnTransport::SocketBufferGrant>& grant,
                                      const std::string& interfaceName);

    // Runs on the new socket after the interface binding and before the
    // connect; a non-zero result (an errno value) fails the attempt with it.
    // Set before start. The session's dial uses it for its own options.
    using PrepareSocket = std::function<int(int fd)>;
    void setPrepareSocket(PrepareSocket prepare);

private:
    struct OutboundChunk {
        Bytes data;
        size_t offset;
        SendCompletion completion;
    };
    using Lock = std::unique_lock<std::mutex>;

    void beginConnect();
    void finishConnect();
    void installSources();
    void transition(const ConnectionState& state);
    void fail(int code);
    void handleReadable();
    void updateReadSourceLocked();
    void reportFailureLater(int code);
    // Bytes written up to (offset after the call), or -1 with errno set.
    ssize_t writeChunk(const Bytes& data, size_t offset);
    void handleWritable();
    void suspendWriteSource();
    SharedSocket currentSocket() const;

    HardwareKinds hardwareKinds_;
    CloseDescriptor closeDescriptor_;
    SendBytes sendBytes_;
    PrepareSocket prepareSocket_;

    mutable std::mutex lock_;
    SharedSocket socket_;
    std::shared_ptr<DispatchQueue> queue_;
    std::shared_ptr<DescriptorSource> readSource_;
    std::shared_ptr<DescriptorSource> writeSource_;
    std::shared_ptr<DescriptorSource> connectSource_;
    bool isReadSourceResumed_ = false;
    bool isReadFinished_ = false;  // end of stream or a read error: nothing more to read
    bool isWriteSourceResumed_ = false;
    bool isConnectSourceResumed_ = false;
    ConnectionState state_ = ConnectionState::setup();
    StateUpdateHandler stateUpdateHandler_;
    std::deque<OutboundChunk> outboundQueue_;
    StreamReceiveBuffer inbound_;
    bool isCancelled_ = false;
    // Only on the queue (handleReadable runs there, one at a time).
    Bytes readScratch_;
};

}  // namespace tarnwick
