// The camera devices as the camera extension serves them over its Unix
// socket: one connection, made on first use and again after a failure; each
// call is one request and its answer, waited for at most a short while so
// that a stuck extension never holds the main queue. A picture goes out from
// its own memory: no message is built around it.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/Environment.hpp"
#include "relays/CameraDeviceWire.hpp"
#include "relays/CameraHardware.hpp"

namespace tarnwick {

namespace {

namespace Wire = CameraDeviceWire;
constexpr int kAnswerWaitMilliseconds = 500;

// One connection to the extension; every call under one lock.
class ExtensionConnection {
public:
    explicit ExtensionConnection(std::string path) : path_(std::move(path)) {}
    ~ExtensionConnection() { close(); }

    // The answer's status and value; none when the extension did not answer.
    // The message is `head` followed by `tailSize` bytes at `tail`, sent as they lie.
    std::optional<std::pair<int32_t, Wire::Bytes>> call(const Wire::Bytes& head, const uint8_t* tail = nullptr,
                                                        std::size_t tailSize = 0) {
        std::lock_guard guard(lock_);
        if (fd_ < 0 && !connect()) return std::nullopt;
        if (!writeAll(head, tail, tailSize)) return fail();
        for (;;) {
            Wire::Bytes header(5);
            if (!readAll(header.data(), header.size())) return fail();
            Wire::Reader reader(header.data(), 4);
            const uint32_t length = reader.u32();
            if (length < 1 || length > Wire::kMaxMessage) return fail();
            Wire::Bytes body(length - 1);
            if (!readAll(body.data(), body.size())) return fail();
            if (Wire::Kind(header[4]) != Wire::Kind::answer) continue;  // pictures are not for us
            Wire::Reader answer(body.data(), body.size());
            const auto status = int32_t(answer.u32());
            if (answer.failed()) return fail();
            return std::pair{status, answer.rest()};
        }
    }

private:
    bool connect() {
        sockaddr_un address{};
        if (path_.size() >= sizeof address.sun_path) return false;
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
        // Never waits: an extension that stopped taking its connections off
        // the queue (hung, stopped) fills its backlog, and a blocking connect
        // would then wait for it without end.
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd_ < 0) return false;
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            close();
            return false;
        }
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            close();
            return false;
        }
        // A write waits as long as an answer does: an extension that stopped
        // reading (its socket full) fails the call instead of holding it.
        const timeval limit{0, kAnswerWaitMilliseconds * 1000};
        if (::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) {
            close();
            return false;
        }
        return true;
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    std::nullopt_t fail() {
        close();
        return std::nullopt;
    }
    bool writeAll(const Wire::Bytes& head, const uint8_t* tail, std::size_t tailSize) {
        const std::size_t total = head.size() + tailSize;
        std::size_t done = 0;
        while (done < total) {
            iovec parts[2];
            int count = 0;
            if (done < head.size())
                parts[count++] = iovec{const_cast<uint8_t*>(head.data()) + done, head.size() - done};
            const std::size_t intoTail = done > head.size() ? done - head.size() : 0;
            if (tailSize > intoTail) parts[count++] = iovec{const_cast<uint8_t*>(tail) + intoTail, tailSize - intoTail};
            msghdr message{};
            message.msg_iov = parts;
            message.msg_iovlen = std::size_t(count);
            const ssize_t n = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += std::size_t(n);
        }
        return true;
    }
    bool readAll(uint8_t* into, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            pollfd waiting{fd_, POLLIN, 0};
            const int ready = ::poll(&waiting, 1, kAnswerWaitMilliseconds);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return false;
            const ssize_t n = ::recv(fd_, into + done, size - done, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += std::size_t(n);
        }
        return true;
    }

    const std::string path_;
    std::mutex lock_;
    int fd_ = -1;  // guarded by lock_
};

std::vector<uint32_t> identifiersOf(const std::optional<std::pair<int32_t, Wire::Bytes>>& answer) {
    std::vector<uint32_t> ids;
    if (!answer || answer->first != 0) return ids;
    Wire::Reader reader(answer->second.data(), answer->second.size());
    while (reader.remaining() >= 4) ids.push_back(reader.u32());
    return ids;
}

std::optional<std::string> textOf(const std::optional<std::pair<int32_t, Wire::Bytes>>& answer) {
    if (!answer || answer->first != 0) return std::nullopt;
    return std::string(answer->second.begin(), answer->second.end());
}

int32_t statusOf(const std::optional<std::pair<int32_t, Wire::Bytes>>& answer) {
    return answer ? answer->first : Wire::kStatusNotRunning;
}

