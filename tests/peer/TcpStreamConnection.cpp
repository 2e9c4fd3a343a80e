/*
 * Runs a TCP client connection with one reader thread that connects, reads into a receive buffer
 * and hands results to the owner's queue. State changes go through that queue too, so the owner's
 * handler is not called on the reader thread. One mutex guards the buffer, the descriptor and the
 * flags, and callbacks run after it is released. Call start() before the other operations, since
 * they post to the queue it stores.
 */
#include "tests/peer/TcpStreamConnection.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/DispatchQueue.hpp"

namespace tarnwick::peer {

std::shared_ptr<TcpStreamConnection> TcpStreamConnection::make(std::string host, uint16_t port) {
    // Owned by a shared_ptr from the outset, because start() and report() take references from the
    // object itself.
    return std::shared_ptr<TcpStreamConnection>(new TcpStreamConnection(std::move(host), port));
}

TcpStreamConnection::~TcpStreamConnection() {
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
        inbound_.abandon();
    }
    roomForReading_.notify_all();
    if (reader_.joinable()) {
        // The reader holds a reference of its own, so the last one can be dropped on that very
        // thread, and a thread cannot join itself.
        if (reader_.get_id() == std::this_thread::get_id()) {
            reader_.detach();
        } else {
            reader_.join();
        }
    }
    if (fd_ >= 0) ::close(fd_);
}

void TcpStreamConnection::setStateUpdateHandler(StateUpdateHandler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

StateUpdateHandler TcpStreamConnection::stateUpdateHandler() const {
    std::lock_guard lock(mutex_);
    return handler_;
}

void TcpStreamConnection::report(ConnectionState state) {
    // Weak, so a queued report does not keep the connection alive; if it is gone, the report is
    // dropped. The handler is looked up when the report runs, so a replaced or cleared one is
    // honoured.
    std::weak_ptr<TcpStreamConnection> weak = weak_from_this();
    queue_->async([weak, state] {
        auto self = weak.lock();
        if (!self) return;
        auto handler = self->stateUpdateHandler();
        if (handler) handler(state);
    });
}

// Once, and never after cancel.
void TcpStreamConnection::reportFailure(ConnectionError error) {
    {
        std::lock_guard lock(mutex_);
        if (cancelled_ || failureReported_) return;
        failureReported_ = true;
    }
    report(ConnectionState::failed(error));
}

void TcpStreamConnection::post(std::optional<StreamReceiveBuffer::Delivery> delivery) {
    if (!delivery) return;
    auto shared = std::make_shared<StreamReceiveBuffer::Delivery>(std::move(*delivery));
    queue_->async([shared] { shared->run(); });
}

std::size_t TcpStreamConnection::bufferedByteCount() const {
    std::lock_guard lock(mutex_);
    return inbound_.bufferedByteCount();
}

void TcpStreamConnection::start(std::shared_ptr<DispatchQueue> queue) {
    queue_ = std::move(queue);
    report(ConnectionState::preparing());
    // The queue is stored before the thread starts, because the thread reports through it.
    reader_ = std::thread([self = shared_from_this()] { self->run(); });
}

void TcpStreamConnection::run() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    ::inet_pton(AF_INET, host_.c_str(), &address.sin_addr);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        reportFailure(ConnectionError::posix(error));
        return;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    {
        std::lock_guard lock(mutex_);
        // A cancel during the connect found no descriptor to shut down, so it is noticed here,
        // before the socket is published.
        if (cancelled_) {
            ::close(fd);
            return;
        }
        fd_ = fd;
    }
    report(ConnectionState::ready());
    while (readOnce(fd)) {
    }
}

bool TcpStreamConnection::readOnce(int fd) {
    {
        std::unique_lock lock(mutex_);
        // While the buffer is full nothing is read, so the kernel's window fills and TCP slows the
        // sender. A receive or a cancel wakes this wait.
        roomForReading_.wait(lock, [this] { return cancelled_ || !inbound_.shouldPauseReading(); });
        if (cancelled_) return false;
    }
    uint8_t buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // Saved at once, since locking and later calls may change errno.
    const int code = errno;
    if (n < 0 && code == EINTR) return true;
    std::optional<StreamReceiveBuffer::Delivery> delivery;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return false;
        if (n > 0) {
            inbound_.append(ByteView(buffer, static_cast<std::size_t>(n)));
        } else if (n == 0) {
            inbound_.markEnded();
        } else {
            inbound_.markFailed(ConnectionError::posix(code));
        }
        delivery = inbound_.takeReady();
    }
    // Posted before the failure, so the owner gets the receive's result ahead of the failed state.
    post(std::move(delivery));
    if (n < 0) reportFailure(ConnectionError::posix(code));
    return n > 0;
}

void TcpStreamConnection::cancel() {
    std::optional<StreamReceiveBuffer::Delivery> delivery;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
        // Wakes a reader blocked in recv(). The descriptor is closed later, in the destructor, so
        // its number is not reused under a running read.
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
        delivery = inbound_.cancel();
    }
    roomForReading_.notify_all();
    post(std::move(delivery));
    report(ConnectionState::cancelled());
}

void TcpStreamConnection::send(std::optional<Bytes> content, ContentContext, bool, SendCompletion completion) {
    int fd = -1;
    {
        std::lock_guard lock(mutex_);
        if (!cancelled_) fd = fd_;
    }
    // Also taken before the connection is ready, as no descriptor is published until then.
    if (fd < 0) {
        completion.complete(ConnectionError::posix(ECANCELED));
        return;
    }
    std::optional<ConnectionError> error;
    if (content) {
        // Keeps concurrent sends from mixing their bytes when one needs several writes. It is
        // separate from the state mutex, so a blocked send does not stop reading or cancelling.
        std::lock_guard writing(writeMutex_);
        std::size_t offset = 0;
        while (offset < content->size()) {
            const ssize_t n = ::send(fd, content->data() + offset, content->size() - offset, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) continue;
                error = ConnectionError::posix(errno);
                break;
            }
            offset += static_cast<std::size_t>(n);
        }
    }
    completion.complete(error);
    // Reported on the queue, never from inside send().
    if (error) reportFailure(*error);
}

void TcpStreamConnection::receive(std::size_t minimumIncompleteLength, std::size_t maximumLength,
                                  ReceiveCompletion completion) {
    std::optional<StreamReceiveBuffer::Delivery> delivery;
    bool cancelled = false;
    {
        std::lock_guard lock(mutex_);
        cancelled = cancelled_;
        delivery = inbound_.receive(minimumIncompleteLength, maximumLength, std::move(completion));
    }
    // After a cancel the answer comes straight from this call instead of through the queue.
    if (cancelled && delivery) {
        delivery->run();
        return;
    }
    // Taking bytes may have brought the buffer below its limit, so a paused reader has to look
    // again.
    roomForReading_.notify_all();
    post(std::move(delivery));
}

}  // namespace tarnwick::peer
