// The sound relay's capture side on a stand-in capture device: packing for
// the wire, repeated silence dropped, start and stop with their log lines,
// the iMac output's name and the remote volume control's answers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/PumpedQueue.hpp"
#include "relays/AudioCaptureDevice.hpp"
#include "relays/AudioDeviceRelay.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Drives a real AudioDeviceRelay through a scripted capture device, so a test decides when cycles
// arrive, when the capture is lost and how a start ends. Samples go from cycle() into the handler
// the relay gave to start(), and from the relay into the fixture's blocks_. The relay works with a
// hand-pumped queue, so delivered() runs that queue dry before it hands the blocks over. Counters
// on the device and recorded log lines show which steps the relay took. The packing and name tests
// call free functions and need neither device nor queue.
class StandInCaptureDevice final : public AudioCaptureDevice {
public:
    bool isPresent = true;
    AudioCaptureStart answer{true, 0, 0};
    std::optional<bool> remoteVolume;  // nothing: no such control
    std::string name;
    CycleHandler handler;
    LostHandler lost;
    int starts = 0, stops = 0;

    bool present() override { return isPresent; }
    bool setOutputName(const std::string& n) override {
        name = n;
        return true;
    }
    bool hasRemoteVolume() override { return remoteVolume.has_value(); }
    // One optional scripts three cases: empty is no control, false a control whose setting fails,
    // true one that is set. The requested value plays no part.
    std::optional<bool> setRemoteVolume(bool) override { return remoteVolume; }
    AudioCaptureStart start(CycleHandler onCycle, LostHandler onLost) override {
        ++starts;
        // The comma puts both moves under the `if`: a refused start keeps neither callback, and
        // the members still hold what an earlier start left.
        if (answer.started) handler = std::move(onCycle), lost = std::move(onLost);
        return answer;
    }
    void stop() override {
        ++stops;
        // Only the cycle handler is cleared, so a later cycle() reaches nobody, while `lost` can
        // still be called.
        handler = nullptr;
    }
    void cycle(const std::vector<float>& interleaved) {
        // Samples are interleaved stereo and the handler takes frames: 512 floats are 256 frames.
        if (handler) handler(interleaved.data(), interleaved.size() / 2);
    }
};

struct Block {
    Bytes bytes;
    bool float32;
};

class AudioDeviceRelayTest : public ::testing::Test {
protected:
    AudioDeviceRelayTest() {
        relay_.setOnAudio([this](const Bytes& block, bool f32) { blocks_.push_back({block, f32}); });
    }
    std::vector<Block> delivered() {
        queue_->runUntilIdle();
        // The exchange empties blocks_, so each call returns only the blocks since the call
        // before.
        return std::exchange(blocks_, {});
    }

    std::shared_ptr<StandInCaptureDevice> device_ = std::make_shared<StandInCaptureDevice>();
    std::shared_ptr<PumpedQueue> queue_ = std::make_shared<PumpedQueue>("app.tarnwick.audio.relay", true);
    // Members are built in the order they are declared, so device_ and queue_ must stay above
    // relay_, which takes both.
    AudioDeviceRelay relay_{device_, queue_};
    std::vector<Block> blocks_;
};

// The low byte comes first: bytes 00 40 give 0x4000, which is 16384, and 01 80 give 0x8001, which
// the cast turns into -32767.
int16_t sampleAt(const Bytes& block, size_t i) { return static_cast<int16_t>(block[2 * i] | (block[2 * i + 1] << 8)); }

TEST(SoundBlockPacking, SixteenBitSamplesRoundHalfAwayFromZeroAndStayInRange) {
    const float inf = std::numeric_limits<float>::infinity();
    // The rows fit a scale of 32767: 0.5 gives 16383.5 and rounds to 16384. The range is lopsided,
    // so -1.0 gives -32767 and only values beyond it reach -32768. NaN has to come out as 32767.
    const struct {
        float in;
        int16_t out;
    } cases[] = {{1.0f, 32767},  {-1.0f, -32767}, {2.0f, 32767}, {-2.0f, -32768}, {0.5f, 16384},
                 {-0.5f, -16384}, {std::nanf(""), 32767}, {inf, 32767}, {-inf, -32768}, {0.0f, 0}};
    for (const auto& c : cases) {
        const Bytes block = packSoundBlock(&c.in, 1, false);
        ASSERT_EQ(block.size(), 2u);
        EXPECT_EQ(sampleAt(block, 0), c.out) << c.in;
    }
}

TEST(SoundBlockPacking, FloatBlocksCarryTheSamplesAsTheyAre) {
    const float samples[] = {0.25f, -0.75f};
    const Bytes block = packSoundBlock(samples, 2, true);
    ASSERT_EQ(block.size(), 8u);
    float back[2];
    // The floats are copied out bytewise, as a byte buffer may not simply be read as floats.
    std::memcpy(back, block.data(), 8);
    EXPECT_EQ(back[0], 0.25f);
    EXPECT_EQ(back[1], -0.75f);
}

