// The driver's iMac output exists only while sound plays on the iMac: a
// session's relay started with "Play sound on the iMac" off never makes the
// output nor changes the default output; turning the switch on makes it and
// routes to it, turning it off gives the person's output back and takes the
// output away. The outputs are kept in memory; the stand-in device adds and
// removes the iMac output there as the sound server does.
#include <gtest/gtest.h>

#include "app/SessionServicesWiring.hpp"
#include "platform/UserDefaults.hpp"
#include "relays/AudioCaptureDevice.hpp"
#include "relays/IMacSoundRouting.hpp"
#include "relays/SoundOutputs.hpp"
#include "tests/relays/PlainCaptureDevice.hpp"
#include "tests/session/SessionServicesFixture.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// A capture device whose iMac output lives exactly from its start to its stop.
class OutputMakingDevice final : public AudioCaptureDevice {
public:
    explicit OutputMakingDevice(std::shared_ptr<MemorySoundOutputs> outputs) : outputs_(std::move(outputs)) {}
    bool present() override { return true; }
    bool setOutputName(const std::string&) override { return true; }
    bool hasRemoteVolume() override { return false; }
    std::optional<bool> setRemoteVolume(bool) override { return std::nullopt; }
    AudioCaptureStart start(CycleHandler, LostHandler) override {
        ++starts;
        outputs_->addOutput(kIMacOutputUID);
        return {true, 0, 0};
    }
    void stop() override { outputs_->removeOutput(kIMacOutputUID); }
    int starts = 0;

private:
    std::shared_ptr<MemorySoundOutputs> outputs_;
};

class SoundSwitch : public SessionServicesFixture {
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
    // A streaming session's relay, started with the switch as given.
    DisplaySenderSession& startWith(bool playSoundOnIMac) {
        host_.defaults->set(kPlaySoundOnIMacKey, playSoundOnIMac);
        DisplaySenderSession& session = connect();
        session.sound.audioEnabled.set(true);
        services().startAudioRelay();
        return session;
    }
    bool iMacOutput() { return outputs_->hasOutput(kIMacOutputUID); }

    std::shared_ptr<MemorySoundOutputs> outputs_ = std::make_shared<MemorySoundOutputs>();
    std::shared_ptr<OutputMakingDevice> device_ = std::make_shared<OutputMakingDevice>(outputs_);
};

TEST_F(SoundSwitch, OffTheIMacOutputIsNeverMadeAndTheDefaultStays) {
    DisplaySenderSession& session = startWith(false);
    EXPECT_TRUE(session.sound.usingAudioDevice) << "the relay stands on the driver's device, waiting for the switch";
    EXPECT_EQ(device_->starts, 0);
    EXPECT_FALSE(iMacOutput());
    services().stopSoundRelay();
    services().startAudioRelay();  // a capture restart
    advance(5);
    EXPECT_EQ(device_->starts, 0);
    EXPECT_FALSE(iMacOutput());
    EXPECT_EQ(outputs_->defaultOutput(), "Speakers");
    EXPECT_EQ(outputs_->defaultChanges(), 1) << "only the test's own";
}

TEST_F(SoundSwitch, TurnedOnTheOutputIsMadeAndRoutedTurnedOffItGoesAndThePersonsOutputComesBack) {
    DisplaySenderSession& session = startWith(false);
    session.sound.playSoundOnIMac.set(true);
    EXPECT_EQ(device_->starts, 1);
    EXPECT_EQ(outputs_->defaultOutput(), kIMacOutputUID);

    session.sound.playSoundOnIMac.set(false);
    EXPECT_FALSE(iMacOutput());
    EXPECT_EQ(outputs_->defaultOutput(), "Speakers");

    // On again, then the session's teardown: the output goes with the relay.
    session.sound.playSoundOnIMac.set(true);
    EXPECT_EQ(device_->starts, 2);
    EXPECT_EQ(outputs_->defaultOutput(), kIMacOutputUID);
    services().stopSoundRelay();
    EXPECT_FALSE(iMacOutput());
    EXPECT_EQ(outputs_->defaultOutput(), "Speakers");
    // A switch turned on with no relay standing makes nothing.
    session.sound.playSoundOnIMac.set(false);
    session.sound.playSoundOnIMac.set(true);
    EXPECT_EQ(device_->starts, 2);
    EXPECT_FALSE(iMacOutput());
}

TEST_F(SoundSwitch, OnAtTheStartTheOutputIsMadeWithTheRelay) {
    startWith(true);
    EXPECT_EQ(device_->starts, 1);
    EXPECT_EQ(outputs_->defaultOutput(), kIMacOutputUID);
}

// Another home's copy holds the sound server's iMac output: this copy's
// device does not start beside it.
class OtherCopysOutputDevice final : public PlainCaptureDevice {
public:
    AudioCaptureStart start(CycleHandler, LostHandler) override { return {false, 1, 17}; }
};

TEST_F(SoundSwitch, AnIMacOutputThisCopyDidNotMakeIsNeverRoutedToOrFrom) {
    outputs_->addOutput(kIMacOutputUID);  // the other copy's
    SessionServicesSystem system;
    system.outputs = outputs_;
    system.captureDevice = std::make_shared<OtherCopysOutputDevice>();
    wireSessionServices(host_, system);
    host_.defaults->set(kPreviousOutputUIDKey, "Speakers");  // left by an earlier session of this copy
    for (const bool onAtTheStart : {true, false}) {
        SCOPED_TRACE(onAtTheStart ? "on at the start" : "turned on later");
        DisplaySenderSession& session = startWith(onAtTheStart);
        session.sound.usingAudioDevice = true;  // as far as the session knows
        session.sound.playSoundOnIMac.set(true);
        advance(5);
        EXPECT_EQ(outputs_->defaultOutput(), "Speakers");
        outputs_->setDefaultOutput(kIMacOutputUID);  // the other copy routes to its output
        services().stopSoundRelay();
        EXPECT_EQ(outputs_->defaultOutput(), kIMacOutputUID) << "this copy took the other copy's routing back";
        EXPECT_TRUE(iMacOutput());
        outputs_->setDefaultOutput("Speakers");
    }
}

}  // namespace
