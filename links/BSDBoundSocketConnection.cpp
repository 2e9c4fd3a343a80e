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
#include "platform/DispatchQueue.hpp"

namespace tarnwick {

namespace {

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
          return ::send(fd, data, length, MSG_NOSIGNAL);
      })) {}

BSDBoundSocketConnection::~BSDBoundSocketConnection() { cancel(); }

void BSDBoundSocketConnection::setStateUpdateHandler(StateUpdateHandler handler) {
    std::lock_guard lock(lock_);
    stateUpdateHandler_ = std::move(handler);
}

StateUpdateHandler BSDBoundSocketConnection::stateUpdateHandler() const {
    std::lock_guard lock(lock_);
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

void BSDBoundSocketConnection::start(std::shared_ptr<DispatchQueue> queue) {
    StateUpdateHandler handler;
    {
        std::lock_guard lock(lock_);
        if (state_.kind != ConnectionState::Case::setup || isCancelled_ || !queue) return;
        queue_ = queue;
        state_ = ConnectionState::preparing();
        handler = stateUpdateHandler_;
    }
    if (handler) handler(ConnectionState::preparing());
    std::weak_ptr<BSDBoundSocketConnection> weak = weak_from_this();
    queue->async([weak] {
        if (auto self = weak.lock()) self->beginConnect();
    });
}

bool BSDBoundSocketConnection::isCancelledNow() const {
    std::lock_guard lock(lock_);
    return isCancelled_;
}

void BSDBoundSocketConnection::closeSocket(int fd) {
    if (fd >= 0) closeDescriptor_(fd);
}

void BSDBoundSocketConnection::fail(int code) { transition(ConnectionState::failed(posixError(code))); }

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
    if (auto it = kinds.find(interfaceName); it != kinds.end() && it->second == ConnectionPathKind::wifi) {
        return fail(ENETUNREACH);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return fail(EINVAL);

    errno = 0;
    int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (sock < 0) return fail(errnoElse(ENETDOWN));
    // Signal suppression is per send (MSG_NOSIGNAL); the rest is best effort.
    TarnTransport::configureSocketBuffers(sock, transportKind);
    if (linkRole == TarnTransport::LinkRole::standby) TarnTransport::enableKeepAlive(sock, 1);
    int one = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    errno = 0;
    if (!bindSocketToInterface(sock, interfaceName)) {
        int code = errnoElse(EPERM);
        closeSocket(sock);
        return fail(code);
    }
    if (prepareSocket_) {
        if (int code = prepareSocket_(sock); code != 0) {
            closeSocket(sock);
            return fail(code);
        }
    }
    int flags = ::fcntl(sock, F_GETFL, 0);
    ::fcntl(sock, F_SETFL, (flags < 0 ? 0 : flags) | O_NONBLOCK);
    {
        std::lock_guard lock(lock_);
        if (isCancelled_) {
            closeSocket(sock);
            return;
        }
        fd_ = sock;
    }
    errno = 0;
    if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        installSources();
        transition(ConnectionState::ready());
        return;
    }
    int code = errno;
    if (code == EINPROGRESS) {
        int taken = -1;
        {
            std::lock_guard lock(lock_);
            if (isCancelled_) {
                taken = std::exchange(fd_, -1);
            } else {
                std::weak_ptr<BSDBoundSocketConnection> weak = weak_from_this();
                connectSource_ = DescriptorSource::make(sock, DescriptorSource::Event::writable, queue, [weak] {
                    if (auto self = weak.lock()) self->finishConnect();
                });
                if (connectSource_) {
                    isConnectSourceResumed_ = true;
                    connectSource_->resume();
                } else {
                    taken = std::exchange(fd_, -1);  // nothing could watch the connect
                }
            }
        }
        closeSocket(taken);
        if (taken >= 0 && !isCancelledNow()) fail(EIO);
        return;
    }
    int taken;
    {
        std::lock_guard lock(lock_);
        taken = std::exchange(fd_, -1);
    }
    closeSocket(taken);
    fail(code != 0 ? code : ECONNREFUSED);
}

