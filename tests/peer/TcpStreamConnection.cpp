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
    return std::shared_ptr<TcpStreamConnection>(new TcpStreamConnection(std::move(host), port));
}

TcpStreamConnection::~TcpStreamConnection() {
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    }
    if (reader_.joinable()) {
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
    std::weak_ptr<TcpStreamConnection> weak = weak_from_this();
    queue_->async([weak, state] {
        auto self = weak.lock();
        if (!self) return;
        auto handler = self->stateUpdateHandler();
        if (handler) handler(state);
    });
}

void TcpStreamConnection::start(std::shared_ptr<DispatchQueue> queue) {
    queue_ = std::move(queue);
    report(ConnectionState::preparing());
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
        report(ConnectionState::failed(ConnectionError::posix(error)));
        return;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) {
            ::close(fd);
            return;
        }
        fd_ = fd;
    }
    report(ConnectionState::ready());
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        {
            std::lock_guard lock(mutex_);
            if (cancelled_) return;
            if (n > 0) {
                inbox_.insert(inbox_.end(), buffer, buffer + n);
            } else if (n == 0) {
                ended_ = true;
            } else if (errno != EINTR) {
                failure_ = ConnectionError::posix(errno);
            }
        }
        deliverIfReady();
        if (n == 0 || (n < 0 && errno != EINTR)) return;
    }
}

void TcpStreamConnection::deliverIfReady() {
    std::weak_ptr<TcpStreamConnection> weak = weak_from_this();
    queue_->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        std::optional<Pending> pending;
        std::optional<Bytes> bytes;
        bool ended = false;
        std::optional<ConnectionError> error;
        {
            std::lock_guard lock(self->mutex_);
            if (!self->pending_) return;
            const bool enough = self->inbox_.size() >= self->pending_->minimum;
            if (!enough && !self->ended_ && !self->failure_) return;
            pending = std::move(self->pending_);
            self->pending_.reset();
            if (!self->inbox_.empty()) {
                const std::size_t count = std::min(self->inbox_.size(), pending->maximum);
                bytes = Bytes(self->inbox_.begin(), self->inbox_.begin() + static_cast<std::ptrdiff_t>(count));
                self->inbox_.erase(self->inbox_.begin(), self->inbox_.begin() + static_cast<std::ptrdiff_t>(count));
            }
            ended = self->ended_ && self->inbox_.empty();
            if (self->inbox_.empty()) error = self->failure_;
        }
        pending->completion(std::move(bytes), std::nullopt, ended, error);
    });
}

void TcpStreamConnection::cancel() {
    std::optional<Pending> pending;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
        pending = std::move(pending_);
        pending_.reset();
    }
    if (pending) {
        auto completion = std::move(pending->completion);
        queue_->async([completion] { completion(std::nullopt, std::nullopt, false, ConnectionError::posix(ECANCELED)); });
    }
    report(ConnectionState::cancelled());
}

void TcpStreamConnection::send(std::optional<Bytes> content, ContentContext, bool, SendCompletion completion) {
    int fd = -1;
    {
        std::lock_guard lock(mutex_);
        if (!cancelled_) fd = fd_;
    }
    if (fd < 0) {
        completion.complete(ConnectionError::posix(ECANCELED));
        return;
    }
    std::optional<ConnectionError> error;
    if (content) {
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
}

void TcpStreamConnection::receive(std::size_t minimumIncompleteLength, std::size_t maximumLength,
                                  ReceiveCompletion completion) {
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) {
            completion(std::nullopt, std::nullopt, false, ConnectionError::posix(ECANCELED));
            return;
        }
        pending_ = Pending{std::max<std::size_t>(minimumIncompleteLength, 1), maximumLength, std::move(completion)};
    }
    deliverIfReady();
}

}  // namespace tarnwick::peer
