// One volume for the iMac output and the iMac's speaker, as a session runs it
// through the app's wiring: outputs kept in memory and a capture device that
// answers the remote volume control. The merge request, its answer and its
// time-out, and the iMac output coming back reset after it became the default.
#include <gtest/gtest.h>

#include "app/SessionServicesWiring.hpp"
#include "platform/UserDefaults.hpp"
#include "relays/AudioCaptureDevice.hpp"
#include "relays/SoundOutputs.hpp"
#include "session/SessionUnifiedVolume.hpp"
#include "tests/session/SessionServicesFixture.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// A driver whose capture device has the remote volume control.
class VolumeControlDevice final : public AudioCaptureDevice {
public:
    bool remoteVolume = false;
    bool present() override { return true; }
    bool setOutputName(const std::string&) override { return true; }
    bool hasRemoteVolume() override { return true; }
    std::optional<bool> setRemoteVolume(bool on) override {
        remoteVolume = on;
        return true;
    }
    AudioCaptureStart start(CycleHandler, LostHandler) override { return {true, 0, 0}; }
    void stop() override {}
};

class UnifiedVolume : public SessionServicesFixture {
protected:
    void SetUp() override {
        SessionServicesFixture::SetUp();
        outputs_->addOutput("Speakers");
        outputs_->setDefaultOutput("Speakers");
        SessionServicesSystem system;
        system.outputs = outputs_;
        system.captureDevice = device_;
        wireSessionServices(host_, system);
    }
    // A session relaying through the driver to an iMac that announces the merge,
    // whose output just became the default output.
    DisplaySenderSession& relaying(MemorySoundOutputs::Output output, double volume) {
        outputs_->addOutput(kIMacOutputUID, output);
        DisplaySenderSession& session = connect();
        MonitorDisplayProfile profile;
        profile.audioVolume = 1;
        session.receiver.activeProfile = profile;
        session.sound.volume.set(volume);  // before the relay: the output keeps its level
        session.sound.usingAudioDevice = true;
        session.sound.playSoundOnIMac.set(true);  // routed: the output became the default
        clearWritten();
        return session;
    }
    double mixerChange(double after, double level);
    static Bytes merge(uint8_t muted, uint16_t level) {
        return Bytes{2, muted, static_cast<uint8_t>(level >> 8), static_cast<uint8_t>(level & 0xFF)};
    }

    std::shared_ptr<MemorySoundOutputs> outputs_ = std::make_shared<MemorySoundOutputs>();
    std::shared_ptr<VolumeControlDevice> device_ = std::make_shared<VolumeControlDevice>();
};

TEST(VolumeMergeChoice, TheCaseFollowsTheSavedVolumeAndBothLevels) {
    using M = AudioVolumeMerge;
    const struct {
        const char* name;
        double mac;
        bool macMuted;
        AudioVolume speaker;
        std::optional<double> saved;
        M want;
    } rows[] = {
        {"first merge at 0.75", 0.75, false, {0.8, false}, std::nullopt, {M::Lower{1200, false}}},
        {"first merge at full level", 1.0, false, {0.8, false}, std::nullopt, {M::Adopt{}}},
        {"first merge muted at full level", 1.0, true, {0.8, false}, std::nullopt, {M::Lower{0, true}}},
        {"saved level kept, iMac lower", 0.5, false, {0.3, false}, 0.5, {M::Adopt{}}},
        {"saved level kept, iMac higher", 0.5, false, {0.7, false}, 0.5, {M::Set{0.5, false}}},
        {"saved level kept, only this side muted", 0.5, true, {0.3, false}, 0.5, {M::Set{0.3, true}}},
        {"this side moved", 0.2, false, {0.7, true}, 0.5, {M::Set{0.2, true}}},
    };
    for (const auto& row : rows) EXPECT_EQ(chooseVolumeMerge(row.mac, row.macMuted, row.speaker, row.saved), row.want) << row.name;
}

