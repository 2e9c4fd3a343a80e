// The cursor path at the level of its pieces: XTest moves on Xvfb, the X11
// pointer source, the cursor poll and the lane writer; a loopback receiver
// opens the sealed "TKC3" datagrams and matches them with the control messages.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cmath>
#include <mutex>

#include "input/CursorLaneDatagram.hpp"
#include "input/CursorLaneSocket.hpp"
#include "input/CursorLaneWriter.hpp"
#include "input/CursorPoll.hpp"
#include "input/PointerSource.hpp"
#include "pairing/SecureLane.hpp"
#include "platform/DispatchQueue.hpp"
#include "protocol/MonitorPacket.hpp"
#include "tests/input/EncryptedLaneFixture.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;

namespace {

// Follows one pointer move through the whole path. A faked motion on the X server wakes the
// pointer source, which tells the poll; the poll samples the position and gives it to the writer,
// which sends a sealed datagram and returns the state for the control message. The receiver here
// takes the datagrams from a loopback socket, and the test matches both by sequence number. The
// poll is made, stopped and destroyed on its queue, while the test thread waits for datagrams.
struct UdpReceiver {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    uint16_t port = 0;
    UdpReceiver() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        // The bind asked for port 0, which lets the system pick a free one, so the number has to
        // be read back.
        port = ntohs(address.sin_port);
    }
    ~UdpReceiver() { ::close(fd); }
    // A timeout, an error and an empty datagram all come back as no value, and the caller simply
    // tries again.
    std::optional<Bytes> next(int timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1) return std::nullopt;
        Bytes buffer(2048);
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) return std::nullopt;
        buffer.resize(size_t(n));
        return buffer;
    }
};

TEST(CursorLane, XTestMovesReachTheReceiverSealedWithMatchingSequences) {
    tarnwick::testing::XvfbServer xvfb(1280, 800);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    inputtest::EncryptedLane secure;
    ASSERT_EQ(secure.transport->phase(), SecureSessionPhase::encrypted);
    UdpReceiver receiver;
    std::string error;
    auto lane = CursorLaneSocket::open("127.0.0.1", receiver.port, error);
    ASSERT_TRUE(lane) << error;
    CursorLaneWriter writer(std::move(lane), secure.transport, 3);

    auto queue = DispatchQueue::make("app.tarnwick.test.cursor");
    auto source = makeX11PointerSource(xvfb.display());
    // The poll fills `messages` on the queue while the test thread reads them.
    std::mutex mutex;
    std::vector<MonitorCursor> messages;  // the control messages, decoded back
    std::unique_ptr<CursorPoll> poll;
    queue->sync([&] {
        poll = std::make_unique<CursorPoll>(
            Clock::on(queue), true,
            [&]() -> std::optional<MonitorCursor> {
                auto p = source->position();
                if (!p) return std::nullopt;
                MonitorCursor c;
                c.x = p->x;
                c.y = p->y;
                c.width = 1280;
                c.height = 800;
                c.visible = true;
                // The control message's time is the event time in whole milliseconds.
                c.t = std::floor(p->eventUs / 1000.0);
                c.buttons = p->buttons;
                c.eventUs = p->eventUs;
                return c;
            },
            [&](const MonitorCursor& state) {
                // `write` returns the state with the sequence number it used, so building the
                // packet from that result is what ties the two paths together.
                auto packet = cursorControlPacket(writer.write(state));
                ASSERT_TRUE(packet);
                Bytes buffer = *packet;
                auto framed = nextMonitorPacket(buffer, true);
                std::lock_guard lock(mutex);
                messages.push_back(MonitorCursor::fromJson(framed->payload));
            });
        poll->start();
    });
    // Started after the poll exists, because the callback uses `poll` without a check.
    ASSERT_TRUE(source->start(queue, [&](const PointerPosition&) { poll->noteActivity(); }));

    xcb_connection_t* fake = xcb_connect(xvfb.display().c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(fake)).data->root;
    // The detail value 0 makes the motion absolute, so the pointer lands on 321, 654 wherever it
    // was.
    xcb_test_fake_input(fake, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, 321, 654, 0);
    // xcb buffers requests; without the flush the motion might not leave the client.
    xcb_flush(fake);

    std::optional<CursorLaneDatagram> moved;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!moved && std::chrono::steady_clock::now() < deadline) {
        auto record = receiver.next(200);
        if (!record) continue;
        ASSERT_EQ(Bytes(record->begin(), record->begin() + 4), (Bytes{'T', 'K', 'E', '1'}));
        SecureLane::ReplayWindow window;
        const Bytes opened =
            SecureLane::open(*record, *secure.responder.laneReceiveKey, NoiseCipherSuite::chachaPoly, window);
        auto datagram = decodeCursorLaneDatagram(opened);
        ASSERT_TRUE(datagram);
        EXPECT_EQ(datagram->form, CursorLaneForm::tkc3);
        EXPECT_EQ(opened.size(), kCursorLaneLongSize);
        // Datagrams with the earlier position may arrive first and are passed over.
        if (datagram->x == 321 && datagram->y == 654) moved = datagram;
    }
    // The source goes first, so that no further movement reaches a stopped poll.
    source->stop();
    queue->sync([&] { poll->stop(); });
    xcb_disconnect(fake);

    ASSERT_TRUE(moved) << "no datagram with the moved pointer arrived";
    std::lock_guard lock(mutex);
    auto match = std::find_if(messages.begin(), messages.end(), [&](const MonitorCursor& m) { return m.s == moved->sequence; });
    ASSERT_NE(match, messages.end());
    EXPECT_EQ(match->x, 321);
    EXPECT_EQ(match->y, 654);
    // Each message is one above the message before it, so none was lost or numbered twice.
    for (size_t i = 1; i < messages.size(); ++i) EXPECT_EQ(*messages[i].s, *messages[i - 1].s + 1);
    // The mutex is still held here, so the poll has to be stopped by now: a sample waiting for the
    // lock would block the queue that `sync` waits for.
    queue->sync([&] { poll.reset(); });
}

}  // namespace
