// The `tarnwick` program tells the receiver which shape the pointer has: the
// app streams in Extend to the receiver peer on a private Xvfb; when the
// desktop's cursor becomes the text cursor (the core font's I-beam under its
// theme name "xterm"), the peer's next `cursor` messages carry the I-beam's
// type, and a pointing hand named "hand2" after it carries the hand's.

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "protocol/InputMessages.hpp"
#include "protocol/MonitorPacket.hpp"
#include "tests/app/ExtendStreamingRig.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/RootCursors.hpp"
#include "tests/input/FakePointer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

constexpr uint16_t kXtermGlyph = 152;  // the core cursor font's I-beam
constexpr uint16_t kHand2Glyph = 60;   // its pointing hand

std::vector<MonitorCursor> cursorMessages(const peer::ReceiverPeer& peer) {
    std::vector<MonitorCursor> out;
    for (const auto& p : peer.receivedPackets()) {
        if (p.type != MonitorPacketType::cursor) continue;
        try {
            out.push_back(MonitorCursor::fromJson(p.payload));
        } catch (const std::exception&) {
        }
    }
    return out;
}

bool aMessageOfType(const peer::ReceiverPeer& peer, size_t from, int64_t type) {
    const auto all = cursorMessages(peer);
    for (size_t i = from; i < all.size(); ++i)
        if (all[i].type == type) return true;
    return false;
}

TEST(AppCursorType, ATextCursorOnTheDesktopReachesThePeerAsTheIBeamType) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    ExtendStreamingRig rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    inputtest::FakePointer pointer(rig.xvfb.display());
    pointer.moveTo(1915, 1075);  // over the desktop itself, clear of the app's windows
    rig.start("\t\"app.tarnwick.preferences.cursorIdle\": {\"bool\": false}");
    ASSERT_TRUE(rig.app);
    // The forced update at the capture start.
    ASSERT_TRUE(rig.peer->waitUntil([&] { return !cursorMessages(*rig.peer).empty(); }, 40s))
        << rig.peer->log() << "\n" << rig.tail();
    ASSERT_FALSE(aMessageOfType(*rig.peer, 0, 1)) << "an I-beam before the desktop showed one";

    size_t mark = cursorMessages(*rig.peer).size();
    RootCursors toolkit(rig.xvfb.display());
    ASSERT_TRUE(toolkit.show(kXtermGlyph, "xterm"));
    pointer.moveTo(1914, 1075);
    EXPECT_TRUE(rig.peer->waitUntil([&] { return aMessageOfType(*rig.peer, mark, 1); }, 10s))
        << "no cursor message with the I-beam's type\n" << rig.tail();

    mark = cursorMessages(*rig.peer).size();
    ASSERT_TRUE(toolkit.show(kHand2Glyph, "hand2"));
    pointer.moveTo(1915, 1075);
    EXPECT_TRUE(rig.peer->waitUntil([&] { return aMessageOfType(*rig.peer, mark, 2); }, 10s))
        << "no cursor message with the pointing hand's type\n" << rig.tail();
}

}  // namespace