void BSDBoundSocketConnection::finishConnect() {
    int sock;
    {
        std::lock_guard lock(lock_);
        if (connectSource_) {
            connectSource_->cancel();
            connectSource_.reset();
            isConnectSourceResumed_ = false;
        }
        if (isCancelled_) return;
        sock = fd_;
    }
    int pending = 0;
    socklen_t length = sizeof(pending);
    bool readOk = ::getsockopt(sock, SOL_SOCKET, SO_ERROR, &pending, &length) == 0;
    if (!readOk || pending != 0) {
        int taken;
        {
            std::lock_guard lock(lock_);
            taken = std::exchange(fd_, -1);
        }
        closeSocket(taken);
        fail(pending != 0 ? pending : ECONNREFUSED);
        return;
    }
    installSources();
    transition(ConnectionState::ready());
}

void BSDBoundSocketConnection::installSources() {
    std::lock_guard lock(lock_);
    if (isCancelled_ || fd_ < 0 || !queue_) return;
    std::weak_ptr<BSDBoundSocketConnection> weak = weak_from_this();
    readSource_ = DescriptorSource::make(fd_, DescriptorSource::Event::readable, queue_, [weak] {
        if (auto self = weak.lock()) self->handleReadable();
    });
    if (readSource_) {
        readSource_->resume();
        isReadSourceResumed_ = true;
    }
    writeSource_ = DescriptorSource::make(fd_, DescriptorSource::Event::writable, queue_, [weak] {
        if (auto self = weak.lock()) self->handleWritable();
    });
    isWriteSourceResumed_ = false;
}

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

void BSDBoundSocketConnection::receive(std::size_t minLength, std::size_t maxLength, ReceiveCompletion completion) {
    Lock lock(lock_);
    if (isCancelled_ || fd_ < 0) {
        lock.unlock();
        completion(std::nullopt, std::nullopt, false, posixError(ECANCELED));
        return;
    }
    if (isEOF_) {
        Bytes taken = std::exchange(receiveBuffer_, Bytes());
        lock.unlock();
        completion(taken.empty() ? std::nullopt : std::optional<Bytes>(std::move(taken)), std::nullopt, true, std::nullopt);
        return;
    }
    if (pendingReceive_) {
        // Owners keep one receive outstanding; a second one is refused.
        lock.unlock();
        completion(std::nullopt, std::nullopt, false, posixError(EBUSY));
        return;
    }
    if (receiveBuffer_.size() < minLength || receiveBuffer_.empty()) {
        pendingReceive_ = PendingReceive{minLength, maxLength, std::move(completion)};
        return;
    }
    size_t count = std::min(maxLength, receiveBuffer_.size());
    Bytes out(receiveBuffer_.begin(), receiveBuffer_.begin() + static_cast<std::ptrdiff_t>(count));
    receiveBuffer_.erase(receiveBuffer_.begin(), receiveBuffer_.begin() + static_cast<std::ptrdiff_t>(count));
    lock.unlock();
    completion(std::move(out), std::nullopt, false, std::nullopt);
}

void BSDBoundSocketConnection::deliverPendingReceive(Lock& lock) {
    if (!pendingReceive_ || receiveBuffer_.size() < pendingReceive_->minLength || receiveBuffer_.empty()) return;
    size_t count = std::min(pendingReceive_->maxLength, receiveBuffer_.size());
    Bytes out(receiveBuffer_.begin(), receiveBuffer_.begin() + static_cast<std::ptrdiff_t>(count));
    receiveBuffer_.erase(receiveBuffer_.begin(), receiveBuffer_.begin() + static_cast<std::ptrdiff_t>(count));
    auto completion = std::move(pendingReceive_->completion);
    pendingReceive_.reset();
    lock.unlock();
    completion(std::move(out), std::nullopt, false, std::nullopt);
    lock.lock();
}