class SocketBufferQueue final : public CameraBufferQueue {
public:
    SocketBufferQueue(std::shared_ptr<ExtensionConnection> connection, uint32_t stream)
        : connection_(std::move(connection)), stream_(stream) {}
    // The stream and the picture's fields, framed for the planes that follow
    // them straight from the picture.
    int32_t enqueue(const CameraPicturePtr& picture, uint64_t hostTimeNanoseconds) override {
        Wire::Bytes fields;
        Wire::putU32(fields, stream_);
        Wire::PictureBody sent;
        sent.hostTimeNanoseconds = hostTimeNanoseconds;
        sent.width = uint16_t(picture->width);
        sent.height = uint16_t(picture->height);
        Wire::putPicture(fields, sent);
        Wire::Bytes head;
        Wire::putU32(head, uint32_t(1 + fields.size() + picture->planes.size()));
        head.push_back(uint8_t(Wire::Kind::enqueue));
        head.insert(head.end(), fields.begin(), fields.end());
        return statusOf(connection_->call(head, picture->planes.data(), picture->planes.size()));
    }

private:
    std::shared_ptr<ExtensionConnection> connection_;
    uint32_t stream_;
};

class SocketCameraHardware final : public CameraHardware {
public:
    explicit SocketCameraHardware(std::string path) : connection_(std::make_shared<ExtensionConnection>(std::move(path))) {}

    std::vector<uint32_t> devices() override {
        return identifiersOf(connection_->call(Wire::request(Wire::Kind::devices, {Wire::kSystemObject})));
    }
    std::optional<std::string> deviceUID(uint32_t device) override {
        return textOf(connection_->call(Wire::request(Wire::Kind::deviceUID, {device})));
    }
    std::vector<uint32_t> streams(uint32_t device) override {
        return identifiersOf(connection_->call(Wire::request(Wire::Kind::streams, {device})));
    }
    std::optional<std::string> streamName(uint32_t stream) override {
        return textOf(connection_->call(Wire::request(Wire::Kind::streamName, {stream})));
    }
    std::optional<std::string> watching(uint32_t stream) override {
        return textOf(connection_->call(Wire::request(Wire::Kind::readWatching, {stream})));
    }
    int32_t copyBufferQueue(uint32_t stream, std::shared_ptr<CameraBufferQueue>& queue) override {
        // The extension keeps the queue; holding it only needs the stream to be there.
        if (!streamName(stream)) return Wire::kStatusUnknownObject;
        queue = std::make_shared<SocketBufferQueue>(connection_, stream);
        return 0;
    }
    int32_t startStream(uint32_t device, uint32_t stream) override {
        return statusOf(connection_->call(Wire::request(Wire::Kind::startStream, {device, stream})));
    }
    int32_t stopStream(uint32_t device, uint32_t stream) override {
        return statusOf(connection_->call(Wire::request(Wire::Kind::stopStream, {device, stream})));
    }

private:
    std::shared_ptr<ExtensionConnection> connection_;
};

}  // namespace

std::optional<std::string> cameraExtensionSocketPath() {
    const auto runtime = Environment::get("XDG_RUNTIME_DIR");
    if (!runtime || runtime->empty() || runtime->front() != '/') return std::nullopt;
    return *runtime + "/tarnwick-camera/extension.sock";
}

std::shared_ptr<CameraHardware> makeSocketCameraHardware(std::string socketPath) {
    return std::make_shared<SocketCameraHardware>(std::move(socketPath));
}

bool cameraExtensionAnswers(const std::string& socketPath) {
    ExtensionConnection connection(socketPath);
    return statusOf(connection.call(Wire::request(Wire::Kind::devices, {Wire::kSystemObject}))) == 0;
}

bool cameraExtensionListens(const std::string& socketPath) {
    sockaddr_un address{};
    if (socketPath.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    // A listener whose queue is full is there too: only a refusal or no socket means none.
    const bool there = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 || errno == EAGAIN;
    ::close(fd);
    return there;
}

bool askCameraExtensionToQuit(const std::string& socketPath) {
    ExtensionConnection connection(socketPath);
    return statusOf(connection.call(Wire::request(Wire::Kind::quit, {Wire::kSystemObject}))) == 0;
}

std::optional<std::string> cameraExtensionServedApp(const std::string& socketPath) {
    ExtensionConnection connection(socketPath);
    auto served = textOf(connection.call(Wire::request(Wire::Kind::servedApp, {Wire::kSystemObject})));
    if (served && served->empty()) return std::nullopt;
    return served;
}

}  // namespace tarnwick
