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
// rule goes, the app (run with --retry) links and streams again, and the
// iMac's keys type here again.
//
// The same silence on the Thunderbolt bridge, with the app started as a
// person starts it (no command to connect: auto-connect finds the paired iMac
// by itself, at its default setting and timings): the link ends, auto-connect
// dials again while the network drops everything, and the stream comes back
// once the network does.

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
#include "tests/app/CableAppRig.hpp"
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

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Every packet to and from the receiver's port, in this process's network
// (the app's and the peer's), dropped from when it is made until it goes.
class SilentLink {
public:
    static bool usable() { return hasProgram("nft") && std::system("nft list tables >/dev/null 2>&1") == 0; }
    // Both ways: over loopback the input hook sees every packet, over the
    // cable the iMac's end is another network and only what leaves for it
    // passes the output hook.
    bool drop() {
        std::string script = "nft add table inet tksilent";
        for (const char* hook : {"input", "output"}) {
            const std::string chain = std::string(" inet tksilent ") + hook;
            script += " && nft 'add chain" + chain + " { type filter hook " + hook + " priority 0; }'";
            for (const char* match : {"tcp dport", "tcp sport", "udp dport"})
                script += " && nft add rule" + chain + " " + match + " 54321 drop";
        }
        return std::system(script.c_str()) == 0;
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

// The person's own way: the receiver paired once, then the app started with
// no command to connect and auto-connect at its setting, finding its iMac at
// the Thunderbolt bridge's far end and dialling it by itself. The link falls
// silent while the cable stays up; the app ends it, dials again on its own
// while the network drops everything, and streams again once it returns.
class AppSilentLinkOnTheCable : public ::testing::Test, protected CableAppRig {
protected:
    void SetUp() override {
        // The X server joins the test's own network, so its clients reach it there.
        if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
        if (!SilentLink::usable()) GTEST_SKIP() << "nftables cannot run here (no nft, or no right to set rules)";
        if (auto why = start(); !why.empty()) GTEST_SKIP() << why;
        if (auto why = prepareForPairing(); !why.empty()) GTEST_SKIP() << why;
    }
};

TEST_F(AppSilentLinkOnTheCable, AutoConnectDialsAgainAfterTheLinkFellSilentAndTheStreamComesBack) {
    // The person pairs once (a single connect, no retries), then quits.
    auto first = startApp(std::string("--connect --receiver ") + kCableIMacEnd + " --localip " + kCableMacEnd +
                          " --transport thunderbolt");
    ASSERT_TRUE(first->started());
    const std::string paired = confirmPairing(*first);
    ASSERT_TRUE(paired.empty()) << paired;
    first->terminate();
    ASSERT_TRUE(first->waitForExit(10s)) << "the app outlived SIGTERM";

    // The next start connects by itself.
    const size_t before = receiver->connectionsSeen();
    auto app = startApp("");
    ASSERT_TRUE(app->started());
    const auto tail = [&] { return tailOf(app->standardError(), 8000) + "\npeer: " + receiver->log(); };
    const std::string dialled = std::string("[autoconnect] connecting to ") + kCableIMacEnd + " from " + kCableMacEnd;
    ASSERT_TRUE(app->waitForError(dialled, 30s)) << tail();
    ASSERT_TRUE(app->waitForError(std::string("tarnwick: ") + kCableIMacEnd + ": streaming", 30s)) << tail();
    const auto linkedAfter = [&](size_t count) { return receiver->connectionsSeen() > count && receiver->established(); };
    ASSERT_TRUE(receiver->waitUntil([&] { return linkedAfter(before); }, 5s)) << tail();
    ASSERT_TRUE(receiver->waitUntil([&] { return receiver->picture().appliedPackets() > 0; }, 30s)) << tail();
    std::this_thread::sleep_for(3s);  // the iMac's heartbeats have come, as they do every 2 s

    // Nothing passes, for longer than the app's first retries wait; the cable stays up.
    SilentLink link;
    ASSERT_TRUE(link.drop()) << "the rule that drops the link cannot be set";
    const auto silentFrom = Clock::now();
    const std::string ended = std::string("connect: nothing heard from ") + kCableIMacEnd +
                              " for 6 s: the link is taken as dropped";
    ASSERT_TRUE(app->waitForError(ended, 10s)) << "the silent link was not ended\n" << tail();
    const double endedAfter = secondsSince(silentFrom);
    EXPECT_TRUE(app->waitForError(std::string("tarnwick: ") + kCableIMacEnd +
                                      ": Connection closed: POSIX error 110 (Connection timed out)",
                                  1s))
        << "the status still says it streams\n" << tail();
    const size_t connections = receiver->connectionsSeen();
    const size_t applied = receiver->picture().appliedPackets();
    const std::string dial = std::string("connect: dialing ") + kCableIMacEnd;
    const size_t dialsBefore = occurrences(app->standardError(), dial);
    std::this_thread::sleep_until(silentFrom + 20s);
    EXPECT_GT(occurrences(app->standardError(), dial), dialsBefore)
        << "the app did not dial while the network was down\n" << tail();

    ASSERT_TRUE(link.lift());
    const auto back = Clock::now();
    ASSERT_TRUE(receiver->waitUntil([&] { return linkedAfter(connections); }, 45s))
        << "the app did not dial again\n" << tail();
    std::cout << "the silent link ended " << endedAfter << " s after its last packet; linked again "
              << secondsSince(back) << " s after the network came back\n";
    EXPECT_TRUE(receiver->waitUntil([&] { return receiver->picture().appliedPackets() > applied; }, 30s))
        << "the stream did not come back\n" << tail();

    app->terminate();
    EXPECT_TRUE(app->waitForExit(10s)) << "the app outlived SIGTERM";
}

}  // namespace
