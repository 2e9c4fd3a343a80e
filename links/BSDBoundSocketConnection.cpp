/*
 * Carries one TCP stream from setup to ready, failed or cancelled. start() reports preparing and
 * posts beginConnect to the queue, which checks the interface, prepares the socket and connects;
 * finishConnect picks up a connect that could not end at once. From then on handleReadable feeds
 * inbound_ and receive() takes from it, while send() writes directly and leaves any remainder for
 * handleWritable. State handlers and completions are called with lock_ released, so they may call
 * back into the connection. cancel() takes the shared state out under the lock and answers the
 * waiting work afterwards.
 */
#include "links/BSDBoundSocketConnection.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "links/DescriptorSource.hpp"
#include "links/SocketOptions.hpp"
#include "links/TCPPathRTT.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"

namespace tarnwick {

namespace {

// Callers set errno to 0 before the call they check, so the fallback covers a failure that left no
// code and a stale code is not reported.
int errnoElse(int fallback) { return errno != 0 ? errno : fallback; }

ConnectionError posixError(int code) { return ConnectionError::posix(code); }

}  // namespace

BSDBoundSocketConnection::BSDBoundSocketConnection(std::string host_, uint16_t port_, std::string interfaceName_,
                                                   TransportKind transportKind_, TarnTransport::LinkRole linkRole_,
                                                   HardwareKinds hardwareKinds, CloseDescriptor closeDescriptor,
                                                   SendBytes sendBytes)
    : host(std::move(host_)),
      port(port_),
      interfaceName(std::move(interfaceName_)),
      transportKind(transportKind_),
      linkRole(linkRole_),
      hardwareKinds_(hardwareKinds ? std::move(hardwareKinds) : HardwareKinds([] { return ConnectionDiagnostics::interfaceKindsByName(); })),
      closeDescriptor_(closeDescriptor ? std::move(closeDescriptor) : CloseDescriptor([](int fd) { ::close(fd); })),
      sendBytes_(sendBytes ? std::move(sendBytes) : SendBytes([](int fd, const uint8_t* data, size_t length) {
          // MSG_NOSIGNAL makes a write to a closed peer return EPIPE instead of raising SIGPIPE.
          return ::send(fd, data, length, MSG_NOSIGNAL);
      })) {}

// Quiet: the owner is going away, so nobody is called back. The sources stop
// watching; queued completions and the outstanding receive are dropped.
BSDBoundSocketConnection::~BSDBoundSocketConnection() {
    // The source handlers hold weak references, so one that is already queued finds the object
    // gone and does nothing.
    for (auto* source : {&readSource_, &writeSource_, &connectSource_}) {
        if (*source) (*source)->cancel();
    }
    inbound_.abandon();
}

void BSDBoundSocketConnection::setStateUpdateHandler(StateUpdateHandler handler) {
    std::lock_guard lock(lock_);
    stateUpdateHandler_ = std::move(handler);
}

StateUpdateHandler BSDBoundSocketConnection::stateUpdateHandler() const {
    std::lock_guard lock(lock_);
    // The caller gets a copy, which it can call without holding lock_.
    return stateUpdateHandler_;
}

void BSDBoundSocketConnection::setPrepareSocket(PrepareSocket prepare) {
    std::lock_guard lock(lock_);
    prepareSocket_ = std::move(prepare);
}

ConnectionState BSDBoundSocketConnection::state() const {
    std::lock_guard lock(lock_);
    return state_;
}

size_t BSDBoundSocketConnection::bufferedByteCount() const {
    std::lock_guard lock(lock_);
    return inbound_.bufferedByteCount();
}

// The returned reference keeps the descriptor open for its holder even when cancel() empties
// socket_ meanwhile.
SharedSocket BSDBoundSocketConnection::currentSocket() const {
    std::lock_guard lock(lock_);
    return socket_;
}

std::function<std::optional<double>(const std::string&)> BSDBoundSocketConnection::pathRTTReader() const {
    // The weak reference keeps a reader from prolonging the connection's life. The socket is
    // looked up at each call, so a reader made before the connect works once there is a socket.
    std::weak_ptr<const BSDBoundSocketConnection> weak = weak_from_this();
    return [weak](const std::string& interfaceName) -> std::optional<double> {
        auto self = weak.lock();
        if (!self) return std::nullopt;
        return tcpPathRTTReader(self->currentSocket())(interfaceName);
    };
}

void BSDBoundSocketConnection::noteSocketBufferGrant(const std::optional<TarnTransport::SocketBufferGrant>& grant,
                                                     const std::string& interfaceName) {
    if (!grant || !grant->isBelowRequest()) return;
    ConnectionDiagnostics::connectionLog().notice(
        "connect: socket buffers on {} below the request of {} bytes: send {}, receive {}", interfaceName,
        grant->requested, grant->send, grant->receive);
}

// Works once: only the setup state passes, so a second start, a start after cancel or one without
// a queue returns silently.
void BSDBoundSocketConnection::start(std::shared_ptr<DispatchQueue> queue) {
    StateUpdateHandler handler;
    {
        std::lock_guard lock(lock_);
        if (state_.kind != ConnectionState::Case::setup || isCancelled_ || !queue) return;
        queue_ = queue;
        state_ = ConnectionState::preparing();
        handler = stateUpdateHandler_;
    }
    // Reported on the caller's thread before the connect is posted, so preparing comes ahead of
    // any state beginConnect reports.
    if (handler) handler(ConnectionState::preparing());
    std::weak_ptr<BSDBoundSocketConnection> weak = weak_from_this();
    queue->async([weak] {
        if (auto self = weak.lock()) self->beginConnect();
    });
}

// Goes through transition, so a failure after cancel, or a repeat of the same failed state,
// reaches nobody.
void BSDBoundSocketConnection::fail(int code) { transition(ConnectionState::failed(posixError(code))); }

// Runs on the queue. Until socket_ is set, sock is the only owner of the new descriptor, so each
// early return also releases it.
void BSDBoundSocketConnection::beginConnect() {
    std::shared_ptr<DispatchQueue> queue;
    {
        std::lock_guard lock(lock_);
        queue = queue_;
    }
    if (!queue) return;
    if (::if_nametoindex(interfaceName.c_str()) == 0) return fail(ENXIO);
    // The pinned socket never runs over Wi-Fi.
    auto kinds = hardwareKinds_();
    // Only an interface known to be Wi-Fi is refused; a name missing from the map goes on.
    if (auto it = kinds.find(interfaceName); it != kinds.end() && it->second == ConnectionPathKind::wifi) {
        return fail(ENETUNREACH);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // inet_pton takes a dotted IPv4 address only, so a host name or an IPv6 address ends in
    // EINVAL.
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return fail(EINVAL);

    errno = 0;
    int made = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (made < 0) return fail(errnoElse(ENETDOWN));
    SharedSocket sock = SocketDescriptor::adopt(made, closeDescriptor_);
    // Signal suppression is per send (MSG_NOSIGNAL); the rest is best effort.
    noteSocketBufferGrant(TarnTransport::requestSocketBuffers(made, transportKind), interfaceName);
    // Every link has a bound on silence; a standby one is probed sooner.
    TarnTransport::boundLinkSilence(made, linkRole == TarnTransport::LinkRole::standby ? 1 : 2);
    // Turns off Nagle's algorithm, so small writes are not held back to be merged with later ones.
    int one = 1;
    ::setsockopt(made, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    errno = 0;
    // The binding has to precede the connect, which otherwise would pick its route without regard
    // to the interface.
    if (!bindSocketToInterface(made, interfaceName)) return fail(errnoElse(EPERM));
    // Read without lock_, hence the rule that the hook is set before start. It sees a bound socket
    // that is still in blocking mode.
    if (prepareSocket_) {
        if (int code = prepareSocket_(made); code != 0) return fail(code);
    }
    // Set before connect(), which would otherwise block the queue until the peer answers.
    int flags = ::fcntl(made, F_GETFL, 0);
    ::fcntl(made, F_SETFL, (flags < 0 ? 0 : flags) | O_NONBLOCK);
    {
        std::lock_guard lock(lock_);
        // A cancel that came earlier found no socket_ to take. Checking under the same lock that
        // publishes the socket leaves no gap: either this returns and sock closes it, or a later
        // cancel() finds it.
        if (isCancelled_) return;
        socket_ = sock;
    }
    errno = 0;
    if (::connect(made, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        // The sources come before the ready report, so a handler that sends at once already has a
        // write source for what the socket does not take.
        installSources();
        transition(ConnectionState::ready());
        return;
    }
    int code = errno;
    if (code == EINPROGRESS) {
        bool watched = false;
        {
            std::lock_guard lock(lock_);
            if (isCancelled_) return;
            std::weak_ptr<BSDBoundSocketConnection> weak = weak_from_this();
            // A non-blocking connect signals its end, good or bad, by making the socket writable;
            // finishConnect then asks which it was.
            connectSource_ = DescriptorSource::make(made, DescriptorSource::Event::writable, queue, [weak] {
                if (auto self = weak.lock()) self->finishConnect();
            });
            watched = connectSource_ != nullptr;
            if (watched) {
                isConnectSourceResumed_ = true;
                connectSource_->resume();
            } else {
                socket_.reset();  // nothing could watch the connect
            }
        }
        // Called after the block because transition takes lock_ again, and a std::mutex must not
        // be locked twice by one thread.
        if (!watched) fail(EIO);
        return;
    }
    {
        // socket_ is emptied before the failure is reported, so a send() made from the handler
        // completes with ECANCELED.
        std::lock_guard lock(lock_);
        socket_.reset();
    }
    fail(code != 0 ? code : ECONNREFUSED);
}

// Runs when the connecting socket turns writable. The source is cancelled first: a connected
// socket stays writable and would keep calling here.
void BSDBoundSocketConnection::finishConnect() {
    SharedSocket sock;
    {
        std::lock_guard lock(lock_);
        if (connectSource_) {
            connectSource_->cancel();
            connectSource_.reset();
            isConnectSourceResumed_ = false;
        }
        if (isCancelled_ || !socket_) return;
        sock = socket_;
    }
    // SO_ERROR yields the outcome of the connect, 0 meaning connected. If getsockopt itself fails,
    // pending stays 0 and ECONNREFUSED is reported.
    int pending = 0;
    socklen_t length = sizeof(pending);
    bool readOk = ::getsockopt(sock->get(), SOL_SOCKET, SO_ERROR, &pending, &length) == 0;
    if (!readOk || pending != 0) {
        {
            std::lock_guard lock(lock_);
            socket_.reset();
        }
        // The descriptor is closed before the failure is reported, so that a
        // close hook (which may read the socket's error queue) has run by then.
        sock.reset();
        fail(pending != 0 ? pending : ECONNREFUSED);
        return;
    }
    installSources();
    transition(ConnectionState::ready());
}

// Checks for cancel again, since one may come between the connect and this call. Reading starts
// without waiting for a receive(); the write source stays suspended because an idle socket is
// nearly always writable and would fire without end.
void BSDBoundSocketConnection::installSources() {
    std::lock_guard lock(lock_);
    if (isCancelled_ || !socket_ || !queue_) return;
    std::weak_ptr<BSDBoundSocketConnection> weak = weak_from_this();
    readSource_ = DescriptorSource::make(socket_->get(), DescriptorSource::Event::readable, queue_, [weak] {
        if (auto self = weak.lock()) self->handleReadable();
    });
    // A new source is suspended until resumed. The flag must say so, or updateReadSourceLocked
    // would see no change and never start it.
    isReadSourceResumed_ = false;
    updateReadSourceLocked();
    writeSource_ = DescriptorSource::make(socket_->get(), DescriptorSource::Event::writable, queue_, [weak] {
        if (auto self = weak.lock()) self->handleWritable();
    });
    isWriteSourceResumed_ = false;
}

// The common path for ready and failed. A state equal to the current one is dropped, and nothing
// passes after cancel. The handler is copied under the lock and called outside it, so it may
// itself call cancel() or state().
void BSDBoundSocketConnection::transition(const ConnectionState& state) {
    StateUpdateHandler handler;
    {
        std::lock_guard lock(lock_);
        if (state_ == state || isCancelled_) return;
        state_ = state;
        handler = stateUpdateHandler_;
    }
    if (handler) handler(state);
}

// Reads while the stream goes on and the owner keeps up: an ended stream stays
// readable for ever, and a full buffer leaves the bytes to the kernel so that
// TCP flow control slows the peer down.
void BSDBoundSocketConnection::updateReadSourceLocked() {
    if (!readSource_) return;
    bool wanted = !isReadFinished_ && !inbound_.shouldPauseReading();
    // Acts on a change only, which keeps resumes and suspends paired. The caller holds lock_.
    if (wanted == isReadSourceResumed_) return;
    if (wanted) {
        readSource_->resume();
    } else {
        readSource_->suspend();
    }
    isReadSourceResumed_ = wanted;
}

void BSDBoundSocketConnection::receive(std::size_t minLength, std::size_t maxLength, ReceiveCompletion completion) {
    std::optional<StreamReceiveBuffer::Delivery> delivery;
    {
        Lock lock(lock_);
        // Without a socket, before the connect or after it failed, the request is answered with
        // ECANCELED and never reaches inbound_. After cancel it does go to inbound_, which
        // cancel() has already told.
        if (!isCancelled_ && !socket_) {
            lock.unlock();
            completion(std::nullopt, std::nullopt, false, posixError(ECANCELED));
            return;
        }
        delivery = inbound_.receive(minLength, maxLength, std::move(completion));
        // Taking bytes may bring the buffer back under its limit, so a paused source is resumed
        // here.
        updateReadSourceLocked();
    }
    if (delivery) delivery->run();
}

// Does one recv per event, without lock_, so a slow read does not hold up senders. sock keeps the
// descriptor open if cancel() runs meanwhile.
void BSDBoundSocketConnection::handleReadable() {
    SharedSocket sock = currentSocket();
    if (!sock) return;
    readScratch_.resize(kReadChunk);
    ssize_t n = ::recv(sock->get(), readScratch_.data(), readScratch_.size(), 0);
    // Saved at once, because later calls may overwrite errno.
    int code = errno;
    std::optional<StreamReceiveBuffer::Delivery> delivery;
    int error = 0;
    {
        Lock lock(lock_);
        // Cancelled during the read: the receive was already answered, so these bytes are dropped.
        if (isCancelled_) return;
        if (n > 0) {
            inbound_.append(ByteView(readScratch_.data(), static_cast<size_t>(n)));
        } else if (n == 0) {
            // The peer's end of stream closes only the receiving side; the state stays ready and
            // sends go on.
            inbound_.markEnded();
            isReadFinished_ = true;
        } else if (code == EAGAIN || code == EWOULDBLOCK || code == EINTR) {
            return;
        } else {
            error = code != 0 ? code : EIO;
            inbound_.markFailed(posixError(error));
            isReadFinished_ = true;
        }
        delivery = inbound_.takeReady();
        updateReadSourceLocked();
    }
    // A waiting receive gets its answer before the failed state is reported.
    if (delivery) delivery->run();
    if (error != 0) fail(error);
}

// Needs lock_ held. The result is a position in data, not a count: starting at offset 1000, with
// 3000 bytes taken, it returns 4000, so a chunk is done when the result equals data.size().
ssize_t BSDBoundSocketConnection::writeChunk(const Bytes& data, size_t offset) {
    if (!socket_) return -1;
    size_t remaining = data.size() - offset;
    size_t length = remaining;
    // Limits one write on a USB cable to kUSBWriteCap. If the socket takes each write whole,
    // 4,000,000 bytes go out as 1,536,000, 1,536,000 and 928,000, with a wait for writability
    // between them.
    if (transportKind == TransportKind::usbCable && remaining > kUSBWriteCap - 1) length = kUSBWriteCap;
    errno = 0;
    ssize_t n = sendBytes_(socket_->get(), data.data() + offset, length);
    if (n < 0) return -1;
    return static_cast<ssize_t>(offset) + n;
}

// A write error is reported on the queue: the caller may be holding its own
// lock around send(), and a state handler that closes it would deadlock.
void BSDBoundSocketConnection::reportFailureLater(int code) {
    std::shared_ptr<DispatchQueue> queue;
    {
        std::lock_guard lock(lock_);
        queue = queue_;
    }
    std::weak_ptr<BSDBoundSocketConnection> weak = weak_from_this();
    if (queue) queue->async([weak, code] {
        if (auto self = weak.lock()) self->fail(code);
    });
}

void BSDBoundSocketConnection::send(std::optional<Bytes> content, ContentContext, bool, SendCompletion completion) {
    if (!content || content->empty()) {
        // Nothing to write counts as success, even before the connect or after cancel.
        completion.complete(std::nullopt);
        return;
    }
    Lock lock(lock_);
    if (isCancelled_ || !socket_) {
        lock.unlock();
        completion.complete(posixError(ECANCELED));
        return;
    }
    // Earlier bytes still wait, so a direct write would overtake them in the stream.
    if (!outboundQueue_.empty()) {
        outboundQueue_.push_back({std::move(*content), 0, std::move(completion)});
    } else {
        ssize_t written = writeChunk(*content, 0);
        int code = errno;
        if (written >= 0 && static_cast<size_t>(written) == content->size()) {
            lock.unlock();
            completion.complete(std::nullopt);
            return;
        }
        if (written < 0 && code != EAGAIN && code != EWOULDBLOCK) {
            int error = code != 0 ? code : EIO;
            lock.unlock();
            completion.complete(posixError(error));
            reportFailureLater(error);
            return;
        }
        // Would-block queues the content from 0, a partial write from where it stopped: 10,000
        // bytes of which 4,000 were taken wait at offset 4000.
        size_t offset = written < 0 ? 0 : static_cast<size_t>(written);
        outboundQueue_.push_back({std::move(*content), offset, std::move(completion)});
    }
    if (writeSource_ && !isWriteSourceResumed_) {
        writeSource_->resume();
        isWriteSourceResumed_ = true;
    }
}

// Needs lock_ held. The flag makes a repeated call harmless.
void BSDBoundSocketConnection::suspendWriteSource() {
    if (writeSource_ && isWriteSourceResumed_) {
        writeSource_->suspend();
        isWriteSourceResumed_ = false;
    }
}

// Drains the queue from the front, so sends complete in the order they were queued.
void BSDBoundSocketConnection::handleWritable() {
    Lock lock(lock_);
    while (!outboundQueue_.empty()) {
        auto& first = outboundQueue_.front();
        ssize_t written = writeChunk(first.data, first.offset);
        int code = errno;
        if (written >= 0 && static_cast<size_t>(written) == first.data.size()) {
            // Moved out before the pop destroys the chunk and called unlocked, as it may call
            // send() or cancel(). The loop then looks at the queue afresh; after a cancel it is
            // empty.
            auto completion = std::move(first.completion);
            outboundQueue_.pop_front();
            lock.unlock();
            completion.complete(std::nullopt);
            lock.lock();
            continue;
        }
        if (written >= 0) {
            // A partial write ends this pass; the source stays resumed and the next event
            // continues from here.
            first.offset = static_cast<size_t>(written);
            break;
        }
        if (code == EAGAIN || code == EWOULDBLOCK) break;
        int error = code != 0 ? code : EIO;
        // A hard error fails every queued send, since the stream cannot go on past the gap. The
        // queue is emptied first, so completions that send again do not alter the list being
        // walked.
        auto taken = std::exchange(outboundQueue_, {});
        suspendWriteSource();
        lock.unlock();
        for (auto& chunk : taken) chunk.completion.complete(posixError(error));
        fail(error);
        return;
    }
    if (outboundQueue_.empty()) suspendWriteSource();
}

void BSDBoundSocketConnection::cancel() {
    SharedSocket taken;
    std::optional<StreamReceiveBuffer::Delivery> receive;
    std::deque<OutboundChunk> chunks;
    StateUpdateHandler handler;
    std::shared_ptr<DescriptorSource> sources[3];
    {
        std::lock_guard lock(lock_);
        // A second cancel does nothing, so each waiting send and receive is answered once.
        if (isCancelled_) return;
        isCancelled_ = true;
        taken = std::move(socket_);
        sources[0] = std::move(readSource_);
        sources[1] = std::move(writeSource_);
        sources[2] = std::move(connectSource_);
        for (auto& s : sources) {
            if (s) s->cancel();
        }
        isReadSourceResumed_ = isWriteSourceResumed_ = isConnectSourceResumed_ = false;
        receive = inbound_.cancel();
        chunks = std::exchange(outboundQueue_, {});
        // Set directly, because transition refuses everything once isCancelled_ is true.
        state_ = ConnectionState::cancelled();
        handler = stateUpdateHandler_;
    }
    // Closes the socket now, or when a read in flight lets go of it.
    taken.reset();
    // Owners see a fixed order: queued sends, then the outstanding receive, then the cancelled
    // state.
    for (auto& chunk : chunks) chunk.completion.complete(posixError(ECANCELED));
    if (receive) receive->run();
    if (handler) handler(ConnectionState::cancelled());
}

}  // namespace tarnwick
