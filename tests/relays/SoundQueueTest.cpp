// The sound relay as the app runs it: every call to the sound outputs happens
// on the sound queue, never on the session's queue, and the packets the relay
// sends and the last volume report reach the session on its own queue
// afterwards. Both queues are pumped by the test; outputs kept in memory.
#include <gtest/gtest.h>

#include <vector>

#include "app/SoundWiring.hpp"
#include "platform/Clock.hpp"
#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/MonitorPacket.hpp"
#include "relays/IMacSoundRouting.hpp"
#include "relays/SoundOutputs.hpp"

using namespace tarnwick;

namespace {

class SoundQueue : public ::testing::Test {
protected:
    void SetUp() override {
        outputs_->addOutput("Speakers");
        outputs_->setDefaultOutput("Speakers");
        outputs_->addOutput(kIMacOutputUID, {0.3, false});
        SessionSoundRelayContext context;
        context.defaults = defaults_;
        context.clock = Clock::on(session_);
        context.send = [this](const Bytes& packet) {
            EXPECT_TRUE(session_->isCurrent()) << "a packet sent off the session's queue";
            sent_.push_back(packet);
        };
        context.usingAudioDevice = [this] { return usingAudioDevice_; };
        relay_ = makeSessionSoundRelay(outputs_, context, sound_, session_);
    }
    void TearDown() override {
        relay_ = {};
        sound_->runUntilIdle();  // the relay's objects end on the sound queue
    }
    std::vector<MonitorPacketType> sentKinds() const {
        std::vector<MonitorPacketType> kinds;
        for (Bytes bytes : sent_)
            while (auto packet = nextMonitorPacket(bytes, true)) kinds.push_back(packet->type);
        return kinds;
    }

    std::shared_ptr<PumpedQueue> session_ = std::make_shared<PumpedQueue>("app.tarnwick.test.session", true);
    std::shared_ptr<PumpedQueue> sound_ = std::make_shared<PumpedQueue>("app.tarnwick.test.sound", true);
    std::shared_ptr<MemorySoundOutputs> outputs_ = std::make_shared<MemorySoundOutputs>();
    std::shared_ptr<UserDefaults> defaults_ = UserDefaults::ephemeral();
    std::vector<Bytes> sent_;
    bool usingAudioDevice_ = true;
    SessionSoundRelay relay_;
};

TEST_F(SoundQueue, TheVolumeLandsOnTheSoundQueueAndItsReportOnTheSessionsQueue) {
    SessionVolumeFacts facts;
    facts.usingAudioDevice = true;
    facts.receiverOwnsAudioVolume = true;
    relay_.applyVolumeToIMacDevice(0.5, facts);
    session_->runUntilIdle();
    EXPECT_NEAR(*outputs_->volume(kIMacOutputUID), 0.3, 1e-9) << "a sound call on the session's queue";
    EXPECT_TRUE(sent_.empty());

    EXPECT_GT(sound_->runUntilIdle(), 0u);
    EXPECT_NEAR(*outputs_->volume(kIMacOutputUID), 0.5, 1e-9);
    EXPECT_TRUE(sent_.empty()) << "the report waits for the session's queue";
    EXPECT_FALSE(relay_.lastAudioVolume());

    session_->runUntilIdle();
    ASSERT_EQ(sentKinds(), std::vector<MonitorPacketType>{MonitorPacketType::audioVolume});
    ASSERT_TRUE(relay_.lastAudioVolume());
    EXPECT_EQ(makeMonitorPacket(MonitorPacketType::audioVolume, *relay_.lastAudioVolume()), sent_[0]);
}

TEST_F(SoundQueue, RoutingAndItsRetriesRunOnTheSoundQueue) {
    outputs_->removeOutput(kIMacOutputUID);
    relay_.playSoundOnIMacDidChange(true);
    session_->advance(5);
    EXPECT_EQ(outputs_->defaultOutput(), "Speakers");

    sound_->runUntilIdle();  // the first lookup misses; the retry waits on the sound queue's clock
    outputs_->addOutput(kIMacOutputUID);
    sound_->advance(IMacSoundRouting::retryDelay);
    EXPECT_EQ(outputs_->defaultOutput(), kIMacOutputUID);
    EXPECT_EQ(defaults_->stringForKey(kPreviousOutputUIDKey), "Speakers");

    // The session's answer of the moment goes with the request: off the driver, the switch is only stored.
    usingAudioDevice_ = false;
    relay_.playSoundOnIMacDidChange(false);
    sound_->runUntilIdle();
    EXPECT_EQ(outputs_->defaultOutput(), kIMacOutputUID);
    EXPECT_EQ(defaults_->storedBool(kPlaySoundOnIMacKey), false);
    usingAudioDevice_ = true;
    relay_.playSoundOnIMacDidChange(false);
    EXPECT_EQ(outputs_->defaultOutput(), kIMacOutputUID);
    sound_->runUntilIdle();
    EXPECT_EQ(outputs_->defaultOutput(), "Speakers");
}

}  // namespace
