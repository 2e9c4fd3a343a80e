// The libpulse backend against a private PulseAudio started by the test, with
// a null sink as the iMac output and another as the speakers.
#include <gtest/gtest.h>

#include "platform/Clock.hpp"
#include "platform/UserDefaults.hpp"
#include "relays/IMacSoundRouting.hpp"
#include "relays/SoundOutputs.hpp"
#include "relays/SpeakerVolume.hpp"
#include "tests/relays/PrivatePulseAudio.hpp"
#include "tests/relays/SoundOutputsContract.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;
using tarnwick::testing::PrivatePulseAudio;

namespace {

TEST(PulseSoundOutputs, RoutesToTheIMacAndBack) {
    PrivatePulseAudio pulse;
    if (!pulse.failure().empty()) GTEST_SKIP() << pulse.failure();
    ASSERT_EQ(pulse.pactl("get-default-sink"), "Speakers");

    // The routing below changes the server through this backend, while pactl checks it as a
    // separate client, so the assertions read the daemon's state and not the backend's own idea of
    // it.
    auto outputs = makePulseSoundOutputs(pulse.server());
    EXPECT_TRUE(outputs->hasOutput(kIMacOutputUID));
    EXPECT_FALSE(outputs->hasOutput("NoSuchSink"));
    EXPECT_EQ(outputs->defaultOutput(), "Speakers");

    // This clock is not moved on anywhere in the test, so both changes of default have to be done
    // by the time each call returns.
    ManualClock clock;
    auto defaults = UserDefaults::ephemeral();
    IMacSoundRouting routing(outputs, defaults, clock.clock());
    routing.playSoundOnIMacDidChange(true);
    EXPECT_EQ(pulse.pactl("get-default-sink"), kIMacOutputUID);
    // The name kept here is the output that was the default before the move, and the one the
    // server is back on after the call with false.
    EXPECT_EQ(defaults->stringForKey(kPreviousOutputUIDKey), "Speakers");
    routing.playSoundOnIMacDidChange(false);
    EXPECT_EQ(pulse.pactl("get-default-sink"), "Speakers");
}

TEST(PulseSoundOutputs, KeepsTheContract) {
    PrivatePulseAudio pulse;
    if (!pulse.failure().empty()) GTEST_SKIP() << pulse.failure();
    auto outputs = makePulseSoundOutputs(pulse.server());
    relaystest::checkSoundOutputsContract(*outputs);
}

TEST(PulseSoundOutputs, VolumeAndMuteOfTheIMacOutput) {
    PrivatePulseAudio pulse;
    if (!pulse.failure().empty()) GTEST_SKIP() << pulse.failure();
    auto outputs = makePulseSoundOutputs(pulse.server());
    ASSERT_TRUE(outputs->setVolume(kIMacOutputUID, 0.5));
    // PulseAudio keeps volumes as whole steps, 65536 of them to 100%, so the reading is compared
    // with a small tolerance.
    EXPECT_NEAR(*outputs->volume(kIMacOutputUID), 0.5, 0.001);
    EXPECT_NE(pulse.pactl(std::string("get-sink-volume ") + kIMacOutputUID).find("50%"), std::string::npos);
    EXPECT_FALSE(outputs->setVolume("NoSuchSink", 0.5));
    // volume() gives an optional, so this asks for no value at all; a reading of 0 would fail.
    EXPECT_FALSE(outputs->volume("NoSuchSink"));

    // Muted from outside the backend, so muted() can only know it by asking the server.
    pulse.pactl(std::string("set-sink-mute ") + kIMacOutputUID + " 1");
    EXPECT_EQ(outputs->muted(kIMacOutputUID), true);

    // The receiver owns the volume: 0.5 muted sends 01 01 80 00.
    std::vector<Bytes> sent;
    // The callback holds a reference to the vector declared before it, which therefore outlives
    // this object.
    SpeakerVolume volume(outputs, UserDefaults::ephemeral(), [&](const Bytes& packet) { sent.push_back(packet); });
    SpeakerVolumeFacts facts;
    facts.receiverOwnsAudioVolume = true;
    volume.sendVolume(0.5, facts);
    // The last two bytes, high byte first, are 0x8000 or 32768, half of 65536.
    ASSERT_EQ(volume.lastAudioVolume(), (Bytes{1, 1, 0x80, 0x00}));
}

TEST(PulseSoundOutputs, NoServerAnswersNothing) {
    tarnwick::testing::TempDir dir;
    // Nothing listens at this path in a fresh folder, so making the backend has to succeed without
    // a server and each call has to report failure by its return value.
    auto outputs = makePulseSoundOutputs("unix:" + (dir / "absent").string());
    EXPECT_FALSE(outputs->defaultOutput());
    EXPECT_FALSE(outputs->hasOutput(kIMacOutputUID));
    EXPECT_FALSE(outputs->setDefaultOutput(kIMacOutputUID));
    EXPECT_FALSE(outputs->muted(kIMacOutputUID));
}

}  // namespace
