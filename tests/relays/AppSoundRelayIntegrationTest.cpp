// The `tarnwick` program relays this machine's sound to a receiver: a private
// Xvfb, session bus and PulseAudio, the receiver peer (taking 32-bit float
// sound) in a network of the test's own, and sound on the iMac switched on.
// One second of a 440 Hz tone played into the iMac output reaches the peer in
// blocks of at most 4096 frames, followed by one silent block and nothing
// more; when the receiver ends the session the iMac output goes away. A
// change of the iMac output's volume in the mixer reaches the receiver. On a
// sound server with no microphone (PulseAudio, and PipeWire's PulseAudio
// server) the iMac's sound never becomes the desktop's default input.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <fstream>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/MonitorPacket.hpp"
#include "relays/AudioCaptureDevice.hpp"
#include "relays/SoundOutputs.hpp"
#include "tests/app/AppProcess.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/peer/ReceiverPeer.hpp"
#include "tests/peer/StandInDisplayProfile.hpp"
#include "tests/relays/AppSoundRelayRig.hpp"
#include "tests/relays/DesktopSoundServer.hpp"
#include "tests/relays/PrivatePulseAudio.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/TextTail.hpp"
#include "tests/support/XScreenSize.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

constexpr size_t kFrameBytes = 8;

// One second of a 440 Hz tone, 48 kHz stereo 32-bit float.
std::filesystem::path writeTone(const std::filesystem::path& folder) {
    std::vector<float> samples(48000 * 2);
    for (size_t i = 0; i < 48000; ++i)
        samples[2 * i] = samples[2 * i + 1] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440.0 * double(i) / 48000.0));
    const auto path = folder / "tone.raw";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(samples.data()),
                                                static_cast<std::streamsize>(samples.size() * sizeof(float)));
    return path;
}

bool allZero(const Bytes& block) {
    for (size_t at = 0; at + 4 <= block.size(); at += 4) {
        float sample;
        std::memcpy(&sample, block.data() + at, 4);
        if (sample != 0.0f) return false;
    }
    return true;
}

std::vector<Bytes> soundBlocks(const peer::ReceiverPeer& peer) {
    std::vector<Bytes> blocks;
    for (const auto& packet : peer.receivedPackets())
        if (packet.type == MonitorPacketType::audioFrameF32) blocks.push_back(packet.payload);
    return blocks;
}

// The app relaying sound through a private PulseAudio.
class AppSoundRelay : public ::testing::Test, protected AppSoundRelayRig {
protected:
    void SetUp() override {
        if (!pulse.failure().empty()) GTEST_SKIP() << pulse.failure();
        if (auto why = startApp(pulse.server()); !why.empty()) GTEST_SKIP() << why;
    }
    void TearDown() override {
        if (app) app->terminate();
    }

    PrivatePulseAudio pulse{false};
};

TEST_F(AppSoundRelay, ATonePlayedIntoTheIMacOutputReachesTheReceiverAndTheOutputLeavesWithTheSession) {
    auto& app = *this->app;
    auto& peer = *this->peer;
    EXPECT_NE(app.standardError().find("Tarnwick: iMac sound relay on (32-bit float)"), std::string::npos);
    const auto routed = std::chrono::steady_clock::now() + 5s;
    while (pulse.pactl("get-default-sink") != kIMacOutputUID && std::chrono::steady_clock::now() < routed) {
    }
    EXPECT_EQ(pulse.pactl("get-default-sink"), kIMacOutputUID) << "sound on the iMac makes its output the default";

    const auto tone = writeTone(folder.path());
    pulse.run(std::string("pacat --playback --raw --format=float32le --rate=48000 --channels=2 --device=") +
              kIMacOutputUID + " " + tone.string());

    // The tone, then its one silent block; then nothing more for a second.
    auto afterTone = [&] {
        const auto blocks = soundBlocks(peer);
        size_t last = blocks.size();
        while (last > 0 && allZero(blocks[last - 1])) --last;
        return last > 0 && blocks.size() > last ? blocks.size() - last : 0;
    };
    ASSERT_TRUE(peer.waitUntil([&] { return afterTone() > 0; }, 10s)) << "sound blocks " << soundBlocks(peer).size();
    const size_t settled = soundBlocks(peer).size();
    app.waitForExit(1s);
    const auto blocks = soundBlocks(peer);
    EXPECT_EQ(blocks.size(), settled) << "silence keeps going out";
    EXPECT_EQ(afterTone(), 1u);

    size_t first = 0;
    while (first < blocks.size() && allZero(blocks[first])) ++first;
    size_t frames = 0, largest = 0;
    for (size_t i = first; i + 1 < blocks.size(); ++i) {
        ASSERT_EQ(blocks[i].size() % kFrameBytes, 0u);
        frames += blocks[i].size() / kFrameBytes;
        largest = std::max(largest, blocks[i].size() / kFrameBytes);
    }
    EXPECT_LE(largest, kMaxCaptureCycleFrames);
    EXPECT_NEAR(double(frames), 48000.0, double(largest)) << "blocks " << blocks.size() - first;

    // The receiver ends the session: the relay stops and the output goes.
    ASSERT_TRUE(peer.sendTeardown("receiver_user_stop"));
    peer.stop();
    EXPECT_TRUE(app.waitForError("Tarnwick: iMac sound relay off", 10s)) << tailOf(app.standardError(), 4000);
    const auto gone = std::chrono::steady_clock::now() + 5s;
    while (pulse.run("pactl list short sinks").find(kIMacOutputUID) != std::string::npos &&
           std::chrono::steady_clock::now() < gone) {
    }
    EXPECT_EQ(pulse.run("pactl list short sinks").find(kIMacOutputUID), std::string::npos);
    EXPECT_EQ(pulse.pactl("get-default-sink"), "Speakers") << "the previous default output comes back";
    app.terminate();
}

