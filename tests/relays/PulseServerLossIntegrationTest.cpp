// The driver's capture device over libpulse when the sound server goes away
// and when another home's copy of the app shares it, on a private PulseAudio
// and on PipeWire with its PulseAudio server and session manager:
// - a server killed (PulseAudio) or restarted (PipeWire) while the device
//   records tells the loss once; the next start makes the iMac output on the
//   server that came back, which records a tone again, and the record of the
//   person's defaults still names the speakers, not what the restarted server
//   chose; the stop then removes it all;
// - a server that went for good leaves a stop with nothing to ask, and it
//   ends at once;
// - two data folders (two homes) on one server: while the first's iMac output
//   stands, the second's check of the device, its start, its stop and its
//   put-back of a crashed run touch none of it, and the first's own check
//   device removes nothing either.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/HomePaths.hpp"
#include "relays/AudioCaptureDevice.hpp"
#include "relays/SoundOutputs.hpp"
#include "relays/SoundRestoreRecord.hpp"
#include "tests/relays/DesktopSoundServer.hpp"
#include "tests/relays/SoundTone.hpp"
#include "tests/support/EndedProcess.hpp"
#include "tests/support/EnvironmentValue.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {
namespace serverLoss {

bool within(std::chrono::milliseconds limit, const std::function<bool()>& ready) {
    for (const auto end = std::chrono::steady_clock::now() + limit; !ready();) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// A device recording: how many of the samples it heard were not silence, and how often it was lost.
struct Listening {
    std::atomic<size_t> sound{0};
    std::atomic<int> lost{0};
    AudioCaptureStart start(AudioCaptureDevice& device) {
        return device.start(
            [this](const float* samples, size_t frames) {
                for (size_t i = 0; i < frames * 2; ++i) sound += samples[i] != 0.0f;
            },
            [this] { ++lost; });
    }
};

class SoundServerLoss : public ::testing::TestWithParam<SoundServer> {
protected:
    void SetUp() override {
        sound = std::make_unique<DesktopSoundServer>(GetParam(), true);
        if (!sound->failure().empty()) GTEST_SKIP() << sound->failure();
    }
    bool hearsTone(Listening& listening) {
        const size_t before = listening.sound;
        commandOutput(playToneCommand(sound->server(), writeToneFile(folder.path()), kIMacOutputUID) + " 2>&1");
        return within(5s, [&] { return listening.sound > before + 48000; });
    }

    std::unique_ptr<DesktopSoundServer> sound;
    TempDir folder;
};

TEST_P(SoundServerLoss, ARecordingTheServerTookIsMadeAgainOnTheServerThatCameBack) {
    auto record = std::make_shared<SoundRestoreRecord>(folder / "sound-restore.json");
    auto device = makePulseAudioCaptureDevice(sound->server(), record);
    Listening listening;
    ASSERT_TRUE(listening.start(*device).started);
    ASSERT_TRUE(hearsTone(listening)) << "the iMac output records nothing";
    sound->pactl(std::string("set-default-sink ") + kIMacOutputUID);

    ASSERT_EQ(sound->restart(), "");
    ASSERT_TRUE(within(5s, [&] { return listening.lost == 1; })) << "the loss was not told";
    // What the restarted server chose is nobody's choice: the record keeps the speakers.
    sound->pactl("load-module module-null-sink sink_name=Headphones");
    sound->pactl("set-default-sink Headphones");
    EXPECT_TRUE(sound->until("get-default-sink", [](const std::string& out) { return out == "Headphones"; }));

    ASSERT_TRUE(listening.start(*device).started) << "not made again on the server that came back";
    EXPECT_EQ(sound->iMacOutputOwners(), std::vector<std::string>{HomePaths::dataFolderMark()});
    EXPECT_TRUE(hearsTone(listening)) << "the iMac output made again records nothing";
    ASSERT_TRUE(record->read());
    EXPECT_EQ(record->read()->outputBefore, "Speakers");
    EXPECT_EQ(listening.lost, 1);

    device->stop();
    EXPECT_TRUE(sound->until("list short sinks", [](const std::string& out) {
        return out.find(kIMacOutputUID) == std::string::npos;
    })) << "the iMac output outlived the stop";
    EXPECT_FALSE(record->read()) << "the stop leaves nothing to put back";
}

TEST_P(SoundServerLoss, AnotherHomesCopyTouchesNoneOfThisCopysIMacOutput) {
    TempDir homes;
    EnvironmentValue first("XDG_DATA_HOME", (homes / "first").string());
    const std::string firstMark = HomePaths::dataFolderMark();
    auto device = makePulseAudioCaptureDevice(sound->server());
    Listening listening;
    ASSERT_TRUE(listening.start(*device).started);
    sound->pactl(std::string("set-default-sink ") + kIMacOutputUID);
    ASSERT_EQ(sound->iMacOutputOwners(), std::vector<std::string>{firstMark});
    const auto untouched = [&] {
        return sound->iMacOutputOwners() == std::vector<std::string>{firstMark} &&
               sound->pactl("get-default-sink") == kIMacOutputUID;
    };
    {
        EnvironmentValue second("XDG_DATA_HOME", (homes / "second").string());
        ASSERT_NE(HomePaths::dataFolderMark(), firstMark);
        EXPECT_TRUE(makePulseAudioCaptureDevice(sound->server())->present());  // a check of the device, let go
        EXPECT_TRUE(untouched()) << "the check removed the other copy's iMac output";

        auto own = makePulseAudioCaptureDevice(sound->server());
        Listening secondListening;
        const AudioCaptureStart started = secondListening.start(*own);
        EXPECT_FALSE(started.started) << "a second iMac output of the same name";
        EXPECT_EQ(started.failedStep, 1);
        own->stop();
        own.reset();
        EXPECT_TRUE(untouched()) << sound->pactl("list short sinks");

        // The second's crashed run put back: the other copy's output holds no place of its.
        const auto done = putBackSound({endedProcess(), sound->server(), "Speakers", "Speakers.monitor"});
        ASSERT_TRUE(done);
        EXPECT_TRUE(done->empty()) << done->front();
        EXPECT_TRUE(untouched()) << sound->pactl("list short sinks");
    }
    EXPECT_TRUE(makePulseAudioCaptureDevice(sound->server())->present());  // the first copy's own check
    EXPECT_TRUE(untouched()) << "the copy's check removed its own iMac output";
    EXPECT_TRUE(hearsTone(listening));
    EXPECT_EQ(listening.lost, 0);
    device->stop();
    EXPECT_TRUE(sound->iMacOutputOwners().empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, SoundServerLoss, ::testing::Values(SoundServer::pulseAudio, SoundServer::pipeWire),
                         [](const auto& info) { return soundServerName(info.param); });

// The server goes for good while the device records: the loss is told, and
// the stop has nothing to ask of a server that is not there.
TEST(SoundServerGone, AStopAfterTheServerWentEndsAtOnce) {
    std::shared_ptr<AudioCaptureDevice> device;
    Listening listening;
    {
        PrivatePulseAudio pulse(false);
        if (!pulse.failure().empty()) GTEST_SKIP() << pulse.failure();
        device = makePulseAudioCaptureDevice(pulse.server());
        ASSERT_TRUE(listening.start(*device).started);
    }
    EXPECT_TRUE(within(5s, [&] { return listening.lost == 1; }));
    const auto begun = std::chrono::steady_clock::now();
    device->stop();
    device.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 2s);
}

}  // namespace serverLoss
}  // namespace
