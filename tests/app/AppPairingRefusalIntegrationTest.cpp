// The `tarnwick` program asked to pair with a receiver that refuses: the
// receiver peer answers the first pairing with a reject packet of one reason
// (1 to 4). The app says what the receiver refused and what to do, in the
// session's status line and in the pairing alert; it logs no corrupt stream
// and dials no more until the person acts on the alert.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/app/KeyringAppRig.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/XPerson.hpp"
#include "tests/peer/ReceiverPeer.hpp"
#include "tests/peer/StandInDisplayProfile.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

struct Refusal {
    uint8_t reason;
    const char* says;  // what the status and the alert say the receiver refused
    bool tryAgain;     // the alert's first button connects again
};

class AppPairingRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(AppPairingRefusal, TheRefusalIsShownWithItsReasonAndNothingIsDialledUntilThePersonActs) {
    const Refusal refusal = GetParam();
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    KeyringAppRig rig;
    if (auto why = rig.prepare(); !why.empty()) GTEST_SKIP() << why;
    peer::ReceiverPeerConfig config;
    config.port = 54321;
    config.name = "Den";
    config.displayProfile = peer::standInDisplayProfile({"Den", 1920, 1080, 2});
    config.refuseWith = refusal.reason;
    peer::ReceiverPeer peer(std::move(config));
    ASSERT_TRUE(peer.start()) << "the peer cannot listen on 127.0.0.1:54321";
    rig.start({"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport", "network", "--retry", "1"},
              "\"app.tarnwick.preferences.loopbackReceiver\": {\"bool\": true},\n"
              "\"app.tarnwick.preferences.pairing\": {\"bool\": true}");

    ASSERT_TRUE(peer.waitUntil([&] { return peer.lastRejectReason() == refusal.reason; }, 40s))
        << "peer: " << peer.log() << "\n"
        << rig.tail();
    // The status line says what the receiver refused, and the alert says it
    // too. The refusal comes before the receiver has said its name, and no
    // discovery names it here: the receiver is called by its address.
    const std::string says = std::string("127.0.0.1 ") + refusal.says + " (reason " + std::to_string(refusal.reason) + ")";
    EXPECT_TRUE(rig.app->waitForError("tarnwick: 127.0.0.1: Connection closed: " + says, 10s)) << rig.tail();
    EXPECT_TRUE(rig.app->waitForError("[pairing] " + says, 10s)) << rig.tail();
    Person person(rig.xvfb.display());
    ASSERT_TRUE(person.ok());
    std::optional<xcb_window_t> alert;
    for (auto until = std::chrono::steady_clock::now() + 10s; !alert && std::chrono::steady_clock::now() < until;) {
        alert = person.windowTitled("Pair with 127.0.0.1");
        if (!alert && rig.app->waitForExit(100ms)) break;
    }
    ASSERT_TRUE(alert) << "no pairing alert among " << person.titles() << "\n" << rig.tail();
    EXPECT_NE(rig.app->standardError().find("refused the handshake (reject reason " + std::to_string(refusal.reason) +
                                            ", receiver key ID "),
              std::string::npos)
        << rig.tail();
    EXPECT_EQ(rig.app->standardError().find("corrupt inbound stream"), std::string::npos) << rig.tail();

    // The retry loop waits for the person: no second dial while the alert stands.
    EXPECT_FALSE(peer.waitUntil([&] { return peer.connectionsSeen() > 1; }, 6s)) << "the app dialled again by itself\n"
                                                                                  << rig.tail();
    if (refusal.tryAgain) {
        ASSERT_TRUE(person.pressIn(*alert, 0xff0d));  // Return: Try Again
        EXPECT_TRUE(peer.waitUntil([&] { return peer.connectionsSeen() > 1; }, 20s))
            << "the person's Try Again dials once more\n"
            << rig.tail();
    }
}

INSTANTIATE_TEST_SUITE_P(Reasons, AppPairingRefusal,
                         ::testing::Values(Refusal{1, "refused the connection", false},
                                           Refusal{2, "refused the connection", false},
                                           Refusal{3, "refused the pairing", true},
                                           Refusal{4, "refused the pairing", true}),
                         [](const auto& info) { return "reason" + std::to_string(info.param.reason); });

}  // namespace