size_t volumeMessages(const peer::ReceiverPeer& peer) {
    const auto all = peer.receivedPackets();
    return size_t(std::count_if(all.begin(), all.end(), [](const auto& p) { return p.type == MonitorPacketType::volume; }));
}

// The iMac output's volume set in the mixer while the two volumes are
// separate: the session's volume follows and the iMac hears of it.
TEST_F(AppSoundRelay, AMixerChangeOfTheIMacOutputsVolumeReachesTheReceiver) {
    auto& app = *this->app;
    auto& peer = *this->peer;
    // Past the output's first seconds as the default output, when a low level still counts as a reset.
    ASSERT_TRUE(peer.waitUntil([&] { return pulse.pactl("get-default-sink") == kIMacOutputUID; }, 5s));
    app.waitForExit(4s);
    const size_t before = volumeMessages(peer);
    pulse.pactl(std::string("set-sink-volume ") + kIMacOutputUID + " 30%");
    EXPECT_TRUE(peer.waitUntil([&] { return volumeMessages(peer) > before; }, 10s))
        << "the receiver heard nothing of the new volume\n" << tailOf(app.standardError(), 4000);
}

// The desktop's sound server without a microphone, its output "Speakers":
// PulseAudio, or PipeWire with its PulseAudio server.
class AppSoundDefaultInput : public ::testing::TestWithParam<SoundServer>, protected AppSoundRelayRig {
protected:
    void SetUp() override {
        sound = std::make_unique<DesktopSoundServer>(GetParam());
        if (!sound->failure().empty()) GTEST_SKIP() << sound->failure();
        server = sound->server();
        if (auto why = startApp(server); !why.empty()) GTEST_SKIP() << why;
    }
    void TearDown() override {
        if (app) app->terminate();
    }

    std::string pactl(const std::string& arguments) const { return sound->pactl(arguments); }
    bool pactlUntil(const std::string& arguments, const std::function<bool(const std::string&)>& wanted) const {
        return sound->until(arguments, wanted);
    }

    std::unique_ptr<DesktopSoundServer> sound;
    std::string server;
};

TEST_P(AppSoundDefaultInput, TheIMacsSoundNeverBecomesTheDefaultInput) {
    const auto ours = [](const std::string& source) {
        return source == kCaptureDeviceUID || source == std::string(kIMacOutputUID) + ".monitor";
    };
    // Sound on the iMac: its output is the default output, and something plays to it.
    ASSERT_TRUE(pactlUntil("get-default-sink", [](const std::string& out) { return out == kIMacOutputUID; }))
        << tailOf(app->standardError(), 4000);
    ASSERT_NE(pactl("list short sources").find(kCaptureDeviceUID), std::string::npos) << "no capture source";
    const auto tone = writeTone(folder.path());
    ChildProgram playing({"sh", "-c", "PULSE_SERVER=" + server +
                                          " pacat --playback --raw --format=float32le --rate=48000 --channels=2 "
                                          "--device=" + kIMacOutputUID + " " + tone.string()},
                         {}, folder.path() / "pacat.log");
    std::this_thread::sleep_for(500ms);  // the server has settled on its default input
    std::vector<std::string> seen;
    for (auto until = std::chrono::steady_clock::now() + 2s; std::chrono::steady_clock::now() < until;) {
        seen.push_back(pactl("get-default-source"));
        std::this_thread::sleep_for(100ms);
    }
    // The recording stays on the iMac's sound, whatever the default input is.
    EXPECT_TRUE(peer->waitUntil(
        [&] {
            const auto blocks = soundBlocks(*peer);
            return std::any_of(blocks.begin(), blocks.end(), [](const Bytes& block) { return !allZero(block); });
        },
        10s))
        << "the tone did not reach the iMac";
    for (const auto& source : seen) EXPECT_FALSE(ours(source)) << "the default input is the iMac's " << source;
    EXPECT_EQ(seen.back(), "Speakers.monitor");

    // The session ends: the input from before stays the default.
    ASSERT_TRUE(peer->sendTeardown("receiver_user_stop"));
    peer->stop();
    EXPECT_TRUE(app->waitForError("Tarnwick: iMac sound relay off", 10s)) << tailOf(app->standardError(), 4000);
    EXPECT_TRUE(pactlUntil("get-default-source", [](const std::string& out) { return out == "Speakers.monitor"; }))
        << pactl("get-default-source");
}

INSTANTIATE_TEST_SUITE_P(Servers, AppSoundDefaultInput, ::testing::Values(SoundServer::pulseAudio, SoundServer::pipeWire),
                         [](const auto& info) { return soundServerName(info.param); });

}  // namespace
