// Both recordings of this machine's sound on a private PulseAudio rest while
// nothing plays to the output they record (no fragment arrives then), a tone
// played to it arrives, and once it ended the recording rests again: the
// capture's own sound (the default output's monitor) and the driver's iMac
// output.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>

#include "relays/AudioCaptureDevice.hpp"
#include "relays/CaptureSoundRelay.hpp"
#include "relays/CaptureSoundSource.hpp"
#include "relays/SoundOutputs.hpp"
#include "tests/relays/PrivatePulseAudio.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

using Steady = std::chrono::steady_clock;

// What a recording handed on: when the last fragment came and how loud the loudest was.
struct Heard {
    std::mutex lock;
    std::condition_variable changed;
    Steady::time_point lastAt = Steady::now();
    size_t fragments = 0;
    float loudest = 0;

    void take(const float* samples, size_t count) {
        std::lock_guard hold(lock);
        for (size_t i = 0; i < count; ++i) loudest = std::max(loudest, std::fabs(samples[i]));
        lastAt = Steady::now();
        ++fragments;
        changed.notify_all();
    }
    // No fragment for `quiet` at some moment within `limit`.
    bool restsWithin(std::chrono::milliseconds quiet, std::chrono::seconds limit) {
        const auto end = Steady::now() + limit;
        std::unique_lock hold(lock);
        while (Steady::now() < end) {
            if (Steady::now() - lastAt >= quiet) return true;
            changed.wait_for(hold, 20ms);
        }
        return false;
    }
    bool loudWithin(std::chrono::seconds limit) {
        std::unique_lock hold(lock);
        return changed.wait_for(hold, limit, [&] { return loudest > 0.4f; });
    }
};

// Half a second of 440 Hz at half level, 16-bit stereo at 44.1 kHz.
std::filesystem::path writeTone(const TempDir& folder) {
    const auto tone = folder / "tone.raw";
    std::ofstream out(tone, std::ios::binary);
    for (int i = 0; i < 22050; ++i) {
        const auto s = static_cast<int16_t>(16384 * std::sin(2 * M_PI * 440 * i / 44100.0));
        out.write(reinterpret_cast<const char*>(&s), 2).write(reinterpret_cast<const char*>(&s), 2);
    }
    return tone;
}

struct Recording {
    const char* name;
    const char* testName;
    const char* output;  // the sink the tone is played to
    // Starts recording into `heard`; the stop it returns ends it.
    std::function<std::function<void()>(const std::string& server, Heard& heard)> start;
    friend void PrintTo(const Recording& r, std::ostream* os) { *os << r.name; }
};

const Recording kRecordings[] = {
    {"the capture's own sound", "CaptureSound", "Speakers",
     [](const std::string& server, Heard& heard) -> std::function<void()> {
         auto relay = std::make_shared<CaptureSoundRelay>(makePulseCaptureSoundSource(server));
         if (!relay->start(true, [&heard](const Bytes& block, bool) {
                 heard.take(reinterpret_cast<const float*>(block.data()), block.size() / 4);
             }))
             return nullptr;
         return [relay] { relay->stop(); };
     }},
    {"the driver's iMac output", "DriverOutput", kIMacOutputUID,
     [](const std::string& server, Heard& heard) -> std::function<void()> {
         auto device = makePulseAudioCaptureDevice(server);
         if (!device->start([&heard](const float* samples, size_t frames) { heard.take(samples, frames * 2); }, [] {})
                  .started)
             return nullptr;
         return [device] { device->stop(); };
     }},
};

class SoundRest : public ::testing::TestWithParam<Recording> {};

TEST_P(SoundRest, RestsWhileNothingPlaysAndHearsATonePlayedToItsOutput) {
    PrivatePulseAudio pulse(false);
    if (!pulse.failure().empty()) GTEST_SKIP() << pulse.failure();
    if (!hasProgram("pacat")) GTEST_SKIP() << "pacat is not installed";
    Heard heard;
    const auto stop = GetParam().start(pulse.server(), heard);
    ASSERT_TRUE(stop) << "the recording did not start";

    EXPECT_TRUE(heard.restsWithin(500ms, 10s)) << heard.fragments << " fragments while nothing played";
    TempDir folder;
    pulse.run(std::string("pacat --playback --raw --format=s16le --rate=44100 --channels=2 --device=") +
              GetParam().output + " " + writeTone(folder).string());
    EXPECT_TRUE(heard.loudWithin(10s)) << "loudest " << heard.loudest;
    EXPECT_TRUE(heard.restsWithin(500ms, 10s)) << "the recording did not rest again after the tone";
    stop();
}

INSTANTIATE_TEST_SUITE_P(Recordings, SoundRest, ::testing::ValuesIn(kRecordings),
                         [](const auto& info) { return std::string(info.param.testName); });

}  // namespace
