// What a person at this computer meets when the iMac holds a key and then
// falls silent: `tarnwick` paired with the receiver peer (which heartbeats
// every two seconds, as a receiver does), another client's window holding the
// focus and counting the key presses it hears, on a private Xvfb and on a
// private Xorg with the dummy driver, in a network of the test's own.
//
// While the link lives, a key the iMac holds types once for its press and
// once for each of the iMac's own repeats, never at the X server's pace on
// top; the iMac's right Shift is let go of before its desktop-switch shortcut.
// Then an nftables rule drops every packet of the link, as the iMac's Wi-Fi
// gone or its power cut would: from 2.5 s on the window hears no press, the
// link ends within 10 s, the status says so, and nothing stays down. Once the
// rule goes, the app (run with --retry, as a person would have it) links and
// streams again, and the iMac's keys type here again.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/InputMessages.hpp"
#include "protocol/MonitorPacket.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/PairedInputRig.hpp"
#include "tests/input/HeldInputProbe.hpp"
#include "tests/input/XInputObserver.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/XorgDummyServer.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kA = 'a', kShiftR = 0xffe2, kRight = 0xff53;
// The iMac repeats a held key every 80 ms (its keyboard setting), from the first.
constexpr auto kIMacRepeat = 80ms;

Bytes iMacInput(const char* kind, std::optional<uint16_t> keyCode = std::nullopt) {
    MonitorInputEvent e;
    e.kind = kind;
    e.keyCode = keyCode;
    return makeMonitorPacket(MonitorPacketType::inputEvent, e.toJson());
}

int pressesOf(const std::vector<inputtest::Seen>& seen, uint32_t keysym) {
    return int(std::count_if(seen.begin(), seen.end(),
                             [keysym](const auto& s) { return s.type == XCB_KEY_PRESS && s.keysym == keysym; }));
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Every packet to and from the receiver's port, in this process's network
// (the app's and the peer's), dropped from when it is made until it goes.
class SilentLink {
public:
    static bool usable() { return hasProgram("nft") && std::system("nft list tables >/dev/null 2>&1") == 0; }
    bool drop() {
        return std::system("nft add table inet tksilent && nft 'add chain inet tksilent in { type filter hook input "
                           "priority 0; }' && nft add rule inet tksilent in tcp dport 54321 drop && nft add rule inet "
                           "tksilent in tcp sport 54321 drop && nft add rule inet tksilent in udp dport 54321 drop") == 0;
    }
    bool lift() { return std::system("nft delete table inet tksilent") == 0; }
};

template <class Server>
class AppSilentLink : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
        if (!SilentLink::usable()) GTEST_SKIP() << "nftables cannot run here (no nft, or no right to set rules)";
        if (auto why = rig_.skipReason(); !why.empty()) GTEST_SKIP() << why;
        rig_.start();
        if (HasFatalFailure()) return;
        const std::string paired = rig_.pair();
        ASSERT_TRUE(paired.empty()) << paired;
        window_ = std::make_unique<inputtest::Observer>(rig_.xvfb.display());
        probe_ = std::make_unique<inputtest::HeldInputProbe>(rig_.xvfb.display());
        ASSERT_TRUE(window_->ok() && probe_->ok());
        ASSERT_TRUE(rig_.app->waitForError("tarnwick: 127.0.0.1: streaming", 30s)) << rig_.tail();
        window_->focus();  // the walk took it
    }

    // The iMac presses A, repeats it `repeats` times and lets it go: the
    // presses the window heard.
    int typedWithRepeats(int repeats) {
        auto& peer = *rig_.peer;
        window_->take();
        peer.sendPacket(iMacInput("keyDown", 0));
        for (int i = 0; i < repeats; ++i) {
            std::this_thread::sleep_for(kIMacRepeat);
            peer.sendPacket(iMacInput("keyDown", 0));
        }
        std::this_thread::sleep_for(kIMacRepeat);
        peer.sendPacket(iMacInput("keyUp", 0));
        std::vector<inputtest::Seen> seen;
        const auto released = [&] {
            return std::any_of(seen.begin(), seen.end(), [](const auto& s) { return s.type == XCB_KEY_RELEASE && s.keysym == kA; }) &&
                   !probe_->keyDown(kA);
        };
        for (const auto until = Clock::now() + 5s; !released() && Clock::now() < until;) {
            std::this_thread::sleep_for(20ms);
            for (const auto& s : window_->take()) seen.push_back(s);
        }
        return pressesOf(seen, kA);
    }

    void theIMacsKeysStopWhenTheLinkFallsSilent();

    PairedInputRig<Server> rig_;
    std::unique_ptr<inputtest::Observer> window_;
    std::unique_ptr<inputtest::HeldInputProbe> probe_;
};

