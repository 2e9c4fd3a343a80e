// The capture's own sound while the driver's device does not start: its
// buffers become sound blocks of the iMac's sample type, the session sends
// them, the teardown stops the recording, and the next capture start tries
// the driver's device again.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/SessionServicesWiring.hpp"
#include "relays/AudioCaptureDevice.hpp"
#include "relays/CaptureSoundRelay.hpp"
#include "relays/IMacSoundRouting.hpp"
#include "relays/CaptureSoundSource.hpp"
#include "relays/SoundOutputs.hpp"
#include "tests/session/SessionServicesFixture.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// A source whose buffers the test hands over.
class HandFedSoundSource final : public CaptureSoundSource {
public:
    bool start(BufferHandler onBuffer, LostHandler onLost) override {
        ++starts;
        handler = std::move(onBuffer);
        lost = std::move(onLost);
        return true;
    }
    void stop() override { handler = nullptr; }
    // Four frames of 48 kHz interleaved stereo 16-bit.
    bool feed() {
        if (!handler) return false;
        const int16_t samples[8] = {100, -100, 200, -200, 300, -300, 400, -400};
        Bytes bytes(sizeof samples);
        std::memcpy(bytes.data(), samples, sizeof samples);
        using D = AudioStreamDescription;
        handler({D{48000, D::kSignedInteger | D::kPacked, 4, 2, 16}, 4, {bytes}});
        return true;
    }
    BufferHandler handler;
    LostHandler lost;
    int starts = 0;
};

// A driver device that is there but whose start fails as often as asked.
class RefusingDevice final : public AudioCaptureDevice {
public:
    bool refuse = true;
    int starts = 0;
    bool present() override { return true; }
    bool setOutputName(const std::string&) override { return true; }
    bool hasRemoteVolume() override { return false; }
    std::optional<bool> setRemoteVolume(bool) override {
        ++remoteVolumeAsks;
        return std::nullopt;
    }
    int remoteVolumeAsks = 0;
    AudioCaptureStart start(CycleHandler, LostHandler) override {
        ++starts;
        return refuse ? AudioCaptureStart{false, 1, 5} : AudioCaptureStart{true, 0, 0};
    }
    void stop() override {}
};

TEST(CaptureSoundRelay, BuffersBecomeBlocksOfTheAskedSampleTypeUntilTheStop) {
    auto source = std::make_shared<HandFedSoundSource>();
    CaptureSoundRelay relay(source);
    std::vector<std::pair<size_t, bool>> blocks;
    const auto onBlock = [&](const Bytes& block, bool isFloat32) { blocks.emplace_back(block.size(), isFloat32); };
    ASSERT_TRUE(relay.start(true, onBlock));
    ASSERT_TRUE(source->feed());
    ASSERT_TRUE(relay.start(false, onBlock));  // restarted for a receiver of 16-bit samples
    ASSERT_TRUE(source->feed());
    EXPECT_EQ(blocks, (std::vector<std::pair<size_t, bool>>{{4 * 8, true}, {4 * 4, false}}));
    relay.stop();
    EXPECT_FALSE(relay.running());
    EXPECT_FALSE(source->feed()) << "the source was stopped";
    EXPECT_FALSE(CaptureSoundRelay(nullptr).start(true, onBlock));
}

class OwnSoundSession : public SessionServicesFixture {
protected:
    void SetUp() override {
        SessionServicesFixture::SetUp();
        outputs_->addOutput("Speakers");
        host_.defaults->set(kPlaySoundOnIMacKey, true);  // the driver's device is made only for sound on the iMac
        SessionServicesSystem system;
        system.outputs = outputs_;
        system.captureDevice = device_;
        system.makeCaptureSound = [source = source_] { return source; };
        wireSessionServices(host_, system);
    }
    std::shared_ptr<MemorySoundOutputs> outputs_ = std::make_shared<MemorySoundOutputs>();
    std::shared_ptr<RefusingDevice> device_ = std::make_shared<RefusingDevice>();
    std::shared_ptr<HandFedSoundSource> source_ = std::make_shared<HandFedSoundSource>();
};

