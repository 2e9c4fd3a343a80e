// The sound levels of captured and sent blocks, and how an output is named
// in the audio log.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "protocol/AudioCaptureMeter.hpp"
#include "protocol/AudioOutputDevice.hpp"

using namespace tarnwick;

namespace {

// The raw bytes are copied, four to a sample in the machine's own byte order, so add() sees
// exactly these floats when its second argument is true.
Bytes floatBlock(const std::vector<float>& samples) {
    Bytes out(samples.size() * 4);
    std::memcpy(out.data(), samples.data(), out.size());
    return out;
}

Bytes sixteenBitBlock(const std::vector<int16_t>& samples) {
    Bytes out(samples.size() * 2);
    std::memcpy(out.data(), samples.data(), out.size());
    return out;
}

}  // namespace

TEST(AudioCaptureMeter, CountsFramesSilenceInvalidSamplesPeakAndSumOfSquares) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char* what;
        std::vector<float> samples;
        AudioLevels expected;
    };
    // Expected levels are written as frames, silent frames, invalid samples, sum of squares, peak.
    // A frame is two samples, silent only when both are zero. For -0.75 and 0.25 the sum is 0.5625
    // + 0.0625 = 0.625, and the peak keeps no sign. The third of three samples adds to neither sum
    // nor peak.
    const std::vector<Row> rows = {
        {"two silent frames", {0, 0, 0, 0}, {2, 2, 0, 0, 0}},
        {"one ear silent is not silence", {0, 0.5f, 0, 0}, {2, 1, 0, 0.25, 0.5}},
        {"a negative peak", {-0.75f, 0.25f}, {1, 0, 0, 0.625, 0.75}},
        {"not a number is left out of the sums", {nan, 0.5f}, {1, 0, 1, 0.25, 0.5}},
        {"an odd sample is no frame", {0.5f, 0.5f, 0.5f}, {1, 0, 0, 0.5, 0.5}},
    };
    for (const auto& row : rows) {
        AudioCaptureMeter meter;
        meter.record(row.samples.data(), row.samples.size());
        EXPECT_EQ(meter.take(), row.expected) << row.what;
        EXPECT_EQ(meter.take(), AudioLevels{}) << row.what << ": taking zeroes the totals";
    }
}

TEST(AudioCaptureMeter, SentBlocksAddUpAndSixteenBitSamplesAreScaled) {
    AudioCaptureMeter meter;
    meter.add(floatBlock({0.5f, -0.5f}), true);
    meter.add(sixteenBitBlock({16384, 0, 0, 0}), false);  // 16384 / 32768 = 0.5
    meter.add(Bytes(6, 0), true);                        // not a whole frame: nothing
    // One float frame and two 16-bit frames make three, the last of them silent. The squares are
    // 0.25 + 0.25 + 0.25 = 0.75; the six-byte block is shorter than a float frame's eight bytes
    // and adds nothing.
    const AudioLevels levels = meter.take();
    EXPECT_EQ(levels.frames, 3u);
    EXPECT_EQ(levels.silentFrames, 1u);
    EXPECT_DOUBLE_EQ(levels.peak, 0.5);
    EXPECT_DOUBLE_EQ(levels.sumSquares, 0.75);
}

// Quotes inside a name are escaped with a backslash so the quoted field stays whole, and the
// leading number does not appear in the text.
TEST(AudioOutputDevice, TheLogNamesTheOutputQuotedAndSaysWhetherItIsTheIMac) {
    EXPECT_EQ((AudioOutputDevice{3, "Built-in \"Speakers\"", "alsa_output.pci"}).logDescription(),
              R"(name="Built-in \"Speakers\"" uid="alsa_output.pci" imac=0)");
    EXPECT_EQ((AudioOutputDevice{7, "iMac", "TarnwickAudio_iMac"}).logDescription(),
              R"(name="iMac" uid="TarnwickAudio_iMac" imac=1)");
}
