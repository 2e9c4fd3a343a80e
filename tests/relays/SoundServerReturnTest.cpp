// The sound relay as the app runs it (sound and session queues pumped by the
// test, outputs kept in memory) when the sound server goes away mid-session:
// the relay asks for it once a second on the sound queue's clock, and once it
// answers makes the iMac output again, routes to it and tells the session the
// output became the default; the output given back afterwards is still the
// person's from before, not what the restarted server chose. A relay stopped
// during the outage asks nothing more.
#include <gtest/gtest.h>

#include "app/SoundWiring.hpp"
#include "platform/Clock.hpp"
#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "relays/AudioCaptureDevice.hpp"
#include "relays/IMacSoundRouting.hpp"
#include "relays/SoundOutputs.hpp"
#include "tests/relays/PlainCaptureDevice.hpp"

using namespace tarnwick;

namespace {

// A sound server with the driver's device on it: the iMac output lives from a
// start to a stop or to the server's going, which takes the recording.
class ServerSideDevice final : public tarnwick::testing::PlainCaptureDevice {
public:
    explicit ServerSideDevice(std::shared_ptr<MemorySoundOutputs> outputs) : outputs_(std::move(outputs)) {}
    bool present() override { return serverUp; }
    AudioCaptureStart start(CycleHandler, LostHandler onLost) override {
        ++starts;
        outputs_->addOutput(kIMacOutputUID);
        lost_ = std::move(onLost);
        return {true, 0, 0};
    }
    void stop() override {
        ++stops;
        outputs_->removeOutput(kIMacOutputUID);
    }
    // The server goes and takes the iMac output; it comes back with its own default output.
    void serverGoes() {
        serverUp = false;
        outputs_->removeOutput(kIMacOutputUID);
        outputs_->setDefaultOutput("Headphones");
        if (auto lost = std::exchange(lost_, nullptr)) lost();
    }
    bool serverUp = true;
    int starts = 0, stops = 0;

private:
    std::shared_ptr<MemorySoundOutputs> outputs_;
    LostHandler lost_;
};

class SoundServerReturn : public ::testing::Test {
protected:
    void SetUp() override {
        outputs_->addOutput("Speakers");
        outputs_->addOutput("Headphones");
        outputs_->setDefaultOutput("Speakers");
        defaults_->set(kPlaySoundOnIMacKey, true);
        SessionSoundRelayContext context;
        context.defaults = defaults_;
        context.clock = Clock::on(session_);
        context.send = [](const Bytes&) {};
        context.usingAudioDevice = [] { return true; };
        context.iMacOutputBecameDefault = [this] { ++becameDefault_; };
        relay_ = makeSessionSoundRelay(outputs_, context, sound_, session_, device_);
    }
    void TearDown() override {
        relay_ = {};
        sound_->runUntilIdle();
    }
    void pump() {
        for (int i = 0; i < 4; ++i) sound_->runUntilIdle(), session_->runUntilIdle();
    }
    // The session's relay start with sound on the iMac, routed as the session routes it.
    void startRelaying() {
        std::optional<bool> started;
        relay_.startRelay({true, "Studio", "%{name}"}, [](const Bytes&, bool) {},
                          [&](std::optional<bool> usingDevice) { started = usingDevice; });
        pump();
        ASSERT_EQ(started, std::optional<bool>(true));
        relay_.routeDefaultOutputToIMac();
        pump();
        ASSERT_EQ(outputs_->defaultOutput(), kIMacOutputUID);
        ASSERT_EQ(becameDefault_, 1);
    }

    std::shared_ptr<PumpedQueue> session_ = std::make_shared<PumpedQueue>("app.tarnwick.test.session", true);
    std::shared_ptr<PumpedQueue> sound_ = std::make_shared<PumpedQueue>("app.tarnwick.test.sound", true);
    std::shared_ptr<MemorySoundOutputs> outputs_ = std::make_shared<MemorySoundOutputs>();
    std::shared_ptr<ServerSideDevice> device_ = std::make_shared<ServerSideDevice>(outputs_);
    std::shared_ptr<UserDefaults> defaults_ = UserDefaults::ephemeral();
    int becameDefault_ = 0;
    SessionSoundRelay relay_;
};

TEST_F(SoundServerReturn, TheIMacOutputIsMadeAndRoutedAgainOnceTheServerAnswersAndThePersonsOutputStays) {
    startRelaying();
    if (HasFatalFailure()) return;
    device_->serverGoes();
    pump();
    for (int second = 0; second < 3; ++second) sound_->advance(1.0), pump();
    EXPECT_EQ(device_->starts, 1) << "nothing is made while the server is away";

    device_->serverUp = true;
    sound_->advance(1.0);
    pump();
    EXPECT_EQ(device_->starts, 2);
    EXPECT_EQ(device_->stops, 0) << "the same run goes on";
    EXPECT_EQ(outputs_->defaultOutput(), kIMacOutputUID) << "the iMac output is the default output again";
    EXPECT_EQ(becameDefault_, 2) << "the session restores the iMac output's volume again";
    EXPECT_EQ(defaults_->stringForKey(kPreviousOutputUIDKey), "Speakers") << "not the restarted server's choice";
    sound_->advance(5.0);
    pump();
    EXPECT_EQ(device_->starts, 2) << "asked no more once back";

    relay_.restorePreviousOutput();
    relay_.stopRelay();
    pump();
    EXPECT_EQ(outputs_->defaultOutput(), "Speakers");
    EXPECT_FALSE(outputs_->hasOutput(kIMacOutputUID));
}

TEST_F(SoundServerReturn, ARelayStoppedWhileTheServerIsAwayEndsItsRunAndAsksNoMore) {
    startRelaying();
    if (HasFatalFailure()) return;
    device_->serverGoes();
    pump();
    relay_.stopRelay();
    pump();
    EXPECT_EQ(device_->stops, 1) << "the lost run ended";
    device_->serverUp = true;
    sound_->advance(5.0);
    pump();
    EXPECT_EQ(device_->starts, 1);
    EXPECT_FALSE(outputs_->hasOutput(kIMacOutputUID));
    EXPECT_EQ(outputs_->defaultOutput(), "Headphones") << "nothing routed for a stopped relay";
}

}  // namespace