TEST_F(OwnSoundSession, WhenTheDriversDeviceDoesNotStartTheCapturesOwnSoundIsSentUntilTheTeardown) {
    LogRecorder log;
    DisplaySenderSession& session = connect();
    session.sound.audioEnabled.set(true);
    session.sound.receiverAudioF32 = true;
    services().startAudioRelay();
    EXPECT_TRUE(log.contains("[audio] relay start: usingAudioDevice=0"));
    EXPECT_FALSE(session.sound.usingAudioDevice);
    ASSERT_TRUE(source_->feed());
    const auto sent = payloads(MonitorPacketType::audioFrameF32);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), 4u * 8);

    // The next capture start tries the driver's device again; once it starts, the own sound ends.
    device_->refuse = false;
    services().startAudioRelay();
    EXPECT_EQ(device_->starts, 2);
    EXPECT_TRUE(session.sound.usingAudioDevice);
    EXPECT_FALSE(source_->feed());

    device_->refuse = true;
    services().stopSoundRelay();
    services().startAudioRelay();
    ASSERT_TRUE(source_->handler);
    services().stopSoundRelay();
    EXPECT_FALSE(source_->feed()) << "the teardown stops the recording";
    EXPECT_TRUE(services().soundRelayIdle());
}

TEST_F(OwnSoundSession, TheDriversDeviceStartingLeavesTheOwnSoundAlone) {
    device_->refuse = false;
    DisplaySenderSession& session = connect();
    session.sound.audioEnabled.set(true);
    services().startAudioRelay();
    EXPECT_TRUE(session.sound.usingAudioDevice);
    EXPECT_EQ(source_->starts, 0);
}

// A capture device without the remote volume control (the sound server's
// monitor on Linux) is never asked to switch it, at the start or the stop:
// nothing failed, so no error is logged.
TEST_F(OwnSoundSession, ADeviceWithoutTheRemoteVolumeControlIsNotAskedToSwitchIt) {
    device_->refuse = false;
    LogRecorder log;
    DisplaySenderSession& session = connect();
    session.sound.audioEnabled.set(true);
    services().startAudioRelay();
    ASSERT_TRUE(session.sound.usingAudioDevice);
    services().stopSoundRelay();
    EXPECT_EQ(device_->remoteVolumeAsks, 0);
    EXPECT_EQ(log.count("setReceiverVolumeControl"), 0u);
}

}  // namespace

namespace {

// The session's audio statistics over the relayed sound: the blocks sent are
// counted, a new default output is named at once, and the interval line comes
// once 10 s have passed; a watch pause's stop ends them.
TEST_F(OwnSoundSession, TheAudioStatisticsCountTheSentSoundAndNameEachNewDefaultOutput) {
    LogRecorder log;
    DisplaySenderSession& session = connect();
    session.sound.audioEnabled.set(true);
    session.sound.receiverAudioF32 = true;
    services().startAudioRelay();
    ASSERT_TRUE(session.sound.audioLogAt);
    ASSERT_TRUE(source_->feed());

    outputs_->addOutput("Headphones");
    outputs_->setDefaultOutput("Headphones");
    EXPECT_TRUE(log.contains(R"([audio] default_output from={name="unknown" uid="Speakers" imac=0} )"
                             R"(to={name="unknown" uid="Headphones" imac=0})"));
    services().logAudioInterval();
    EXPECT_FALSE(log.contains("[audio] interval_s=")) << "a line before 10 s";
    advance(10.0);
    services().logAudioInterval();
    EXPECT_TRUE(log.contains(
        R"([audio] interval_s=10.000 source=sck output={name="unknown" uid="Headphones" imac=0} captured=0 sent=4 )"));

    services().stopAudioStatistics();
    outputs_->setDefaultOutput("Speakers");
    EXPECT_EQ(log.count("[audio] default_output"), 1u) << "the stopped statistics still name outputs";
}

}  // namespace
