// The session's sound and tone log lines, as pure texts of their values.
#include <gtest/gtest.h>

#include "protocol/AudioCaptureMeter.hpp"
#include "session/SessionServices.hpp"
#include "session/SessionWarmth.hpp"

using namespace tarnwick;

// The second row has an offset of 0.3 but does not follow, so the line shows +0.00, and its absent
// strength is written as -1.00. The other rows follow and show their own offset, with the sign
// written for positive values too.
TEST(ToneSentLine, TheOffsetShowsOnlyWhileTheToneFollowsThisComputer) {
    const struct {
        bool nightShift, trueTone;
        std::optional<double> strength;
        bool following;
        double offset;
        const char* line;
    } rows[] = {
        {true, false, 0.5, true, 0.13,
         "[tone] sent nightShift=1 trueTone=0 strength=0.50 (following this Mac: 1, iMac offset +0.13)"},
        {false, true, std::nullopt, false, 0.3,
         "[tone] sent nightShift=0 trueTone=1 strength=-1.00 (following this Mac: 0, iMac offset +0.00)"},
        {true, true, 0.2, true, -0.25,
         "[tone] sent nightShift=1 trueTone=1 strength=0.20 (following this Mac: 1, iMac offset -0.25)"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(toneSentLine(row.nightShift, row.trueTone, row.strength, row.following, row.offset), row.line);
}

// 24000 silent frames read as 0.500 s, that is 48000 frames to a second, whatever the interval's
// length. The invalid samples of both sides are added, 2 + 1 = 3, and with no frames sent both
// levels are minus infinity.
TEST(AudioIntervalLine, SilenceAndNothingSentGiveMinusInfinityAndSecondsOfSilence) {
    AudioLevels captured;
    captured.frames = 96000;
    captured.silentFrames = 24000;
    captured.invalidSamples = 2;
    AudioLevels sent;
    sent.invalidSamples = 1;
    EXPECT_EQ(audioIntervalLine(10.25, true, std::nullopt, captured, sent),
              "[audio] interval_s=10.250 source=driver output={unknown} captured=96000 sent=0 peak_dbfs=-inf "
              "rms_dbfs=-inf silence_s=0.500 invalid=3");
}

TEST(AudioIntervalLine, TheSentLevelsInDecibelsOfFullScale) {
    AudioLevels sent;
    sent.frames = 2;
    // Two frames count as four samples, so the mean square is 1.0 / 4 = 0.25 and its root 0.5. 20
    // · log10(0.5) is -6.02, the same as for the peak of 0.5.
    sent.sumSquares = 1.0;  // four samples: mean square 0.25
    sent.peak = 0.5;
    const std::string line =
        audioIntervalLine(10, false, AudioOutputDevice{1, "Speakers", "Speakers"}, AudioLevels{}, sent);
    EXPECT_NE(line.find(R"(source=sck output={name="Speakers" uid="Speakers" imac=0} captured=0 sent=2 )"
                        "peak_dbfs=-6.02 rms_dbfs=-6.02 "),
              std::string::npos)
        << line;
}
