// A session's services toward the iMac over a real, sealed link to the
// receiver peer: the peer reads the heartbeats (2 s apart on the session's
// manual clock, counting from 1), the brightness level and the warmth's
// preview and committed tone by the format's own rules.
#include <gtest/gtest.h>

#include "pairing/PairingCoordinator.hpp"
#include "session/SessionBrightness.hpp"
#include "session/SessionServices.hpp"
#include "session/SessionWarmth.hpp"
#include "tests/peer/PeerControlMessages.hpp"
#include "tests/session/SessionLinkFixture.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// The tests here watch the session from the receiver's end. received() filters everything the peer
// has collected since it started, so its lists only grow, and a test has to compare counts or
// remember where it began. profile() is what the peer announces; the test pairs first and waits
// for that profile before it drives any service.
class SessionServicesLink : public SessionLinkFixture {
protected:
    std::vector<Bytes> received(MonitorPacketType kind) const {
        std::vector<Bytes> out;
        for (const auto& packet : peer_->receivedPackets())
            if (packet.type == kind) out.push_back(packet.payload);
        return out;
    }
    static Bytes profile() {
        MonitorDisplayProfile p;
        p.receiverName = "Studio iMac";
        p.lightControlVersion = 2;
        p.supportsNightShiftStrength = true;
        Bytes json = p.toJson();
        // The text ends in a comma and goes in right behind the opening brace, so {"a":1} becomes
        // {"pairing":2,"a":1}. That is valid JSON only because the object already has members.
        const std::string pairing = "\"pairing\":2,";
        json.insert(json.begin() + 1, pairing.begin(), pairing.end());
        return json;
    }
};

TEST_F(SessionServicesLink, TheReceiverReadsHeartbeatsBrightnessAndTone) {
    peer::ReceiverPeerConfig config;
    config.displayProfile = profile();
    ASSERT_TRUE(startPeer(std::move(config)));
    auto session = makeSession(PairingPolicy::mandatory);
    session->connect();
    // The code can be confirmed only after the session has published it, so this wait has to come
    // before confirmPairingCode().
    ASSERT_TRUE(pumpUntil([&] { return session->pairing.pairingCode.get().has_value(); }, 10.0)) << peer_->log();
    session->confirmPairingCode();
    ASSERT_TRUE(pumpUntil([&] { return peer_->established() && session->receiver.activeProfile.has_value(); }, 10.0))
        << peer_->log();
    EXPECT_TRUE(session->receiver.receiverSupportsNightShiftStrength.get());

    // advance() moves only the session's manual clock, while pumpUntil() waits for the real link
    // to deliver. Going one beat at a time with an exact count also catches a doubled beat.
    for (uint64_t want = 1; want <= 3; ++want) {
        advance(2.0);
        ASSERT_TRUE(pumpUntil([&] { return received(MonitorPacketType::heartbeat).size() == want; })) << want;
    }
    auto beats = received(MonitorPacketType::heartbeat);
    for (uint64_t i = 0; i < beats.size(); ++i) {
        auto beat = peer::decodeHeartbeat(beats[i]);
        ASSERT_TRUE(beat) << stringOf(beats[i]);
        EXPECT_EQ(beat->sequence, i + 1);
    }

    session->services->light().setBrightnessFromSlider(0.2);
    ASSERT_TRUE(pumpUntil([&] { return !received(MonitorPacketType::brightness).empty(); }));
    auto level = peer::decodeBrightness(received(MonitorPacketType::brightness).back());
    ASSERT_TRUE(level);
    EXPECT_EQ(level->level, 0.2);

    // Tone packets may have arrived before this point, so the two expected ones are indexed from
    // this count.
    const size_t tweaksBefore = received(MonitorPacketType::displayTweaks).size();
    session->tone.matchThisMacDisplayTone.set(false);
    session->services->warmth().setIMacWarmth(0.4);
    // Half a second passes the 0.3 s wait after the last move, so the single move yields one
    // preview followed by one commit.
    advance(0.5);
    ASSERT_TRUE(pumpUntil([&] { return received(MonitorPacketType::displayTweaks).size() == tweaksBefore + 2; }))
        << received(MonitorPacketType::displayTweaks).size();
    const auto tweaks = received(MonitorPacketType::displayTweaks);
    auto preview = peer::decodeDisplayTweaks(tweaks[tweaksBefore]);
    auto commit = peer::decodeDisplayTweaks(tweaks[tweaksBefore + 1]);
    ASSERT_TRUE(preview && commit);
    EXPECT_TRUE(preview->preview);
    EXPECT_EQ(preview->nightShiftStrength, 0.4);
    EXPECT_FALSE(commit->preview);
    EXPECT_EQ(commit->nightShiftStrength, 0.4);

    // Confirming the code paired this session under its record ID; forgetting that ID ends the
    // test without the pairing.
    host_.pairingCoordinator->forget(session->wiring.pairingRecordID);
}

}  // namespace