template <class Server>
void AppSilentLink<Server>::theIMacsKeysStopWhenTheLinkFallsSilent() {
    if (this->IsSkipped() || this->HasFatalFailure()) return;
    auto& rig = this->rig_;
    auto& peer = *rig.peer;
    auto& app = *rig.app;
    auto& window = *this->window_;
    auto& probe = *this->probe_;

    // One pace: two seconds of the iMac's repeats type once each, and the
    // server adds none (at its 25 a second it would add some 30).
    EXPECT_EQ(this->typedWithRepeats(24), 25) << rig.tail();

    // The iMac's right Shift held, its desktop-switch shortcut: Control and
    // the arrow alone, and the Shift no longer down.
    window.take();
    peer.sendPacket(iMacInput("keyDown", 60));
    ASSERT_TRUE(peer.waitUntil([&] { return probe.keyDown(kShiftR); }, 5s)) << "the iMac's right Shift never went down";
    peer.sendPacket(iMacInput("switchNextSpace"));
    std::vector<inputtest::Seen> seen;
    for (const auto until = Clock::now() + 5s; Clock::now() < until && pressesOf(seen, kRight) == 0;) {
        std::this_thread::sleep_for(20ms);
        for (const auto& s : window.take()) seen.push_back(s);
    }
    const auto right = std::find_if(seen.begin(), seen.end(), [](const auto& s) { return s.type == XCB_KEY_PRESS && s.keysym == kRight; });
    ASSERT_NE(right, seen.end()) << "no shortcut arrived\n" << rig.tail();
    EXPECT_EQ(right->state & 0xff, XCB_MOD_MASK_CONTROL) << "the shortcut came with Shift";
    EXPECT_FALSE(probe.keyDown(kShiftR)) << "the iMac's right Shift stayed down";
    peer.sendPacket(iMacInput("keyUp", 60));

    // The iMac holds A and goes on repeating it; then its link falls silent.
    window.take();
    peer.sendPacket(iMacInput("keyDown", 0));
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(kIMacRepeat);
        peer.sendPacket(iMacInput("keyDown", 0));
    }
    ASSERT_TRUE(peer.waitUntil([&] { return probe.keyDown(kA); }, 5s)) << "the iMac's key never went down";
    const size_t connections = peer.connectionsSeen();
    SilentLink link;
    ASSERT_TRUE(link.drop()) << "the rule that drops the link cannot be set";
    const auto silentFrom = Clock::now();
    int pressesLate = 0;  // from 2.5 s of silence on
    std::optional<double> endedAfter;
    const std::string ended = "connect: nothing heard from 127.0.0.1 for 6 s: the link is taken as dropped";
    while (secondsSince(silentFrom) < 12.0) {
        peer.sendPacket(iMacInput("keyDown", 0));  // the person on the iMac still holds it
        std::this_thread::sleep_for(kIMacRepeat);
        const int presses = pressesOf(window.take(), kA);
        if (secondsSince(silentFrom) >= 2.5) pressesLate += presses;
        if (!endedAfter && app.standardError().find(ended) != std::string::npos) endedAfter = secondsSince(silentFrom);
    }
    EXPECT_EQ(pressesLate, 0) << "the iMac's key typed on here after the link fell silent";
    ASSERT_TRUE(endedAfter) << "the silent link was not ended\n" << rig.tail();
    EXPECT_LE(*endedAfter, 10.0);
    EXPECT_TRUE(app.waitForError("tarnwick: 127.0.0.1: Connection closed: POSIX error 110 (Connection timed out)", 1s))
        << "the status still says it streams\n" << rig.tail();
    EXPECT_FALSE(probe.keyDown(kA)) << "the iMac's key stayed down";
    EXPECT_TRUE(probe.keysDown().empty());

    // The network comes back: the app links and streams again by itself, and
    // the iMac's keys type here again.
    const size_t applied = peer.picture().appliedPackets();
    ASSERT_TRUE(link.lift());
    const auto back = Clock::now();
    ASSERT_TRUE(peer.waitUntil([&] { return peer.connectionsSeen() > connections && peer.established(); }, 45s))
        << "the app did not link again\npeer: " << peer.log() << "\n" << rig.tail();
    std::cout << "the silent link ended " << *endedAfter << " s after its last packet; linked again "
              << secondsSince(back) << " s after the network came back\n";
    EXPECT_TRUE(peer.waitUntil([&] { return peer.picture().appliedPackets() > applied; }, 30s))
        << "the stream did not come back\n" << rig.tail();
    window.focus();
    EXPECT_EQ(this->typedWithRepeats(2), 3) << rig.tail();
}

using AppSilentLinkOnXvfb = AppSilentLink<XvfbServer>;
using AppSilentLinkOnXorgDummy = AppSilentLink<XorgDummyServer>;

TEST_F(AppSilentLinkOnXvfb, AHeldKeyTypesOnlyWhileTheIMacIsHeardFromAndTheStreamComesBack) {
    theIMacsKeysStopWhenTheLinkFallsSilent();
}
TEST_F(AppSilentLinkOnXorgDummy, AHeldKeyTypesOnlyWhileTheIMacIsHeardFromAndTheStreamComesBack) {
    theIMacsKeysStopWhenTheLinkFallsSilent();
}

}  // namespace
