// The `tarnwick` program takes the receiver's keyboard and pointer: the app on
// a private Xvfb (its pairing keys in a private unlocked gnome-keyring on a
// private session bus) dials the receiver peer with pairing on, the person confirms
// the code on the setup walk's pairing page (Return through XTest), and once
// the link is encrypted the peer's sealed move and key reach another client's
// window on this X server as pointer motion and a typed "a", and its click
// lands where its move put the pointer though another client moved the
// pointer in between. A move sent in
// the clear over the same link is never applied. A prompt question over the
// encrypted link lends this computer's keyboard until it closes.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "protocol/InputMessages.hpp"
#include "protocol/MonitorPacket.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/PairedInputRig.hpp"
#include "tests/app/XPerson.hpp"
#include "tests/input/XInputObserver.hpp"
#include "tests/peer/ReceiverPeer.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/TextTail.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

Bytes inputPacket(const char* kind, std::optional<int64_t> dx, std::optional<uint16_t> keyCode) {
    MonitorInputEvent e;
    e.kind = kind;
    e.dx = dx;
    if (dx) e.dy = 0;
    e.keyCode = keyCode;
    return makeMonitorPacket(MonitorPacketType::inputEvent, e.toJson());
}

TEST(AppInputRelay, SealedInputFromTheReceiverMovesThePointerAndTypesIntoAWindow) {
    // The X server joins the test's own network, so its clients reach it there.
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    PairedInputRig<XvfbServer> rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    // A receiver that relays its prompts; the pointer's own moves go on the
    // cursor lane, its move tap listening.
    rig.display.cursorLane = 2;
    rig.offers = "\"promptRelay\":1,";
    rig.start();
    if (::testing::Test::HasFatalFailure()) return;
    auto& peer = *rig.peer;
    auto& app = *rig.app;
    const auto& xvfb = rig.xvfb;

    // The code opens the setup walk on its pairing page; the person compares it
    // and presses Return, which answers that the codes match.
    std::optional<uint32_t> window;
    const std::string paired = rig.pair(&window);
    ASSERT_TRUE(paired.empty()) << paired;
    Person person(xvfb.display());
    ASSERT_TRUE(person.ok());

    // Another client's window holds the focus and sees what the app injects.
    inputtest::Observer observer(xvfb.display());
    ASSERT_TRUE(observer.ok());
    observer.take();
    const auto start = observer.query().first;

    ASSERT_TRUE(peer.sendPacket(inputPacket("move", 30, std::nullopt)));
    ASSERT_TRUE(peer.sendPacket(inputPacket("keyDown", std::nullopt, 0)));
    ASSERT_TRUE(peer.sendPacket(inputPacket("keyUp", std::nullopt, 0)));
    // What the observer sees until an event of `type` (at most 10 s).
    const auto seenUntil = [&](uint8_t type) {
        std::vector<inputtest::Seen> seen;
        const auto arrived = [&] {
            return std::any_of(seen.begin(), seen.end(), [type](const auto& s) { return s.type == type; });
        };
        for (auto until = std::chrono::steady_clock::now() + 10s; !arrived() && std::chrono::steady_clock::now() < until;) {
            for (const auto& s : observer.take()) seen.push_back(s);
            if (!arrived() && app.waitForExit(20ms)) break;
        }
        return seen;
    };
    const auto seen = seenUntil(XCB_KEY_RELEASE);
    ASSERT_TRUE(std::any_of(seen.begin(), seen.end(), [](const auto& s) { return s.type == XCB_KEY_RELEASE; }))
        << "the key never arrived; seen " << seen.size() << "\n" << tailOf(app.standardError(), 4000);
    EXPECT_EQ(observer.query().first, (InputPoint{start.x + 30, start.y}));
    const auto press = std::find_if(seen.begin(), seen.end(), [](const auto& s) { return s.type == XCB_KEY_PRESS; });
    ASSERT_NE(press, seen.end());
    EXPECT_EQ(press->keysym, uint32_t('a'));
    EXPECT_GE(std::count_if(seen.begin(), seen.end(), [](const auto& s) { return s.type == XCB_MOTION_NOTIFY; }), 1);

    // Another client moves the pointer after the iMac's move (xdotool: a warp,
    // then XTest motion of its own, as a remote-desktop server or a
    // keyboard-and-mouse sharing tool sends): the iMac's click that follows,
    // with no move before it, lands where the relay put the pointer.
    ASSERT_TRUE(app.waitForError("cursor lane: UDP to 127.0.0.1:54321", 10s)) << tailOf(app.standardError(), 4000);
    for (const char* other : {"mousemove 700 600", "mousemove_relative 200 150"}) {
        SCOPED_TRACE(other);
        const InputPoint before = observer.query().first;
        ASSERT_TRUE(peer.sendPacket(inputPacket("move", 20, std::nullopt)));
        for (auto until = std::chrono::steady_clock::now() + 10s;
             observer.query().first == before && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(20ms);
        const InputPoint relayPlace = observer.query().first;
        ASSERT_NE(relayPlace, before) << "the move never arrived\n" << tailOf(app.standardError(), 4000);
        std::this_thread::sleep_for(300ms);  // the move tap has heard the relay's motion
        ASSERT_EQ(std::system(("DISPLAY=" + xvfb.display() + " xdotool " + other).c_str()), 0);
        ASSERT_NE(observer.query().first, relayPlace);
        std::this_thread::sleep_for(300ms);  // and the other client's
        observer.take();
        ASSERT_TRUE(peer.sendPacket(inputPacket("leftDown", std::nullopt, std::nullopt)));
        ASSERT_TRUE(peer.sendPacket(inputPacket("leftUp", std::nullopt, std::nullopt)));
        const auto clicks = seenUntil(XCB_BUTTON_RELEASE);
        const auto down = std::find_if(clicks.begin(), clicks.end(), [](const auto& s) { return s.type == XCB_BUTTON_PRESS; });
        ASSERT_NE(down, clicks.end()) << "no click arrived\n" << tailOf(app.standardError(), 4000);
        EXPECT_EQ((InputPoint{double(down->x), double(down->y)}), relayPlace) << "the click landed where " << other << " left it";
    }

    // Over this encrypted link a question on the iMac's screen borrows the
    // keyboard: the report goes back and a key typed here reaches the peer.
    const auto typed = [&] {
        const auto all = peer.receivedPackets();
        return std::count_if(all.begin(), all.end(), [](const auto& p) {
            return p.type == MonitorPacketType::inputEvent && MonitorInputEvent::fromJson(p.payload).kind == "keyDown";
        });
    };
    ASSERT_TRUE(peer.sendPacket(makeMonitorPacket(MonitorPacketType::promptRelay,
                                                  bytesOf(R"({"v":1,"seq":7,"open":1,"relay":1})"))));
    ASSERT_TRUE(peer.waitUntil([&] {
        for (const auto& p : peer.receivedPackets())
            if (p.type == MonitorPacketType::promptRelay && p.payload == bytesOf(R"({"relay":1,"seq":7,"v":1})")) return true;
        return false;
    }, 10s)) << "no report\n" << tailOf(app.standardError(), 4000);
    ASSERT_TRUE(person.pressIn(*window, 'a'));
    ASSERT_TRUE(peer.waitUntil([&] { return typed() > 0; }, 10s)) << "the key never reached the peer\n"
                                                                   << tailOf(app.standardError(), 4000);
    // The question closed, keys stay here again.
    ASSERT_TRUE(peer.sendPacket(makeMonitorPacket(MonitorPacketType::promptRelay,
                                                  bytesOf(R"({"v":1,"seq":7,"open":0,"relay":0})"))));
    ASSERT_TRUE(app.waitForError("[prompt] question 7 closed")) << tailOf(app.standardError(), 4000);
    const auto typedWhileRelaying = typed();
    ASSERT_TRUE(person.pressIn(*window, 'a'));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(typed(), typedWhileRelaying) << "a key went to the peer after the question closed";

    app.terminate();
    EXPECT_TRUE(app.waitForExit(5s)) << "the app outlived SIGTERM";
}

}  // namespace
