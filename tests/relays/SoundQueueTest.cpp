// The sound relay as the app runs it: every call to the sound outputs happens
// on the sound queue, never on the session's queue, and what the relay sends
// or learns reaches the session on its own queue afterwards. The sound queue
// here is pumped by the test; outputs kept in memory.
#include <gtest/gtest.h>

#include "app/SessionServicesWiring.hpp"
#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "relays/IMacSoundRouting.hpp"
#include "relays/SoundOutputs.hpp"
#include "relays/SpeakerVolume.hpp"
#include "tests/session/SessionServicesFixture.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

class SoundQueue : public SessionServicesFixture {
protected:
    void SetUp() override {
        SessionServicesFixture::SetUp();
        outputs_->addOutput("Speakers");
        outputs_->addOutput(kIMacOutputUID, {0.3, false});
        SessionServicesSystem system;
        system.outputs = outputs_;
        system.soundQueue = soundQueue_;
        wireSessionServices(host_, system);
    }
    void TearDown() override {
        SessionServicesFixture::TearDown();
        soundQueue_->runUntilIdle();  // the relay's objects end on the sound queue
    }
    std::shared_ptr<MemorySoundOutputs> outputs_ = std::make_shared<MemorySoundOutputs>();
    std::shared_ptr<PumpedQueue> soundQueue_ = std::make_shared<PumpedQueue>("app.tarnwick.test.sound", true);
};

TEST_F(SoundQueue, TheVolumeLandsOnTheSoundQueueAndItsMessageOnTheSessionsQueue) {
    DisplaySenderSession& session = connect();
    session.sound.usingAudioDevice = true;
    session.sound.receiverOwnsAudioVolume = true;
    session.sound.volume.set(0.5);
    advance(0);
    EXPECT_NEAR(*outputs_->volume(kIMacOutputUID), 0.3, 1e-9) << "no sound call on the session's queue";
    EXPECT_TRUE(written().empty());

    EXPECT_GT(soundQueue_->runUntilIdle(), 0u);
    EXPECT_NEAR(*outputs_->volume(kIMacOutputUID), 0.5, 1e-9);
    EXPECT_TRUE(written().empty()) << "the message waits for the session's queue";

    advance(0);
    const auto sent = payloads(MonitorPacketType::audioVolume);
    ASSERT_EQ(sent.size(), 1u);
    // The session's copy of the last report follows on its queue: the next volume change reads it.
    session.sound.volume.set(0.6);
    EXPECT_EQ(session.sound.lastAudioVolume, sent[0]);
}

TEST_F(SoundQueue, RoutingAndItsRetriesRunOnTheSoundQueue) {
    outputs_->removeOutput(kIMacOutputUID);
    DisplaySenderSession& session = connect();
    session.sound.usingAudioDevice = true;
    session.sound.playSoundOnIMac.set(true);
    advance(5);
    EXPECT_EQ(outputs_->defaultOutput(), "Speakers");

    soundQueue_->runUntilIdle();  // the first lookup misses; the retry waits on the sound queue's clock
    outputs_->addOutput(kIMacOutputUID);
    soundQueue_->advance(0.1);
    EXPECT_EQ(outputs_->defaultOutput(), kIMacOutputUID);
    EXPECT_EQ(host_.defaults->stringForKey(kPreviousOutputUIDKey), "Speakers");

    session.sound.playSoundOnIMac.set(false);
    EXPECT_EQ(outputs_->defaultOutput(), kIMacOutputUID);
    soundQueue_->runUntilIdle();
    EXPECT_EQ(outputs_->defaultOutput(), "Speakers");
}

}  // namespace
