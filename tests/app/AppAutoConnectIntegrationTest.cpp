// The `tarnwick` program connects to its iMac by itself, in a network of the
// test's own where the Thunderbolt bridge "bridge0" is up (an XDomain peer in a
// sysfs the app alone sees), avahi-daemon publishes the receiver at the
// bridge's far end and the receiver peer listens there on 54321, in the
// iMac's own network. Started
// without a URL or --connect, the app finds its saved receiver over Bonjour
// and goes to dial it, but holds a dial to a receiver it never paired with;
// once the person has paired and streamed, a short drop of the link is
// reconnected by the app itself and the picture comes back.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/app/CableAppRig.hpp"
#include "tests/app/OwnNetwork.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

class AppOnTheCable : public ::testing::Test, protected CableAppRig {
protected:
    void SetUp() override {
        // The X server joins the test's own network, so its clients reach it there.
        if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
        if (auto why = start(); !why.empty()) GTEST_SKIP() << why;
    }
};

TEST_F(AppOnTheCable, TheAppFindsItsSavedReceiverOnTheBridgeByItselfAndHoldsAnUnpairedDial) {
    writeSavedDisplay();
    auto app = startApp("");
    ASSERT_TRUE(app->started());

    const std::string found = std::string("[autoconnect] Bonjour found the saved Display at ") + kCableIMacEnd +
                              " from " + kCableMacEnd;
    ASSERT_TRUE(app->waitForError(found, 30s)) << tailOf(app->standardError(), 6000) << "\n" << cable.daemonLog();
    EXPECT_TRUE(app->waitForError(std::string("[autoconnect] connecting to ") + kCableIMacEnd + " from " +
                                      kCableMacEnd + " (",
                                  5s))
        << tailOf(app->standardError(), 6000);
    EXPECT_NE(app->standardError().find("[autoconnect] watching the cable (peers=1 bridgeActive=true"),
              std::string::npos)
        << tailOf(app->standardError(), 6000);
    // Never paired: the pre-check keeps the dial for the person, naming the
    // receiver by the name it was discovered under.
    EXPECT_TRUE(app->waitForError("[pairing] Pair with " + std::string(kCableReceiverName) + " to connect securely.", 5s))
        << tailOf(app->standardError(), 6000);
    EXPECT_FALSE(receiver->waitUntil([&] { return receiver->connectionsSeen() > 0; }, 2s))
        << "an unpaired receiver is not dialled unasked\n"
        << tailOf(app->standardError(), 6000);

    app->terminate();
    EXPECT_TRUE(app->waitForExit(5s)) << "the app outlived SIGTERM";
}

TEST_F(AppOnTheCable, OncePairedAShortDropIsReconnectedByTheAppItselfAndThePictureReturns) {
    if (auto why = prepareForPairing(); !why.empty()) GTEST_SKIP() << why;
    // The person connects once over the bridge and confirms the pairing code.
    auto app = startApp(std::string("--connect --receiver ") + kCableIMacEnd + " --localip " + kCableMacEnd +
                        " --transport thunderbolt --retry 1");
    ASSERT_TRUE(app->started());
    const std::string paired = confirmPairing(*app);
    ASSERT_TRUE(paired.empty()) << paired;

    // The iMac's end drops for about three seconds, once auto-connect has
    // taken the cable in as up (it waits a second for a link to hold, and the
    // first picture can come sooner): a drop before that is no drop to it.
    ASSERT_TRUE(app->waitForError("[autoconnect] cable connected", 10s)) << tailOf(app->standardError(), 6000);
    const size_t connections = receiver->connectionsSeen();
    ASSERT_TRUE(cable.imacIp("link set imac0 down"));
    ASSERT_TRUE(app->waitForError("[autoconnect] cable disconnected", 10s)) << tailOf(app->standardError(), 6000);
    ASSERT_TRUE(cable.imacIp("link set imac0 up"));
    ASSERT_TRUE(app->waitForError("reconnecting immediately", 15s)) << tailOf(app->standardError(), 6000);
    EXPECT_NE(app->standardError().find("[autoconnect] stream/session interrupted by link flap ("), std::string::npos)
        << tailOf(app->standardError(), 6000);
    EXPECT_TRUE(receiver->waitUntil([&] { return receiver->connectionsSeen() > connections; }, 15s))
        << "the app dials the receiver again by itself\n"
        << tailOf(app->standardError(), 6000);
    const size_t applied = receiver->picture().appliedPackets();
    EXPECT_TRUE(receiver->waitUntil([&] { return receiver->picture().appliedPackets() > applied; }, 30s))
        << "the picture returns\npeer: " << receiver->log() << "\n"
        << tailOf(app->standardError(), 6000);

    app->terminate();
    EXPECT_TRUE(app->waitForExit(5s)) << "the app outlived SIGTERM";
}

}  // namespace
