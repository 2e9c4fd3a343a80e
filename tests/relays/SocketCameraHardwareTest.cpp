// The socket client sends a picture from the picture's own memory: on the wire
// each enqueue is exactly the framed message (stream, host time, size, planes),
// whole however the socket cuts it, and the next request follows it intact.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "relays/CameraDeviceWire.hpp"
#include "relays/CameraHardware.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;
namespace Wire = CameraDeviceWire;

namespace {

// An extension that takes `count` messages, answering each with status 0 (and
// a unique identifier for a deviceUID request), and keeps them.
class RecordingExtension {
public:
    RecordingExtension(const std::string& path, int count) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        bound_ = listener_ >= 0 && ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(listener_, 1) == 0;
        if (bound_) server_ = std::thread([this, count] { serve(count); });
    }
    ~RecordingExtension() {
        if (server_.joinable()) server_.join();
        if (listener_ >= 0) ::close(listener_);
    }
    bool bound() const { return bound_; }
    // The messages as they arrived, once the server is done.
    const std::vector<Wire::Bytes>& messages() {
        if (server_.joinable()) server_.join();
        return messages_;
    }
private:
    static bool readAll(int fd, uint8_t* into, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::recv(fd, into + done, size - done, 0);
            if (n <= 0) return false;
            done += std::size_t(n);
        }
        return true;
    }
    void serve(int count) {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        for (int k = 0; k < count; ++k) {
            Wire::Bytes message(4);
            if (!readAll(fd, message.data(), 4)) break;
            Wire::Reader reader(message.data(), 4);
            const uint32_t length = reader.u32();
            message.resize(4 + length);
            if (!readAll(fd, message.data() + 4, length)) break;
            messages_.push_back(message);
            const Wire::Bytes value = Wire::Kind(message[4]) == Wire::Kind::deviceUID ? Wire::text("uid") : Wire::Bytes{};
            const Wire::Bytes answer = Wire::answer(0, value);
            if (::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) != ssize_t(answer.size())) break;
        }
        ::close(fd);
    }

    int listener_ = -1;
    bool bound_ = false;
    std::thread server_;
    std::vector<Wire::Bytes> messages_;
};

Wire::Bytes framedPicture(uint32_t stream, uint64_t hostTime, const CameraPicture& picture) {
    Wire::Bytes body;
    Wire::putU32(body, stream);
    Wire::putPicture(body, {hostTime, uint16_t(picture.width), uint16_t(picture.height), picture.planes});
    return Wire::frame(Wire::Kind::enqueue, body);
}

}  // namespace

TEST(SocketCameraHardware, APictureGoesOutAsOneFramedMessageFromItsOwnMemory) {
    tarnwick::testing::TempDir folder;
    const std::string path = (folder / "extension.sock").string();
    RecordingExtension extension(path, 5);
    ASSERT_TRUE(extension.bound());
    auto hardware = makeSocketCameraHardware(path);

    auto small = std::make_shared<CameraPicture>();
    small->width = 2;
    small->height = 2;
    small->planes = {1, 2, 3, 4, 5, 6};
    // Larger than the socket's buffer: the extension reads it while it is still on its way.
    auto large = std::make_shared<CameraPicture>();
    large->width = kCameraWidth;
    large->height = kCameraHeight;
    large->planes.resize(CameraPicture::byteCount(kCameraWidth, kCameraHeight));
    for (std::size_t i = 0; i < large->planes.size(); ++i) large->planes[i] = uint8_t(i * 7 + i / 4096);

    std::shared_ptr<CameraBufferQueue> queue;
    ASSERT_EQ(hardware->copyBufferQueue(9, queue), 0);  // asks the stream's name
    ASSERT_TRUE(queue);
    EXPECT_EQ(queue->enqueue(small, 0x0102030405060708ULL), 0);
    EXPECT_EQ(queue->enqueue(large, 42), 0);
    EXPECT_EQ(hardware->deviceUID(3), std::optional<std::string>("uid"));
    EXPECT_EQ(queue->enqueue(small, 43), 0);

    const auto& messages = extension.messages();
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0], Wire::request(Wire::Kind::streamName, {9}));
    EXPECT_EQ(messages[1], framedPicture(9, 0x0102030405060708ULL, *small));
    EXPECT_TRUE(messages[2] == framedPicture(9, 42, *large)) << "the large picture arrived altered";
    EXPECT_EQ(messages[3], Wire::request(Wire::Kind::deviceUID, {3}));
    EXPECT_EQ(messages[4], framedPicture(9, 43, *small));
}

// An extension that stops (SIGSTOP) once it has named its stream: nothing
// reads its connection any more, nor takes new ones. A picture that fills the
// socket, and every call after it, fail within about the answer's wait
// instead of holding their caller (the main queue) without end.
TEST(SocketCameraHardware, AnExtensionThatStoppedHoldsNoCallUp) {
    tarnwick::testing::TempDir folder;
    const std::string path = (folder / "extension.sock").string();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    std::thread extension([listener, stopped] {
        const int fd = ::accept(listener, nullptr, nullptr);
        uint8_t request[64];
        if (fd >= 0 && ::recv(fd, request, sizeof request, 0) > 0) {
            const Wire::Bytes answer = Wire::answer(0, Wire::text("iMac Camera Feed"));
            ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
        while (!*stopped) std::this_thread::sleep_for(std::chrono::milliseconds(20));  // stopped: reads nothing
        if (fd >= 0) ::close(fd);
    });
    auto hardware = makeSocketCameraHardware(path);
    std::shared_ptr<CameraBufferQueue> queue;
    ASSERT_EQ(hardware->copyBufferQueue(9, queue), 0);
    auto large = std::make_shared<CameraPicture>();
    large->width = kCameraWidth;
    large->height = kCameraHeight;
    large->planes.resize(CameraPicture::byteCount(kCameraWidth, kCameraHeight));

    auto done = std::make_shared<std::atomic<int>>(0);
    // Its own thread, so that a call that never returns fails the test instead of holding it.
    std::thread calls([hardware, queue, large, done] {
        for (int k = 0; k < 3; ++k) {
            EXPECT_NE(queue->enqueue(large, 1), 0);
            EXPECT_TRUE(hardware->devices().empty());
            *done += 1;
        }
    });
    const auto start = std::chrono::steady_clock::now();
    while (*done < 3 && std::chrono::steady_clock::now() - start < std::chrono::seconds(15))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const bool returned = *done == 3;
    if (returned)
        calls.join();
    else
        calls.detach();
    *stopped = true;
    extension.join();
    ::close(listener);
    ASSERT_TRUE(returned) << "a call to the stopped extension never returned (" << done->load() << " of 3 rounds)";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}
