// What the iMac's keyboard and pointer leave held down on this computer when
// `tarnwick` can no longer let go: on a private Xvfb and on a private Xorg
// with the dummy driver, the paired peer holds "a", Control and the left
// button down over a window of the test's own, which has the focus and
// records the key and button events it gets. Whether the link drops (as the
// receiver's process killed ends it), the app quits, or the app is killed
// (SIGKILL, the display watcher then lets go), from one second after that
// end the window gets no key press for two seconds, and the keymap and the
// pointer's button mask show nothing of the iMac's down. With the watcher
// killed as well the keys stay down until the next start, which lets go of
// them. Another program's held key stays held throughout.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "protocol/InputMessages.hpp"
#include "protocol/MonitorPacket.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/PairedInputRig.hpp"
#include "tests/input/HeldInputProbe.hpp"
#include "tests/input/XInputObserver.hpp"
#include "tests/support/ThreadWakeUps.hpp"
#include "tests/support/XorgDummyServer.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

// Keysyms of what the iMac and another program hold here.
struct HeldHere {
    static constexpr uint32_t a = 'a', controlL = 0xffe3, shiftR = 0xffe2;
};

Bytes iMacInput(const char* kind, std::optional<uint16_t> keyCode = std::nullopt) {
    MonitorInputEvent e;
    e.kind = kind;
    e.keyCode = keyCode;
    return makeMonitorPacket(MonitorPacketType::inputEvent, e.toJson());
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    for (const auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

template <class Server>
class AppHeldInput : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
        if (auto why = rig_.skipReason(); !why.empty()) GTEST_SKIP() << why;
        rig_.display.cursorLane = 2;  // the pointer's own moves go on the cursor lane, its move tap listening
        rig_.start();
        if (HasFatalFailure()) return;
        const std::string paired = rig_.pair();
        ASSERT_TRUE(paired.empty()) << paired;
        window_ = std::make_unique<inputtest::Observer>(rig_.xvfb.display());
        probe_ = std::make_unique<inputtest::HeldInputProbe>(rig_.xvfb.display());
        ASSERT_TRUE(window_->ok() && probe_->ok());
    }

    // The iMac holds "a", Control and the left button: the window got the
    // press of "a", and the three are down.
    void iMacHolds() {
        auto& peer = *rig_.peer;
        window_->focus();  // the app's walk, shown again at a start, took it
        for (const auto& packet : {iMacInput("keyDown", 59), iMacInput("keyDown", 0), iMacInput("leftDown")})
            ASSERT_TRUE(peer.sendPacket(packet));
        // The button goes up by itself half a second after the iMac's last event: look often.
        ASSERT_TRUE(waitUntil(
            [&] {
                return probe_->keyDown(HeldHere::a) && probe_->keyDown(HeldHere::controlL) &&
                       probe_->buttonsDown() == XCB_BUTTON_MASK_1;
            },
            10s))
            << "the iMac's keys and button never went down\n" << rig_.tail();
        const auto seen = window_->take();
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                                [](const auto& s) { return s.type == XCB_KEY_PRESS && s.keysym == HeldHere::a; }));
    }

    // From one second after the end, two seconds without a key press, and
    // nothing of the iMac's down (another program's Shift_R is left alone).
    void nothingStaysDown(const std::string& after, bool otherHeld = false) {
        SCOPED_TRACE(after);
        std::this_thread::sleep_for(1s);
        window_->take();
        std::this_thread::sleep_for(2s);
        const auto seen = window_->take();
        EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const auto& s) { return s.type == XCB_KEY_PRESS; }), 0)
            << "keys typed on after " << after;
        std::vector<uint8_t> down;
        if (otherHeld) down.push_back(probe_->keycode(HeldHere::shiftR));
        EXPECT_EQ(probe_->keysDown(), down);
        EXPECT_EQ(probe_->buttonsDown(), 0);
    }

    // The app runs again, linked to the peer once more.
    void reconnected(size_t connectionsBefore) {
        const std::string linked = rig_.encrypted(connectionsBefore);
        ASSERT_TRUE(linked.empty()) << linked;
    }

    void nothingStaysDownWhenTheLinkOrTheAppEnds();
    void aPointerAtRestCostsNothing();

    PairedInputRig<Server> rig_;
    std::unique_ptr<inputtest::Observer> window_;
    std::unique_ptr<inputtest::HeldInputProbe> probe_;
};

template <class Server>
void AppHeldInput<Server>::nothingStaysDownWhenTheLinkOrTheAppEnds() {
    if (this->IsSkipped() || this->HasFatalFailure()) return;
    auto& rig = this->rig_;
    auto& probe = *this->probe_;

    this->iMacHolds();
    if (this->HasFatalFailure()) return;
    size_t connections = rig.peer->connectionsSeen();
    rig.peer->dropConnection();
    this->nothingStaysDown("the link dropped");

    // The app dials again; a quit while the iMac holds its keys lets go of them.
    this->reconnected(connections);
    if (this->HasFatalFailure()) return;
    this->iMacHolds();
    if (this->HasFatalFailure()) return;
    rig.app->terminate();
    ASSERT_TRUE(rig.app->waitForExit(10s)) << "the app outlived SIGTERM";
    this->nothingStaysDown("the app quit");

    // Killed with its watcher, the app leaves the keys down.
    probe.key(HeldHere::shiftR, true);  // another program's, held throughout
    connections = rig.peer->connectionsSeen();
    rig.launchApp();
    this->reconnected(connections);
    if (this->HasFatalFailure()) return;
    this->iMacHolds();
    if (this->HasFatalFailure()) return;
    const auto watcher = displayWatcherOf(rig.app->pid());
    ASSERT_TRUE(watcher) << "no display watcher runs while the iMac holds keys\n" << rig.tail();
    ::kill(*watcher, SIGKILL);
    ::kill(rig.app->pid(), SIGKILL);
    ASSERT_TRUE(rig.app->waitForExit(5s));
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(probe.keyDown(HeldHere::a)) << "with no watcher and no app, the key should still be down";

    // The next start lets go of them before it even dials; killed again, its watcher does.
    connections = rig.peer->connectionsSeen();
    rig.launchApp();
    EXPECT_TRUE(waitUntil([&] { return !probe.keyDown(HeldHere::a) && probe.buttonsDown() == 0; }, 10s))
        << "the next start left the iMac's keys down\n" << rig.tail();
    EXPECT_TRUE(rig.app->waitForError("let go of the keys")) << rig.tail();
    EXPECT_TRUE(probe.keyDown(HeldHere::shiftR)) << "another program's key was let go";
    this->reconnected(connections);
    if (this->HasFatalFailure()) return;
    this->iMacHolds();
    if (this->HasFatalFailure()) return;
    ASSERT_TRUE(displayWatcherOf(rig.app->pid())) << "no display watcher runs while the iMac holds keys\n" << rig.tail();
    ::kill(rig.app->pid(), SIGKILL);
    ASSERT_TRUE(rig.app->waitForExit(5s));
    this->nothingStaysDown("the app was killed", true);
    probe.key(HeldHere::shiftR, false);
}