TEST_F(UnifiedVolume, ASpeakerReportAsksForAMergeAfterTheFreshWindowAndTheAnswerMakesOneVolume) {
    LogRecorder log;
    DisplaySenderSession& session = relaying({0.75, false}, 0.75);
    services().handleAudioVolume(AudioVolume::encodePayload(false, 0.8));
    services().handleAudioVolume(AudioVolume::encodePayload(false, 0.8));
    EXPECT_TRUE(payloads(MonitorPacketType::audioVolume).empty()) << "not within 3 s of the output's appearance";
    advance(3.1);
    const auto sent = payloads(MonitorPacketType::audioVolume);
    ASSERT_EQ(sent.size(), 1u) << "two reports, one request";
    EXPECT_EQ(sent[0], (Bytes{0x02, 0x00, 0x04, 0xB0}));
    EXPECT_TRUE(log.contains("[audio] asking the iMac to make the two volumes one (lower centiDB=1200 muted=0)"));
    EXPECT_TRUE(session.sound.volumeMergePending);

    services().handleAudioVolume(merge(0, 0x8000));
    EXPECT_TRUE(session.sound.receiverOwnsAudioVolume);
    EXPECT_TRUE(device_->remoteVolume);
    EXPECT_TRUE(log.contains("[audio] one volume now: the iMac's speaker (level=0.5000 muted=0)"));
    EXPECT_NEAR(session.sound.volume.get(), 0.5, 0.0001);
    EXPECT_NEAR(outputs_->volume(kIMacOutputUID).value_or(-1), 0.5, 0.0001);
    EXPECT_NEAR(host_.defaults->storedDouble(kUnifiedVolumeKey).value_or(-1), 0.5, 0.0001);
    advance(2.0);
    EXPECT_FALSE(log.contains("did not answer")) << "an answered merge does not time out";
}

TEST_F(UnifiedVolume, AnUnansweredMergeLeavesTheVolumesSeparateAndALateAnswerIsIgnored) {
    LogRecorder log;
    DisplaySenderSession& session = relaying({0.75, false}, 0.75);
    advance(3.5);
    services().handleAudioVolume(AudioVolume::encodePayload(false, 0.8));
    ASSERT_EQ(payloads(MonitorPacketType::audioVolume).size(), 1u);
    advance(2.0);
    EXPECT_TRUE(log.contains(
        "[audio] the iMac did not answer the volume merge: this Mac keeps turning the sound down itself"));
    EXPECT_FALSE(session.sound.volumeMergePending);
    services().handleAudioVolume(merge(0, 0x8000));
    EXPECT_FALSE(session.sound.receiverOwnsAudioVolume);
}

TEST_F(UnifiedVolume, AnOutputBackMutedAndLowKeepsTheSavedVolume) {
    LogRecorder log;
    DisplaySenderSession& session = relaying({0.3, true}, 0.6);
    EXPECT_NEAR(outputs_->volume(kIMacOutputUID).value_or(-1), 0.6, 0.0001);
    EXPECT_EQ(outputs_->muted(kIMacOutputUID), false);
    EXPECT_NEAR(session.sound.volume.get(), 0.6, 0.0001);
    EXPECT_TRUE(log.contains("Tarnwick: \"iMac\" output came back at 0.300000 (muted); kept the saved volume 0.60"));
}

TEST_F(UnifiedVolume, AnOutputBackAtARealLevelIsThePersonsChoice) {
    DisplaySenderSession& session = relaying({0.4, false}, 0.6);
    EXPECT_NEAR(session.sound.volume.get(), 0.4, 0.0001);
    advance(4.0);  // the re-checks see the same choice
    EXPECT_NEAR(session.sound.volume.get(), 0.4, 0.0001);
}

// The iMac output's level set in the mixer while the volumes are separate,
// `after` seconds after the output became the default: the session's volume
// then, with the check that the output holds it and that the iMac heard it.
double UnifiedVolume::mixerChange(double after, double level) {
    DisplaySenderSession& session = relaying({0.4, false}, 0.4);
    advance(after);
    clearWritten();
    outputs_->setVolume(kIMacOutputUID, level);
    advance(0.0);
    EXPECT_NEAR(outputs_->volume(kIMacOutputUID).value_or(-1), session.sound.volume.get(), 0.0001);
    EXPECT_FALSE(payloads(MonitorPacketType::volume).empty()) << "the iMac heard nothing";
    return session.sound.volume.get();
}

TEST_F(UnifiedVolume, AMixerChangeAfterTheFreshWindowBecomesTheVolume) { EXPECT_NEAR(mixerChange(4.0, 0.25), 0.25, 0.0001); }

TEST_F(UnifiedVolume, NearSilenceSetInTheMixerAfterTheFreshWindowIsAChoiceToo) {
    EXPECT_NEAR(mixerChange(4.0, 0.01), 0.01, 0.0001);
}

TEST_F(UnifiedVolume, NearSilenceInsideTheFreshWindowIsAResetAndTheVolumeStays) {
    EXPECT_NEAR(mixerChange(1.0, 0.01), 0.4, 0.0001);
}

TEST_F(UnifiedVolume, ANearSilentOutputAndVolumeComeBackAtHalf) {
    DisplaySenderSession& session = relaying({0.01, false}, 0.01);
    EXPECT_NEAR(session.sound.volume.get(), 0.5, 0.0001);
    EXPECT_NEAR(outputs_->volume(kIMacOutputUID).value_or(-1), 0.5, 0.0001);
}

}  // namespace