TEST_F(AudioDeviceRelayTest, AfterSoundOnlyTheFirstSilentBlockGoesOutUntilSoundReturns) {
    ASSERT_TRUE(relay_.start(true));
    device_->cycle(std::vector<float>(512, 0.5f));
    std::vector<float> silence(512, 0.0f);
    // The sign bit makes its bytes differ from those of 0.0, so a bytewise test for silence would
    // miss it.
    silence[7] = -0.0f;  // equal to 0.0: still silence
    for (int i = 0; i < 1000; ++i) device_->cycle(silence);
    auto blocks = delivered();
    // One block of sound and one of silence, out of 1001 cycles.
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[1].bytes, packSoundBlock(silence.data(), silence.size(), true));

    device_->cycle(std::vector<float>(512, 0.25f));
    device_->cycle(silence);
    EXPECT_EQ(delivered().size(), 2u) << "sound again, then its first silent block";
}

TEST_F(AudioDeviceRelayTest, CyclesOverTheLargestBlockAreDropped) {
    ASSERT_TRUE(relay_.start(false));
    // 4097 frames is one over the limit, and the whole cycle goes, with no shortened block in its
    // place. The 4096 frames that pass make 4096 * 2 channels * 2 bytes = 16384 bytes.
    device_->cycle(std::vector<float>(2 * 4097, 0.5f));
    device_->cycle(std::vector<float>(2 * 4096, 0.5f));
    auto blocks = delivered();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].bytes.size(), 4096u * 4);
    EXPECT_FALSE(blocks[0].float32);
}

TEST_F(AudioDeviceRelayTest, StartAndStopLogTheirLinesAndAStartWhileRunningBeginsAfresh) {
    LogRecorder log;
    ASSERT_TRUE(relay_.start(true));
    ASSERT_TRUE(relay_.start(false));
    // The second start first ends the running one: on, off, on. The stop below then adds the
    // second "off".
    EXPECT_EQ(log.lines().size(), 3u);
    EXPECT_TRUE(log.contains("Tarnwick: iMac sound relay on (32-bit float)"));
    EXPECT_NE(log.lines()[1].find("Tarnwick: iMac sound relay off"), std::string::npos);
    EXPECT_NE(log.lines()[2].find("Tarnwick: iMac sound relay on (16-bit)"), std::string::npos);
    relay_.stop();
    EXPECT_FALSE(relay_.running());
    EXPECT_EQ(log.count("Tarnwick: iMac sound relay off"), 2u);
    device_->cycle(std::vector<float>(8, 0.5f));
    EXPECT_TRUE(delivered().empty());
}

TEST_F(AudioDeviceRelayTest, AFailedStartNamesItsStepAndTheNextStartTriesAgain) {
    LogRecorder log;
    device_->answer = {false, 3, -22};
    EXPECT_FALSE(relay_.start(true));
    EXPECT_TRUE(log.contains("Tarnwick: iMac sound relay could not start (step 3, status -22)"));
    EXPECT_FALSE(relay_.running());
    device_->answer = {true, 0, 0};
    EXPECT_TRUE(relay_.start(true));
    EXPECT_EQ(device_->starts, 2);
}

// The sound server takes the capture: the relay waits for `resume`, which
// goes on with the same run of the device (no stop between); a loss told for
// an earlier start counts for nothing, and a stop still ends the run.
TEST_F(AudioDeviceRelayTest, ALostCaptureResumesOnTheSameRunAndOnlyTheStandingStartsLossCounts) {
    std::vector<uint64_t> told;
    relay_.setOnLost([&](uint64_t run) { told.push_back(run); });
    ASSERT_TRUE(relay_.start(true));
    // Copied now because the next start overwrites device_->lost with its own callback.
    auto firstLoss = device_->lost;
    ASSERT_TRUE(relay_.start(true));  // a start afresh: the first start's loss is old news
    firstLoss();
    ASSERT_EQ(told.size(), 1u);
    // The callback only reports a run number; lost() decides whether it counts. This number
    // belongs to the replaced start, so the relay keeps running.
    EXPECT_FALSE(relay_.lost(told[0]));
    EXPECT_TRUE(relay_.running());

    LogRecorder log;
    device_->lost();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_TRUE(relay_.lost(told[1]));
    EXPECT_FALSE(relay_.lost(told[1])) << "told once";
    EXPECT_FALSE(relay_.running());
    EXPECT_TRUE(relay_.waitsToResume());
    EXPECT_TRUE(log.contains("Tarnwick: the sound server went away: the iMac hears nothing until it answers again"));

    device_->isPresent = false;  // the server does not answer yet
    // A refused resume must leave the relay waiting, or the one after it could not succeed.
    EXPECT_FALSE(relay_.resume());
    EXPECT_EQ(device_->starts, 2) << "nothing is started while the server is away";
    device_->isPresent = true;
    const int stops = device_->stops;
    EXPECT_TRUE(relay_.resume());
    EXPECT_EQ(device_->starts, 3);
    EXPECT_EQ(device_->stops, stops) << "the run goes on: the device was not stopped first";
    EXPECT_TRUE(relay_.running());
    EXPECT_FALSE(relay_.waitsToResume());
    device_->cycle(std::vector<float>(8, 0.5f));
    EXPECT_EQ(delivered().size(), 1u) << "the resumed capture's blocks go out";

    device_->lost();
    ASSERT_TRUE(relay_.lost(told.back()));
    relay_.stop();
    EXPECT_EQ(device_->stops, stops + 1) << "a lost capture's stop still ends the device's run";
    EXPECT_FALSE(relay_.waitsToResume());
    // The stop also gave up the wait, so there is nothing left to resume and the device is not
    // started again.
    EXPECT_FALSE(relay_.resume());
    EXPECT_EQ(device_->starts, 3);
}