// The wake-ups over `window` of the app's threads, of its two pointer watches
// (the cursor lane's move tap, trackpad home's watch) and of the X server.
struct WakeUps {
    uint64_t app = 0, watches = 0, server = 0;
};
WakeUps wakeUpsOver(pid_t app, pid_t server, std::chrono::seconds window) {
    const std::string a = std::to_string(app), x = std::to_string(server);
    const auto watches = [&] {
        auto all = threadWakeUps(a, "Tarnwick cursor");
        all.merge(threadWakeUps(a, "Tarnwick trackp"));
        return all;
    };
    const auto appFrom = threadWakeUps(a), watchesFrom = watches(), serverFrom = threadWakeUps(x);
    std::this_thread::sleep_for(window);
    return {wakeUpsBetween(appFrom, threadWakeUps(a)), wakeUpsBetween(watchesFrom, watches()),
            wakeUpsBetween(serverFrom, threadWakeUps(x))};
}

// A pointer left at rest where the iMac put it costs (almost) nothing: over
// ten seconds from a second after the iMac's move the app's two pointer
// watches wake at most a few times, and neither the app nor the X server
// wakes more than with the pointer at rest where this computer's own pointer
// left it.
template <class Server>
void AppHeldInput<Server>::aPointerAtRestCostsNothing() {
    if (this->IsSkipped() || this->HasFatalFailure()) return;
    auto& rig = this->rig_;
    ASSERT_TRUE(rig.app->waitForError("cursor lane: UDP to 127.0.0.1:54321", 20s)) << rig.tail();
    std::this_thread::sleep_for(2s);  // the stream's start has settled
    const pid_t app = rig.app->pid(), server = rig.xvfb.pid();
    ASSERT_FALSE(threadWakeUps(std::to_string(app), "Tarnwick cursor").empty()) << "no move tap runs";
    ASSERT_FALSE(threadWakeUps(std::to_string(app), "Tarnwick trackp").empty()) << "no trackpad home watch runs";
    // The person's XTest pointer pressed Return on the walk last.
    const WakeUps atRest = wakeUpsOver(app, server, 10s);

    const auto before = this->window_->query().first;
    MonitorInputEvent move;
    move.kind = "move";
    move.dx = 40;
    move.dy = 0;
    ASSERT_TRUE(rig.peer->sendPacket(makeMonitorPacket(MonitorPacketType::inputEvent, move.toJson())));
    ASSERT_TRUE(waitUntil([&] { return this->window_->query().first != before; }, 10s)) << "the iMac's move never arrived";
    std::this_thread::sleep_for(1s);  // the move has been heard; the pointer rests
    const WakeUps movedByTheIMac = wakeUpsOver(app, server, 10s);
    std::cout << "wake-ups over 10 s at rest, moved last by this computer's pointer: app " << atRest.app
              << ", pointer watches " << atRest.watches << ", X server " << atRest.server
              << "; moved last by the iMac: app " << movedByTheIMac.app << ", pointer watches " << movedByTheIMac.watches
              << ", X server " << movedByTheIMac.server << "\n";
    EXPECT_LE(movedByTheIMac.watches, 4u) << "the pointer watches look at a pointer at rest";
    // Bounds a loaded machine cannot reach: looks every 50 ms add some 80 to the app and 40 to the server a second.
    EXPECT_LE(movedByTheIMac.app, atRest.app + 200);
    EXPECT_LE(movedByTheIMac.server, atRest.server + 100);
}

using AppHeldInputOnXvfb = AppHeldInput<XvfbServer>;
using AppHeldInputOnXorgDummy = AppHeldInput<XorgDummyServer>;

TEST_F(AppHeldInputOnXvfb, NothingTheIMacHeldStaysDownWhenTheLinkOrTheAppEnds) {
    nothingStaysDownWhenTheLinkOrTheAppEnds();
}
TEST_F(AppHeldInputOnXorgDummy, NothingTheIMacHeldStaysDownWhenTheLinkOrTheAppEnds) {
    nothingStaysDownWhenTheLinkOrTheAppEnds();
}
TEST_F(AppHeldInputOnXvfb, APointerAtRestWhereTheIMacPutItCostsNothing) { aPointerAtRestCostsNothing(); }
TEST_F(AppHeldInputOnXorgDummy, APointerAtRestWhereTheIMacPutItCostsNothing) { aPointerAtRestCostsNothing(); }

}  // namespace
