/*
 * Listens on a UDP socket for cursor datagrams and sorts them into decoded cursors and reasons for
 * refusal. A thread polls the socket and hands each datagram to take, which opens it first when a
 * lane key is present and then has readLaneCursor check its layout. Results gather under a mutex,
 * and the accessors return copies, so they can be read while the thread runs. The caller starts
 * the receiver after construction; stop ends the thread before the socket is closed.
 */
#include "tests/peer/CursorLaneReceiver.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

namespace tarnwick::peer {

namespace {

// There is no bounds check here: the caller must make sure that at + count lies within the bytes.
// Up to eight bytes fit the result.
uint64_t bigEndian(ByteView bytes, size_t at, size_t count) {
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i) value = (value << 8) | bytes[at + i];
    return value;
}

bool startsWith(ByteView bytes, const char* magic) {
    return bytes.size() >= 4 && std::memcmp(bytes.data(), magic, 4) == 0;
}

}  // namespace

std::optional<LaneCursor> readLaneCursor(ByteView d, std::string& why) {
    if (d.size() < 4) {
        why = "shorter than a magic";
        return std::nullopt;
    }
    LaneCursor c;
    c.magic.assign(reinterpret_cast<const char*>(d.data()), 4);
    size_t expected = 0;
    if (c.magic == "TKC1")
        expected = 28;
    else if (c.magic == "TKC2" || c.magic == "TKC3")
        expected = 36;
    if (expected == 0) {
        why = "unknown magic";
        return std::nullopt;
    }
    // The length must match exactly. Because of this check, the fixed offsets below can be read
    // without further tests.
    if (d.size() != expected) {
        why = c.magic + " of " + std::to_string(d.size()) + " bytes";
        return std::nullopt;
    }
    c.size = d.size();
    c.sequence = static_cast<uint32_t>(bigEndian(d, 4, 4));
    c.x = static_cast<uint16_t>(bigEndian(d, 8, 2));
    c.y = static_cast<uint16_t>(bigEndian(d, 10, 2));
    c.width = static_cast<uint16_t>(bigEndian(d, 12, 2));
    c.height = static_cast<uint16_t>(bigEndian(d, 14, 2));
    if (d[16] > 1) {
        why = "visible byte " + std::to_string(d[16]);
        return std::nullopt;
    }
    c.visible = d[16] == 1;
    c.buttons = d[17];
    if (c.magic != "TKC3" && c.buttons != 0) {
        why = c.magic + " with buttons";
        return std::nullopt;
    }
    c.generation = static_cast<uint16_t>(bigEndian(d, 18, 2));
    c.timeMs = bigEndian(d, 20, 8);
    // Only the 36-byte layouts carry this field; for TKC1 it keeps its initial value.
    if (expected == 36) c.eventUs = bigEndian(d, 28, 8);
    return c;
}

CursorLaneReceiver::CursorLaneReceiver(std::string address, uint16_t port,
                                       std::function<std::optional<Bytes>()> laneKey, NoiseCipherSuite suite)
    : address_(std::move(address)), port_(port), laneKey_(std::move(laneKey)), suite_(suite) {}

CursorLaneReceiver::~CursorLaneReceiver() { stop(); }

bool CursorLaneReceiver::start() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    // inet_pton returns 1 only for a valid address. On either failure the descriptor is closed and
    // set to -1, so a later stop does not close it again.
    if (::inet_pton(AF_INET, address_.c_str(), &address.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(std::exchange(fd_, -1));
        return false;
    }
    // This has to be cleared before the thread starts, or a receiver started again after stop
    // would leave its loop at once.
    stopping_ = false;
    thread_ = std::thread([this] { receiveLoop(); });
    return true;
}

void CursorLaneReceiver::stop() {
    stopping_ = true;
    // The join comes before the close, so the loop can't poll a descriptor that is already closed.
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

void CursorLaneReceiver::receiveLoop() {
    uint8_t buffer[2048];
    while (!stopping_) {
        pollfd p{fd_, POLLIN, 0};
        // The 20 ms limit lets the loop look at stopping_ again when no data comes, which keeps
        // stop from hanging.
        if (::poll(&p, 1, 20) <= 0) continue;
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0) take(ByteView(buffer, static_cast<size_t>(n)));
    }
}

void CursorLaneReceiver::take(ByteView datagram) {
    // The key is asked for anew with each datagram, so the lane can turn encrypted while the
    // thread runs. The call is made before the mutex is taken.
    const auto key = laneKey_ ? laneKey_() : std::nullopt;
    std::lock_guard lock(mutex_);
    Bytes opened;
    bool sealed = false;
    if (key) {
        if (!startsWith(datagram, "TKE1")) {
            rejected_.push_back("a datagram in the clear on an encrypted lane");
            return;
        }
        try {
            // window_ carries over from one record to the next, so a replayed record also throws
            // and ends up in the rejected list.
            opened = SecureLane::open(datagram, *key, suite_, window_);
        } catch (const std::exception& e) {
            rejected_.push_back(std::string("a sealed record that does not open: ") + e.what());
            return;
        }
        sealed = true;
    } else {
        opened.assign(datagram.begin(), datagram.end());
    }
    std::string why;
    auto cursor = readLaneCursor(opened, why);
    if (!cursor) {
        rejected_.push_back(why);
        return;
    }
    cursor->sealed = sealed;
    cursors_.push_back(*cursor);
}

std::vector<LaneCursor> CursorLaneReceiver::cursors() const {
    std::lock_guard lock(mutex_);
    return cursors_;
}

std::vector<std::string> CursorLaneReceiver::rejected() const {
    std::lock_guard lock(mutex_);
    return rejected_;
}

}  // namespace tarnwick::peer
