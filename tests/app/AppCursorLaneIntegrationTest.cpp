// The `tarnwick` program sends this computer's pointer to the receiver while
// it streams: the app on a private X server (Xorg with the dummy driver where
// it starts, else Xvfb) streams in Extend to the receiver peer,
// whose profile asks for the version-3 cursor lane and draws the pointer
// itself. The app logs the lane and the relays' start; while XTest sweeps the
// pointer across the streamed display the peer's lane socket gets the
// sampler's "TKC3" datagrams at about 240 a second, their sequence rising;
// and when the pointer's shape changes the peer gets a new `cursorImage`.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "protocol/MonitorPacket.hpp"
#include "tests/app/ExtendStreamingRig.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/RootCursors.hpp"
#include "tests/input/FakePointer.hpp"
#include "tests/peer/CursorLaneReceiver.hpp"
#include "tests/support/XScreenSize.hpp"
#include "tests/support/XorgDummyServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

constexpr int kScreenWidth = 1920;  // this computer's own screen; the virtual display stands beside it
constexpr int kStreamWidth = 1280;
constexpr int kStreamHeight = 800;

uint64_t wallMs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count());
}

template <class Rig>
bool waitForText(Rig& rig, const std::string& text, std::chrono::seconds limit) {
    for (const auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        if (rig.app->standardError().find(text) != std::string::npos) return true;
        if (rig.app->waitForExit(100ms)) break;
    }
    return rig.app->standardError().find(text) != std::string::npos;
}

std::vector<MonitorPacket> cursorImages(const peer::ReceiverPeer& peer) {
    std::vector<MonitorPacket> out;
    for (auto& p : peer.receivedPackets())
        if (p.type == MonitorPacketType::cursorImage) out.push_back(std::move(p));
    return out;
}

uint16_t bigEndian16(const Bytes& bytes, size_t at) { return uint16_t((bytes[at] << 8) | bytes[at + 1]); }

// Where the server has the pointer now.
std::string pointerPlace(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::string place = "unknown";
    if (auto* reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr)) {
        place = std::to_string(reply->root_x) + "," + std::to_string(reply->root_y);
        std::free(reply);
    }
    xcb_disconnect(c);
    return place;
}

