/*
 * Connects to a Unix stream socket and collects what arrives on a background thread, while the
 * test's thread sends requests. The reading thread cuts the stream into length-prefixed messages,
 * counts answers and stores parsed pictures. Both results are shared under one lock and handed out
 * as copies, so a test can poll them with waitFor.
 */
#include "tests/relays/CameraReader.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace tarnwick::testing {

namespace Wire = CameraDeviceWire;

bool waitFor(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A last look catches a condition met during the final sleep, and makes a zero limit still ask
    // once.
    return ready();
}

CameraReader::CameraReader(const std::string& socketPath) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (connected_) reader_ = std::thread([this] { readLoop(); });
}

CameraReader::~CameraReader() {
    ::shutdown(fd_, SHUT_RDWR);
    // The shutdown ends a blocked recv, so the join can finish; closing comes last because the
    // thread uses the descriptor until then.
    if (reader_.joinable()) reader_.join();
    ::close(fd_);
}

bool CameraReader::send(Wire::Kind kind, std::initializer_list<uint32_t> objects) {
    return sendBytes(Wire::request(kind, objects));
}

bool CameraReader::sendBytes(const Wire::Bytes& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

std::vector<Wire::PictureBody> CameraReader::pictures() {
    std::lock_guard guard(lock_);
    return pictures_;
}

std::size_t CameraReader::answers() {
    std::lock_guard guard(lock_);
    return answers_;
}

bool CameraReader::readAll(uint8_t* into, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::recv(fd_, into + done, size - done, 0);
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

void CameraReader::readLoop() {
    for (;;) {
        uint8_t header[5];
        if (!readAll(header, 5)) return;
        Wire::Reader length(header, 4);
        const uint32_t size = length.u32();
        // The size counts the kind byte already read: 1 means an empty body, and 0 would wrap
        // around in size - 1.
        if (size < 1 || size > Wire::kMaxMessage) return;
        Wire::Bytes body(size - 1);
        if (!readAll(body.data(), body.size())) return;
        // Locked only after the blocking reads, so callers fetching results never wait on the
        // socket.
        std::lock_guard guard(lock_);
        if (Wire::Kind(header[4]) == Wire::Kind::answer) {
            answers_ += 1;
        } else if (Wire::Kind(header[4]) == Wire::Kind::picture) {
            Wire::Reader reader(body.data(), body.size());
            if (auto picture = Wire::readPicture(reader)) pictures_.push_back(std::move(*picture));
        }
    }
}

}  // namespace tarnwick::testing
