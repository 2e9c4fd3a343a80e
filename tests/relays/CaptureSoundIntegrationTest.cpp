// The capture's own sound on a private PulseAudio: a tone played to the
// default output ("Speakers", 16-bit at 44.1 kHz) is recorded from its
// monitor and comes out of the relay as 48 kHz float blocks that carry it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>

#include "relays/CaptureSoundRelay.hpp"
#include "relays/CaptureSoundSource.hpp"
#include "tests/relays/PrivatePulseAudio.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

TEST(CaptureSoundOnPulse, AToneOnTheDefaultOutputArrivesAsFloatBlocks) {
    PrivatePulseAudio pulse(false);
    if (!pulse.failure().empty()) GTEST_SKIP() << pulse.failure();
    if (!hasProgram("pacat")) GTEST_SKIP() << "pacat is not installed";
    ASSERT_EQ(pulse.pactl("get-default-sink"), "Speakers");

    std::mutex lock;
    std::condition_variable heard;
    size_t frames = 0, largest = 0;
    float loudest = 0;
    CaptureSoundRelay relay(makePulseCaptureSoundSource(pulse.server()));
    ASSERT_TRUE(relay.start(true, [&](const Bytes& block, bool isFloat32) {
        std::lock_guard hold(lock);
        EXPECT_TRUE(isFloat32);
        std::vector<float> samples(block.size() / 4);
        std::memcpy(samples.data(), block.data(), samples.size() * 4);
        for (float s : samples) loudest = std::max(loudest, std::fabs(s));
        frames += block.size() / 8;
        largest = std::max(largest, block.size() / 8);
        heard.notify_all();
    }));

    // Half a second of 440 Hz at half level, 16-bit stereo.
    TempDir folder;
    const auto tone = folder / "tone.raw";
    {
        std::ofstream out(tone, std::ios::binary);
        for (int i = 0; i < 22050; ++i) {
            const auto s = static_cast<int16_t>(16384 * std::sin(2 * M_PI * 440 * i / 44100.0));
            out.write(reinterpret_cast<const char*>(&s), 2).write(reinterpret_cast<const char*>(&s), 2);
        }
    }
    pulse.run("pacat --playback --raw --format=s16le --rate=44100 --channels=2 " + tone.string());
    {
        std::unique_lock hold(lock);
        EXPECT_TRUE(heard.wait_for(hold, 10s, [&] { return loudest > 0.4f; })) << "loudest " << loudest;
        EXPECT_GT(frames, 0u);
        EXPECT_LE(largest, 4096u) << "a sound block is at most 4096 frames";
    }
    relay.stop();
}

}  // namespace
