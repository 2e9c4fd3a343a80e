// Sound on the iMac for a session, through the app's wiring and libpulse, on
// a private PulseAudio whose null sink is the driver's iMac output: pactl sees
// the default output move to the iMac and back, and the receiver-owned volume
// carries the iMac output's mute.
#include <gtest/gtest.h>

#include "app/SessionServicesWiring.hpp"
#include "platform/UserDefaults.hpp"
#include "relays/IMacSoundRouting.hpp"
#include "relays/SoundOutputs.hpp"
#include "tests/peer/PeerControlMessages.hpp"
#include "tests/relays/PrivatePulseAudio.hpp"
#include "tests/session/SessionServicesFixture.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

class SessionSoundOnPulse : public SessionServicesFixture {};

TEST_F(SessionSoundOnPulse, PlaySoundOnIMacMovesTheDefaultSinkAndTheMutedVolumeIsSent) {
    PrivatePulseAudio pulse;
    if (!pulse.failure().empty()) GTEST_SKIP() << pulse.failure();
    ASSERT_EQ(pulse.pactl("get-default-sink"), "Speakers");
    SessionServicesSystem system;
    system.outputs = makePulseSoundOutputs(pulse.server());
    wireSessionServices(host_, system);
    DisplaySenderSession& session = connect();
    session.sound.usingAudioDevice = true;

    session.sound.playSoundOnIMac.set(true);
    EXPECT_EQ(pulse.pactl("get-default-sink"), kIMacOutputUID);
    EXPECT_EQ(host_.defaults->stringForKey(kPreviousOutputUIDKey), "Speakers");
    session.sound.playSoundOnIMac.set(false);
    EXPECT_EQ(pulse.pactl("get-default-sink"), "Speakers");

    pulse.pactl(std::string("set-sink-mute ") + kIMacOutputUID + " 1");
    session.sound.usingAudioDevice = false;
    session.sound.receiverOwnsAudioVolume = true;
    session.sound.volume.set(0.5);
    auto sent = payloads(MonitorPacketType::audioVolume);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (Bytes{0x01, 0x01, 0x80, 0x00}));
    auto decoded = peer::decodeAudioVolume(sent[0]);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->muted);
}

}  // namespace