// The app streaming with the lane; the pointer's shape changes on the way,
// then XTest sweeps the pointer across the streamed display. The server
// keeps the pointer on its outputs' CRTCs: on Xorg's dummy driver the app
// puts its virtual display on a spare output, Xvfb has none (`whyNoOutput`).
template <class Server>
void theLaneAndThePicture(ExtendStreamingRigOn<Server>& rig, const std::string& whyNoOutput) {
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    rig.display.width = kStreamWidth;
    rig.display.height = kStreamHeight;
    rig.display.cursorOverlay = true;
    rig.display.cursorLane = 2;
    rig.display.cursorV3 = true;
    // Pairing is off: the lane goes in the clear.
    peer::CursorLaneReceiver lane("127.0.0.1", 54321, [] { return std::optional<Bytes>(); },
                                  NoiseCipherSuite::chachaPoly);
    ASSERT_TRUE(lane.start()) << "no UDP socket on 127.0.0.1:54321";
    // The pointer rests on this computer's screen until the stream runs.
    inputtest::FakePointer pointer(rig.xvfb.display());
    pointer.moveTo(100, 100);
    rig.start("\t\"app.tarnwick.preferences.cursorIdle\": {\"bool\": false}");
    ASSERT_TRUE(rig.app);

    ASSERT_TRUE(waitForText(rig, "cursor lane: UDP to 127.0.0.1:54321", 40s)) << rig.tail();
    // The relays start with the cursor updates: on X11 no client may re-time
    // another's scrolls, so pacing is refused and the stream goes on.
    EXPECT_TRUE(waitForText(rig, "Tarnwick: momentum scroll pacing unavailable (event tap refused)", 10s))
        << rig.tail();
    const auto screen = readXScreen(rig.xvfb.display());
    ASSERT_TRUE(screen);
    ASSERT_GE(screen->rootWidth, kScreenWidth + kStreamWidth) << "no virtual display beside the screen";
    // The forced update at the start sends the pointer's picture once.
    ASSERT_TRUE(rig.peer->waitUntil([&] { return !cursorImages(*rig.peer).empty(); }, 10s))
        << rig.peer->log() << "\n" << rig.tail();

    // A new shape for the pointer: one new picture, sent at twice the size.
    const size_t images = cursorImages(*rig.peer).size();
    RootCursors toolkit(rig.xvfb.display());
    ASSERT_TRUE(toolkit.show(60));  // the core font's hand, over the desktop and the streamed display
    pointer.moveTo(kScreenWidth - 5, 1075);  // over the desktop itself, clear of the app's windows
    pointer.moveTo(kScreenWidth - 6, 1075);
    ASSERT_TRUE(rig.peer->waitUntil([&] { return cursorImages(*rig.peer).size() > images; }, 10s))
        << "no cursorImage after the shape changed\n" << rig.tail();
    const auto picture = cursorImages(*rig.peer).back().payload;
    ASSERT_GE(picture.size(), 10u);
    const uint16_t w = bigEndian16(picture, 1), h = bigEndian16(picture, 3);
    EXPECT_EQ(picture[0], 1);
    EXPECT_EQ(picture[9], 2);
    EXPECT_EQ(w % 2, 0);
    EXPECT_EQ(h % 2, 0);
    EXPECT_EQ(picture.size(), 10u + size_t(w) * h * 4);
    EXPECT_LE(bigEndian16(picture, 5), w);
    EXPECT_LE(bigEndian16(picture, 7), h);

    // The pointer onto the streamed display.
    if constexpr (std::is_same_v<Server, XvfbServer>) {
        EXPECT_TRUE(waitForText(rig, "no output of its own (the server has no spare output); the pointer cannot enter it",
                                1s))
            << rig.tail();
        GTEST_SKIP() << whyNoOutput << "; Xvfb keeps the pointer off the virtual display";
    } else {
        EXPECT_EQ(rig.app->standardError().find("the pointer cannot enter it"), std::string::npos) << rig.tail();
    }
    // The app sees two displays, neither mirrored: the output went to its
    // monitor, not beside it as one more display.
    const size_t logMark = rig.app->standardError().size();
    pointer.moveTo(int16_t(kScreenWidth + 40), 100);
    ASSERT_EQ(pointerPlace(rig.xvfb.display()), std::to_string(kScreenWidth + 40) + ",100")
        << "the pointer does not reach the virtual display";

    // A sweep over the streamed display, a move about every millisecond.
    const size_t before = lane.cursors().size();
    const uint64_t sweepStart = wallMs();
    int step = 0, lastX = 0, lastY = 0;
    for (const auto end = std::chrono::steady_clock::now() + 3500ms; std::chrono::steady_clock::now() < end; ++step) {
        lastX = 20 + step % 1200;
        lastY = 100 + (step / 7) % 600;
        pointer.moveTo(int16_t(kScreenWidth + lastX), int16_t(lastY));
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(100ms);  // the last datagrams in flight
    const auto all = lane.cursors();
    ASSERT_GT(all.size(), before) << "no lane datagram while the pointer moved\n" << rig.tail();
    EXPECT_TRUE(lane.rejected().empty()) << lane.rejected().front();
    const std::vector<peer::LaneCursor> swept(all.begin() + long(before), all.end());
    for (size_t i = 0; i < swept.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(swept[i].magic, "TKC3");
        EXPECT_EQ(swept[i].size, 36u);
        EXPECT_FALSE(swept[i].sealed);
        EXPECT_TRUE(swept[i].visible);
        EXPECT_EQ(swept[i].width, swept.front().width);
        EXPECT_EQ(swept[i].height, swept.front().height);
        if (i > 0) {
            EXPECT_GT(swept[i].sequence, swept[i - 1].sequence);
        }
        if (::testing::Test::HasFailure()) break;
    }
    // The rate in the sweep's three whole seconds, by the sender's own clock.
    // A datagram goes only when a tick finds the pointer moved, so a stall of
    // this busy machine (the mover, the server, the app) costs datagrams but
    // never adds any: the best second shows the sampler's pace, and no second
    // may beat it.
    std::vector<long> perSecond;
    for (uint64_t from = sweepStart + 250; from + 1000 <= sweepStart + 3500; from += 1000)
        perSecond.push_back(long(std::count_if(swept.begin(), swept.end(), [&](const peer::LaneCursor& c) {
            return c.timeMs >= from && c.timeMs < from + 1000;
        })));
    std::vector<uint64_t> gaps;
    for (size_t i = 1; i < swept.size(); ++i) gaps.push_back(swept[i].timeMs - swept[i - 1].timeMs);
    std::sort(gaps.begin(), gaps.end());
    if (!gaps.empty())
        std::printf("lane datagrams a second in the sweep: %ld, %ld, %ld (%zu in all, %d moves); gaps ms p50 %llu "
                    "p90 %llu p99 %llu max %llu\n",
                    perSecond[0], perSecond[1], perSecond[2], swept.size(), step,
                    (unsigned long long)gaps[gaps.size() / 2], (unsigned long long)gaps[gaps.size() * 9 / 10],
                    (unsigned long long)gaps[gaps.size() * 99 / 100], (unsigned long long)gaps.back());
    EXPECT_GE(*std::max_element(perSecond.begin(), perSecond.end()), 150)
        << "the sampler runs well under 240 a second";
    EXPECT_LE(*std::max_element(perSecond.begin(), perSecond.end()), 260)
        << "more datagrams than the sampler's 240 a second";
    {
        std::istringstream after(rig.app->standardError().substr(logMark));
        for (std::string line; std::getline(after, line);) {
            if (line.find("display reconfiguration") == std::string::npos) continue;
            const size_t online = line.find("online=[");
            ASSERT_NE(online, std::string::npos) << line;
            EXPECT_EQ(std::count(line.begin() + long(online), line.end(), ','), 1) << line;
            EXPECT_EQ(line.find("mirror"), std::string::npos) << line;
        }
    }
    // The pointer rests where the sweep left it: the last datagram places it
    // there, in the stream's pixels.
    const auto& last = swept.back();
    EXPECT_EQ(last.x, last.width * lastX / kStreamWidth);
    EXPECT_EQ(last.y, last.height * lastY / kStreamHeight);
    lane.stop();
}

TEST(AppCursorLane, ThePointerOverTheStreamedDisplayReachesThePeerAt240AndItsNewShapeAsAPicture) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    std::string whyNoXorg;
    {
        ExtendStreamingRigOn<XorgDummyServer> rig;
        if (rig.xvfb.started()) return theLaneAndThePicture(rig, {});
        whyNoXorg = rig.xvfb.failure();
    }
    // Without the dummy driver the picture still goes; the rate cannot be seen.
    ExtendStreamingRig rig;
    theLaneAndThePicture(rig, whyNoXorg);
}

}  // namespace