void BSDBoundSocketConnection::handleReadable() {
    int sock;
    {
        std::lock_guard lock(lock_);
        sock = fd_;
    }
    if (sock < 0) return;
    Bytes chunk(kReadChunk, 0);
    ssize_t n = ::recv(sock, chunk.data(), chunk.size(), 0);
    int code = errno;
    Lock lock(lock_);
    if (n > 0) {
        receiveBuffer_.insert(receiveBuffer_.end(), chunk.begin(), chunk.begin() + n);
        deliverPendingReceive(lock);
        return;
    }
    if (n == 0) {
        isEOF_ = true;
        // An ended stream stays readable for ever: stop watching it, or the
        // source would fire again and again for nothing.
        if (readSource_ && isReadSourceResumed_) {
            readSource_->suspend();
            isReadSourceResumed_ = false;
        }
        if (pendingReceive_) {
            auto completion = std::move(pendingReceive_->completion);
            pendingReceive_.reset();
            Bytes taken = std::exchange(receiveBuffer_, Bytes());
            lock.unlock();
            completion(taken.empty() ? std::nullopt : std::optional<Bytes>(std::move(taken)), std::nullopt, true, std::nullopt);
        }
        return;
    }
    if (code == EAGAIN || code == EWOULDBLOCK || code == EINTR) return;
    int error = code != 0 ? code : EIO;
    std::optional<PendingReceive> taken = std::exchange(pendingReceive_, std::nullopt);
    lock.unlock();
    if (taken) taken->completion(std::nullopt, std::nullopt, false, posixError(error));
    fail(error);
}

ssize_t BSDBoundSocketConnection::writeChunk(const Bytes& data, size_t offset) {
    if (fd_ < 0) return -1;
    size_t remaining = data.size() - offset;
    size_t length = remaining;
    if (transportKind == TransportKind::usbCable && remaining > kUSBWriteCap - 1) length = kUSBWriteCap;
    errno = 0;
    ssize_t n = sendBytes_(fd_, data.data() + offset, length);
    if (n < 0) return -1;
    return static_cast<ssize_t>(offset) + n;
}

void BSDBoundSocketConnection::send(std::optional<Bytes> content, ContentContext, bool, SendCompletion completion) {
    if (!content || content->empty()) {
        completion.complete(std::nullopt);
        return;
    }
    Lock lock(lock_);
    if (isCancelled_ || fd_ < 0) {
        lock.unlock();
        completion.complete(posixError(ECANCELED));
        return;
    }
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
            fail(error);
            return;
        }
        size_t offset = written < 0 ? 0 : static_cast<size_t>(written);
        outboundQueue_.push_back({std::move(*content), offset, std::move(completion)});
    }
    if (writeSource_ && !isWriteSourceResumed_) {
        writeSource_->resume();
        isWriteSourceResumed_ = true;
    }
}

void BSDBoundSocketConnection::suspendWriteSource() {
    if (writeSource_ && isWriteSourceResumed_) {
        writeSource_->suspend();
        isWriteSourceResumed_ = false;
    }
}

void BSDBoundSocketConnection::handleWritable() {
    Lock lock(lock_);
    while (!outboundQueue_.empty()) {
        auto& first = outboundQueue_.front();
        ssize_t written = writeChunk(first.data, first.offset);
        int code = errno;
        if (written >= 0 && static_cast<size_t>(written) == first.data.size()) {
            auto completion = std::move(first.completion);
            outboundQueue_.pop_front();
            lock.unlock();
            completion.complete(std::nullopt);
            lock.lock();
            continue;
        }
        if (written >= 0) {
            first.offset = static_cast<size_t>(written);
            break;
        }
        if (code == EAGAIN || code == EWOULDBLOCK) break;
        int error = code != 0 ? code : EIO;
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
    int taken;
    std::optional<PendingReceive> receive;
    std::deque<OutboundChunk> chunks;
    StateUpdateHandler handler;
    std::shared_ptr<DescriptorSource> sources[3];
    {
        std::lock_guard lock(lock_);
        if (isCancelled_) return;
        isCancelled_ = true;
        taken = std::exchange(fd_, -1);
        sources[0] = std::move(readSource_);
        sources[1] = std::move(writeSource_);
        sources[2] = std::move(connectSource_);
        for (auto& s : sources) {
            if (s) s->cancel();
        }
        isReadSourceResumed_ = isWriteSourceResumed_ = isConnectSourceResumed_ = false;
        receive = std::exchange(pendingReceive_, std::nullopt);
        chunks = std::exchange(outboundQueue_, {});
        state_ = ConnectionState::cancelled();
        handler = stateUpdateHandler_;
    }
    closeSocket(taken);
    for (auto& chunk : chunks) chunk.completion.complete(posixError(ECANCELED));
    if (receive) receive->completion(std::nullopt, std::nullopt, false, posixError(ECANCELED));
    if (handler) handler(ConnectionState::cancelled());
}

}  // namespace tarnwick
