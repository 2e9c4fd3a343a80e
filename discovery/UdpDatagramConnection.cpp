/*
 * Sends and receives single datagrams over a connected, non-blocking UDP socket. start() leads to
 * open(), at once for a fixed host or after the resolver answers, and open() reports ready or
 * failed through deliver(). A receive pairs a descriptor source with a handler, and
 * finishReceive() is where data, errors and the time limit all end it. Posted blocks hold weak
 * pointers, so pending work never keeps the connection alive.
 */
#include "discovery/UdpDatagramConnection.hpp"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "links/DescriptorSource.hpp"
#include "platform/DispatchQueue.hpp"

namespace tarnwick {

// Owns the descriptor: cancel() only sets the flag, and the descriptor stays open until the last
// holder lets go.
struct UdpDatagramConnection::Socket {
    int fd = -1;
    std::atomic<bool> cancelled{false};
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
};

std::shared_ptr<UdpDatagramConnection> UdpDatagramConnection::make(NudgeEndpoint endpoint,
                                                                   std::shared_ptr<DispatchQueue> queue,
                                                                   Resolver resolver) {
    // start() and the other methods call weak_from_this(), which yields a usable pointer only when
    // a shared_ptr owns the object; hence the private constructor.
    return std::shared_ptr<UdpDatagramConnection>(
        new UdpDatagramConnection(std::move(endpoint), std::move(queue), std::move(resolver)));
}

UdpDatagramConnection::UdpDatagramConnection(NudgeEndpoint endpoint, std::shared_ptr<DispatchQueue> queue,
                                             Resolver resolver)
    : endpoint_(std::move(endpoint)),
      queue_(std::move(queue)),
      resolver_(std::move(resolver)),
      socket_(std::make_shared<Socket>()) {}

UdpDatagramConnection::~UdpDatagramConnection() {
    // This body runs before the members are destroyed, so the watch is cancelled before ~Socket
    // closes the descriptor.
    socket_->cancelled = true;
    if (receiveSource_) receiveSource_->cancel();
}

void UdpDatagramConnection::start(StateHandler handler) {
    handler_ = std::move(handler);
    std::weak_ptr<UdpDatagramConnection> weak = weak_from_this();
    if (!endpoint_.isBonjourService) {
        auto host = endpoint_.host;
        auto port = endpoint_.port;
        queue_->async([weak, host, port] {
            if (auto self = weak.lock()) self->open(host, port);
        });
        return;
    }
    if (!resolver_) {
        deliver(State::failed);
        return;
    }
    auto queue = queue_;
    resolver_(endpoint_, [weak, queue](std::optional<std::pair<std::string, uint16_t>> address) {
        // The resolver may answer on some other thread, so the answer is moved to the queue before
        // the connection is touched.
        queue->async([weak, address] {
            auto self = weak.lock();
            if (!self) return;
            if (!address)
                self->deliver(State::failed);
            else
                self->open(address->first, address->second);
        });
    });
}

void UdpDatagramConnection::open(const std::string& host, uint16_t port) {
    // cancel() may have run while the address was being resolved or this block was waiting.
    if (socket_->cancelled) return;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    // Numeric only, so getaddrinfo makes no name lookup that could block the queue. A host name,
    // or an IPv6 address given AF_INET above, ends in State::failed.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* result = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &result) != 0 || !result) {
        deliver(State::failed);
        return;
    }
    int fd = ::socket(result->ai_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Connecting a UDP socket sends nothing. It fixes the peer, so send() needs no address and a
    // refused datagram can show up as an error on recv().
    bool ok = fd >= 0 && ::connect(fd, result->ai_addr, result->ai_addrlen) == 0;
    ::freeaddrinfo(result);
    if (!ok) {
        if (fd >= 0) ::close(fd);
        deliver(State::failed);
        return;
    }
    socket_->fd = fd;
    deliver(State::ready);
}

void UdpDatagramConnection::deliver(State state) {
    std::weak_ptr<UdpDatagramConnection> weak = weak_from_this();
    queue_->async([weak, state] {
        auto self = weak.lock();
        // The handler is looked up when the block runs, so clearing it also silences states
        // already posted. The copy keeps the function alive if it clears itself while running.
        if (!self || !self->handler_) return;
        auto handler = self->handler_;
        handler(state);
    });
}

void UdpDatagramConnection::clearStateHandler() { handler_ = nullptr; }

bool UdpDatagramConnection::hasStateHandler() const { return static_cast<bool>(handler_); }

void UdpDatagramConnection::send(Bytes datagram, std::function<void(bool)> done) {
    // True means that the kernel took the whole datagram, not that it arrived. Before open() has
    // succeeded the descriptor is -1 and the result is false.
    bool ok = socket_->fd >= 0 && !socket_->cancelled &&
              ::send(socket_->fd, datagram.data(), datagram.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(datagram.size());
    queue_->async([done, ok] {
        if (done) done(ok);
    });
}

void UdpDatagramConnection::receiveMessage(std::function<void(std::optional<Bytes>)> handler) {
    if (socket_->cancelled) return;
    if (receiveSource_) finishReceive(std::nullopt);  // a second receive replaces the first, which gets nothing
    std::weak_ptr<UdpDatagramConnection> weak = weak_from_this();
    if (socket_->fd >= 0) {
        receiveSource_ = DescriptorSource::make(socket_->fd, DescriptorSource::Event::readable, queue_, [weak] {
            if (auto self = weak.lock()) self->readDatagram();
        });
    }
    // Must follow finishReceive() above, which empties receiveHandler_.
    receiveHandler_ = std::move(handler);
    // Without an open socket there is nothing to watch; the handler still gets its empty answer,
    // but from the queue and not inside this call.
    if (!receiveSource_) {
        queue_->async([weak] {
            if (auto self = weak.lock()) self->finishReceive(std::nullopt);
        });
        return;
    }
    // Ties the timer to this receive. If receive 1 ends after 2 s and receive 2 starts at 3 s, the
    // timer firing at 10 s carries 1, finds 2 and leaves the newer receive alone.
    const uint64_t generation = ++receiveGeneration_;
    receiveSource_->resume();
    queue_->asyncAfter(kReceiveLimitSeconds, [weak, generation] {
        auto self = weak.lock();
        if (self && self->receiveGeneration_ == generation && self->receiveSource_) self->finishReceive(std::nullopt);
    });
}

void UdpDatagramConnection::readDatagram() {
    if (!receiveSource_) return;
    // recv() cuts a datagram longer than 2048 bytes to that size. An empty datagram gives 0 and is
    // handed on as empty data, not as a failure.
    Bytes buffer(2048);
    const ssize_t got = ::recv(socket_->fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;  // watched again
    if (got < 0) {
        finishReceive(std::nullopt);  // e.g. the port refused the datagram
        return;
    }
    buffer.resize(static_cast<size_t>(got));
    finishReceive(std::move(buffer));
}

void UdpDatagramConnection::finishReceive(std::optional<Bytes> data) {
    if (receiveSource_) {
        receiveSource_->cancel();
        receiveSource_.reset();
    }
    // The handler is taken out and called last because it may start the next receive, whose source
    // and handler would otherwise be wiped here.
    auto handler = std::move(receiveHandler_);
    receiveHandler_ = nullptr;
    if (handler && !socket_->cancelled) handler(std::move(data));
}

void UdpDatagramConnection::cancel() {
    // Only the first call gets past the exchange. A waiting receive handler is dropped without
    // being called, while the state handler is told.
    if (socket_->cancelled.exchange(true)) return;
    if (receiveSource_) receiveSource_->cancel();
    receiveSource_.reset();
    receiveHandler_ = nullptr;
    if (handler_) deliver(State::cancelled);
}

}  // namespace tarnwick