TEST_F(AudioDeviceRelayTest, AMissingDeviceStartsNothingAndLogsNothing) {
    LogRecorder log;
    device_->isPresent = false;
    EXPECT_FALSE(relay_.start(true));
    EXPECT_EQ(device_->starts, 0);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(AudioDeviceRelayTest, TheRemoteVolumeControlReportsWhatTheDeviceAnswers) {
    const struct {
        // The first row answers true, so only the device's absence can explain its failure. A null
        // line means nothing may be logged.
        bool present;
        std::optional<bool> answer;
        bool result;
        const char* line;
    } cases[] = {
        {false, true, false, "[audio] setReceiverVolumeControl(1): capture device not found"},
        {true, std::nullopt, false, "[audio] setReceiverVolumeControl(1): property 0x74626176 not found on capture device"},
        {true, false, false, "[audio] setReceiverVolumeControl(1): AudioObjectSetPropertyData failed status="},
        {true, true, true, nullptr},
    };
    for (const auto& c : cases) {
        // A new recorder for each row keeps one row's lines from counting for the next.
        LogRecorder log;
        device_->isPresent = c.present;
        device_->remoteVolume = c.answer;
        EXPECT_EQ(relay_.setReceiverVolumeControl(true), c.result);
        if (c.line)
            EXPECT_TRUE(log.contains(c.line)) << c.line;
        else
            EXPECT_TRUE(log.lines().empty());
    }
}

size_t utf16Units(const std::string& text) {
    size_t units = 0;
    // Counts from UTF-8: continuation bytes add nothing, a lead byte of 0xF0 or more adds two,
    // others one. F0 9F 8E B5 gives 2 + 0 + 0 + 0 = 2.
    for (unsigned char c : text) units += (c & 0xC0) == 0x80 ? 0 : (c >= 0xF0 ? 2 : 1);
    return units;
}

TEST(IMacOutputName, TheNameIsTrimmedAndShortenedToFitTheDriversLimit) {
    EXPECT_EQ(iMacOutputDisplayName("  Studio iMac \n", "%{name} speakers"), "Studio iMac speakers");
    // A blank name gives no name at all, not a bare " speakers".
    EXPECT_EQ(iMacOutputDisplayName("    ", "%{name} speakers"), std::nullopt);
    const auto longName = iMacOutputDisplayName(std::string(200, 'a'), "%{name} speakers");
    ASSERT_TRUE(longName);
    // The name is cut, not the template: " speakers" takes 9 units, which leaves 119 of the 200
    // letters.
    EXPECT_EQ(utf16Units(*longName), 128u);
    EXPECT_TRUE(longName->ends_with("a speakers"));
    // Characters outside the basic plane count two units and are never cut in half.
    std::string emoji;
    for (int i = 0; i < 100; ++i) emoji += "\xF0\x9F\x8E\xB5";
    const auto shortened = iMacOutputDisplayName(emoji, "%{name}");
    ASSERT_TRUE(shortened);
    // 128 units hold 64 of these characters, at 4 bytes each.
    EXPECT_EQ(shortened->size(), 64u * 4);
    // A template that alone is too long leaves no name.
    EXPECT_EQ(iMacOutputDisplayName("iMac", std::string(130, 'x') + "%{name}"), std::nullopt);
}

TEST_F(AudioDeviceRelayTest, TheOutputIsNamedOnlyWhileTheDeviceIsThere) {
    EXPECT_TRUE(relay_.setIMacOutputName("Studio speakers"));
    EXPECT_EQ(device_->name, "Studio speakers");
    device_->isPresent = false;
    EXPECT_FALSE(relay_.setIMacOutputName("Other"));
    EXPECT_EQ(device_->name, "Studio speakers");
}

}  // namespace
