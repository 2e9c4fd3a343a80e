// The `tarnwick` program relays this machine's sound to a receiver: a private
// Xvfb, session bus and PulseAudio, the receiver peer (taking 32-bit float
// sound) in a network of the test's own, and sound on the iMac switched on.
// One second of a 440 Hz tone played into the iMac output reaches the peer in
// blocks of at most 4096 frames, followed by one silent block and nothing
// more; when the receiver ends the session the iMac output goes away. A
// change of the iMac output's volume in the mixer reaches the receiver.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <fstream>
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

void writeSettings(const std::filesystem::path& home) {
    const auto folder = home / ".config" / "tarnwick";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "app.tarnwick.Tarnwick.json")
        << "{\n\t\"app.tarnwick.preferences.loopbackReceiver\": {\"bool\": true},\n"
           "\t\"app.tarnwick.preferences.pairing\": {\"bool\": false},\n"
           "\t\"app.tarnwick.preferences.playSoundOnIMac\": {\"bool\": true}\n}\n";
}

// A receiver that takes float sound and announces that it follows the volume.
Bytes soundProfile() {
    const Bytes base = peer::standInDisplayProfile({"Loopback peer", 1920, 1080, 0});
    auto json = nlohmann::json::parse(base.begin(), base.end());
    json["audioF32"] = 1;
    json["audioVolume"] = 1;
    return bytesOf(json.dump());
}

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

// The app relaying sound to the peer through a private sound server, once its relay started.
class AppSoundRelay : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pulse.failure().empty()) GTEST_SKIP() << pulse.failure();
        if (!hasProgram("pacat")) GTEST_SKIP() << "pacat is not installed";
        // The X server joins the test's own network, so its clients reach it there.
        if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
        xvfb = std::make_unique<XvfbServer>(8192, 4096);
        if (!xvfb->started()) GTEST_SKIP() << xvfb->failure();
        bus = std::make_unique<PrivateDBus>();
        if (!bus->ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";
        screen = std::make_unique<XScreenSize>(xvfb->display(), 1920, 1080);  // room beside it for the virtual display
        ASSERT_TRUE(screen->ok()) << screen->failure();

        peer::ReceiverPeerConfig config;
        config.port = kControlPort;
        config.speaksPairing = false;
        config.displayProfile = soundProfile();
        config.keptPackets.packets = 50000;
        peer = std::make_unique<peer::ReceiverPeer>(std::move(config));
        ASSERT_TRUE(peer->start()) << "the peer cannot listen on 127.0.0.1:" << kControlPort;

        writeSettings(folder.path());
        app = std::make_unique<AppProcess>(
            folder.path(),
            std::vector<std::string>{"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport",
                                     "network", "--retry", "1"},
            std::map<std::string, std::string>{{"DISPLAY", xvfb->display()},
                                               {"DBUS_SESSION_BUS_ADDRESS", bus->address()},
                                               {"PULSE_SERVER", pulse.server()}});
        ASSERT_TRUE(app->started());
        ASSERT_TRUE(app->waitForError("[audio] relay start: usingAudioDevice=1 profileAudioVolume=1", 30s))
            << tailOf(app->standardError(), 4000);
    }
    void TearDown() override {
        if (app) app->terminate();
    }

    PrivatePulseAudio pulse{false};
    std::unique_ptr<XvfbServer> xvfb;
    std::unique_ptr<PrivateDBus> bus;
    std::unique_ptr<XScreenSize> screen;
    std::unique_ptr<peer::ReceiverPeer> peer;
    TempDir folder;
    std::unique_ptr<AppProcess> app;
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

}  // namespace
