// The speaker volume and sound on the iMac as a session runs them through the
// app's wiring: the session's volume and playSoundOnIMac reach the relay made
// for the session, and the messages land on the session's link, read back by
// the receiver peer's decoders. Outputs kept in memory.
#include <gtest/gtest.h>

#include "app/SessionServicesWiring.hpp"
#include "platform/UserDefaults.hpp"
#include "relays/IMacSoundRouting.hpp"
#include "relays/SoundOutputs.hpp"
#include "relays/SpeakerVolume.hpp"
#include "tests/peer/PeerControlMessages.hpp"
#include "tests/session/SessionServicesFixture.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Gives each test a session wired to in-memory outputs. "Speakers" is added first and so is the
// default output. The iMac output starts at 0.3 and muted, which is where the mute flag in the
// messages below comes from.
class SessionSoundRelay : public SessionServicesFixture {
protected:
    // The services are wired here, before a test calls connect(), so that the session it gets
    // already has its sound relay.
    void SetUp() override {
        SessionServicesFixture::SetUp();
        outputs_->addOutput("Speakers");
        outputs_->addOutput(kIMacOutputUID, {0.3, true});
        SessionServicesSystem system;
        system.outputs = outputs_;
        wireSessionServices(host_, system);
    }
    // The wiring holds this same object, so a test can both change the outputs under the relay and
    // read what the relay did to them.
    std::shared_ptr<MemorySoundOutputs> outputs_ = std::make_shared<MemorySoundOutputs>();
};

TEST_F(SessionSoundRelay, WhereTheVolumeLands) {
    struct Row {
        const char* name;
        bool ownsVolume, usingDevice;
        MonitorPacketType kind;
        double wantLevel;        // in the message
        double wantDeviceVolume;  // of the iMac output afterwards
    };
    const Row rows[] = {
        {"the receiver owns the volume", true, false, MonitorPacketType::audioVolume, 0.5, 0.3},
        {"the JSON volume", false, false, MonitorPacketType::volume, 0.5, 0.3},
        {"sound through the driver", false, true, MonitorPacketType::volume, 1.0, 0.5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The outputs outlive a row, so the level goes back to 0.3 and no row can pass on the
        // level an earlier one left.
        outputs_->setVolume(kIMacOutputUID, 0.3);
        DisplaySenderSession& session = connect();
        session.sound.receiverOwnsAudioVolume = row.ownsVolume;
        session.sound.usingAudioDevice = row.usingDevice;
        // Setting the volume is what runs the relay, so the flags that choose the path must be in
        // place before it.
        session.sound.volume.set(0.5);
        auto sent = payloads(row.kind);
        ASSERT_EQ(sent.size(), 1u);
        // Counts packets of every kind, so a row also fails if a second message of another kind
        // goes out beside the wanted one.
        EXPECT_EQ(written().size(), 1u);
        if (row.kind == MonitorPacketType::audioVolume) {
            EXPECT_EQ(sent[0], (Bytes{0x01, 0x01, 0x80, 0x00}));  // muted, 32767.5 rounds up
            auto decoded = peer::decodeAudioVolume(sent[0]);
            ASSERT_TRUE(decoded);
            EXPECT_TRUE(decoded->muted);
            EXPECT_EQ(decoded->level, 32768);
            EXPECT_EQ(session.sound.lastAudioVolume, sent[0]);
            EXPECT_EQ(host_.defaults->storedDouble(kUnifiedSpeakerVolumeKey), 0.5);
        } else {
            // Through the driver the output itself goes down to 0.5, so the message carries 1.0;
            // sending 0.5 as well would turn the sound down twice.
            EXPECT_EQ(peer::decodeVolume(sent[0]), row.wantLevel);
        }
        EXPECT_NEAR(*outputs_->volume(kIMacOutputUID), row.wantDeviceVolume, 1e-9);
    }
}

// With the receiver owning the volume, a set would normally send audioVolume, as in the first row
// above. The adopting flag must suppress that, or a level taken over from the iMac would be echoed
// to it.
TEST_F(SessionSoundRelay, AdoptedVolumeIsNotSentBack) {
    DisplaySenderSession& session = connect();
    session.sound.receiverOwnsAudioVolume = true;
    session.sound.adoptingAudioVolume = true;
    session.sound.volume.set(0.8);
    EXPECT_TRUE(written().empty());
}

TEST_F(SessionSoundRelay, PlaySoundOnIMacRoutesAndRestoresThroughTheDriver) {
    DisplaySenderSession& session = connect();
    // Without the driver's devices the switch is only remembered.
    session.sound.playSoundOnIMac.set(true);
    EXPECT_EQ(outputs_->defaultOutput(), "Speakers");
    EXPECT_EQ(host_.defaults->storedBool(kPlaySoundOnIMacKey), true);

    session.sound.usingAudioDevice = true;
    // The value is already true here, so this relies on set() notifying even when nothing changes.
    session.sound.playSoundOnIMac.set(true);
    EXPECT_EQ(outputs_->defaultOutput(), kIMacOutputUID);
    EXPECT_EQ(host_.defaults->stringForKey(kPreviousOutputUIDKey), "Speakers");
    session.sound.playSoundOnIMac.set(false);
    EXPECT_EQ(outputs_->defaultOutput(), "Speakers");
    EXPECT_EQ(host_.defaults->storedBool(kPlaySoundOnIMacKey), false);
}

TEST_F(SessionSoundRelay, RoutingWaitsForTheDriverOutputOnTheSessionsClock) {
    outputs_->removeOutput(kIMacOutputUID);
    DisplaySenderSession& session = connect();
    session.sound.usingAudioDevice = true;
    session.sound.playSoundOnIMac.set(true);
    // Lookups come a tenth of a second apart, so 0.55 stops between two of them. The output then
    // appears and the lookup at 0.6 finds it, inside the next advance to 0.65.
    advance(0.55);
    outputs_->addOutput(kIMacOutputUID);
    advance(0.1);
    EXPECT_EQ(outputs_->defaultOutput(), kIMacOutputUID);
}

}  // namespace
