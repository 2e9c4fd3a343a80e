// The receiver version gate on every link, paired or not, and the status a
// refusal leaves.
#include <gtest/gtest.h>

#include "tests/session/SessionInboundFixture.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

TEST_F(SessionInbound, ARefusedVersionEndsTheLinkWithAStatusSayingSo) {
    struct Row {
        const char* name;
        bool secure;
        PairingPolicy policy;
    };
    for (const Row& row : {Row{"pairing on", true, PairingPolicy::mandatory},
                           Row{"pairing asked for, optional policy", true, PairingPolicy::optional}}) {
        SCOPED_TRACE(row.name);
        int asked = 0;
        host_.neighbours.versionGate.refusesReceiver = [&](const Bytes&) {
            ++asked;
            return true;
        };
        auto session = makeSession(row.secure, row.policy);
        session->setStatus(DisplaySenderStatusState::waitingDisplayProfile());
        feed(*session, packet(MonitorPacketType::displayProfile, testProfileWithPairing(0)));
        EXPECT_EQ(asked, 1);
        EXPECT_FALSE(session->receiver.activeProfile) << "no link-up";
        EXPECT_FALSE(session->link.isConnected.get());
        EXPECT_EQ(session->link.statusState,
                  DisplaySenderStatusState::connectionFailed(
                      host_.localization->text("sender.alert.version_title", DisplaySenderLanguage::english)));
        // A second profile on the same link does not ask again.
        feed(*session, packet(MonitorPacketType::displayProfile, testProfileWithPairing(0)));
        EXPECT_EQ(asked, 1);
    }
    EXPECT_EQ(recorder_.count("startStreaming"), 0u);
}

// A link without pairing passes the gate too (which tells the person of an
// iMac app too old to pair), and goes on plain whatever it answers.
TEST_F(SessionInbound, ALinkWithoutPairingPassesTheGateAndGoesOn) {
    for (const bool refuses : {false, true}) {
        SCOPED_TRACE(refuses ? "the gate refuses the pairing level" : "the gate is content");
        int asked = 0;
        host_.neighbours.versionGate.refusesReceiver = [&](const Bytes&) {
            ++asked;
            return refuses;
        };
        auto session = makeSession(false, PairingPolicy::optional);
        feed(*session, packet(MonitorPacketType::displayProfile, testProfileWithPairing(0)));
        feed(*session, packet(MonitorPacketType::displayProfile, testProfileWithPairing(0)));
        EXPECT_EQ(asked, 1) << "once per link";
        EXPECT_TRUE(session->receiver.activeProfile);
        EXPECT_TRUE(session->link.connection);
    }
}

// A receiver that refuses the pairing leaves a status that tells the person
// (the same words as the home page's pairing line).
TEST_F(SessionInbound, ARefusedPairingIsShownInTheStatus) {
    auto session = makeSession(true, PairingPolicy::mandatory);
    feed(*session, packet(MonitorPacketType::displayProfile, testProfileWithPairing(0)));
    ASSERT_TRUE(session->pairing.pairingBlock.get());
    const std::string expected = host_.localization->text("sender.pairing.blocked.failed", DisplaySenderLanguage::english,
                                                          {{"name", session->receiverDisplayName()}});
    EXPECT_EQ(session->link.statusState, DisplaySenderStatusState::connectionClosed(expected));
    EXPECT_NE(session->link.statusText.get().find(expected), std::string::npos) << session->link.statusText.get();
}

}  // namespace
