// The settings a capture start decided reach the pipeline's configuration:
// the band count from the band set-up (the note wins, bands need support),
// the receiver's capabilities, the link, and the sideways-copy decision; and
// the review reads the same values back as the configuration's knobs.
#include <gtest/gtest.h>

#include "pipeline/VideoPipeline.hpp"
#include "session/StreamTileSettings.hpp"

using namespace tarnwick;

namespace {

// A full set of decisions. Neighbouring values differ on purpose of the checks, such as 1 for
// patches and 2 for residuals, so two swapped fields would be noticed.
StreamTileSettings decided() {
    StreamTileSettings s;
    s.deepTileFormat = 3;
    s.scrollCopyMode = 2;
    // In order: bands supported, no note, a configured count of 2, and the path of the note file,
    // which lies in a folder that does not exist.
    s.bands = {true, std::nullopt, 2, "/nonexistent-home/tile-bands"};
    s.patchCapability = 1;
    s.residualCapability = 2;
    s.exactMotionLink = true;
    s.bandwidthCeilingBitsPerSecond = 3e9;
    s.sidewaysCopiesDecided = "on";
    return s;
}

TEST(StreamTileSettings, ThePipelineStartsWithTheDecidedSettings) {
    VideoPipelineConfig config;
    applyStreamTileSettings(decided(), config);
    EXPECT_EQ(config.deepTileFormat, 3);
    EXPECT_EQ(config.scrollCopyMode, 2);
    EXPECT_EQ(config.tileBands, 2);
    // An ASSERT, because the next line calls the function and an empty one must not be called.
    ASSERT_TRUE(config.reloadTileBands);
    EXPECT_FALSE(config.reloadTileBands(100.0)) << "no note file: the count stays";
    EXPECT_EQ(config.patchCapability, 1);
    EXPECT_EQ(config.residualCapability, 2);
    EXPECT_TRUE(config.exactMotionLink);
    EXPECT_EQ(config.bandwidthCeilingBitsPerSecond, 3e9);
    ASSERT_TRUE(config.horizontalShiftMode);
    // The decision is text in the settings, but the pipeline asks a function that returns a mode.
    EXPECT_EQ(config.horizontalShiftMode(), HorizontalShift::Mode::on);

    const auto knobs = appliedKnobValues(decided());
    // The values are JSON text, so strings carry their own quotes while numbers and booleans do
    // not. Deep tile format 3 reads back as sdr, and scroll copy mode 2 as true.
    const std::map<std::string, std::string> expected = {{"transport", "\"tiles\""},
                                                         {"deepColour", "\"sdr\""},
                                                         {"tileBands", "2"},
                                                         {"scrollCopy", "true"},
                                                         {"sidewaysCopies", "true"}};
    EXPECT_EQ(knobs, expected);
}

TEST(StreamTileSettings, TheBandCountFollowsSupportTheNoteAndTheKnob) {
    struct Case {
        const char* name;
        bool supported;
        std::optional<std::string> note;
        std::optional<int> configured;
        int count;
    };
    // Missing support beats both the note and the knob and leaves one band.
    const Case cases[] = {
        {"no band support", false, "6", 3, 1},
        {"the knob's count", true, std::nullopt, 3, 3},
        {"the note wins", true, "6", 3, 6},
        {"an unreadable note falls to the knob", true, "six", 3, 3},
    };
    for (const auto& c : cases) {
        StreamTileSettings s = decided();
        // The note is given as text already read, so no file is needed even where the note wins.
        s.bands = {c.supported, c.note, c.configured, "/nonexistent-home/tile-bands"};
        s.sidewaysCopiesDecided = "off";
        VideoPipelineConfig config;
        applyStreamTileSettings(s, config);
        EXPECT_EQ(config.tileBands, c.count) << c.name;
        EXPECT_EQ(config.horizontalShiftMode(), HorizontalShift::Mode::off) << c.name;
        // The reported knob must agree with the count the pipeline got, not with the configured 3.
        EXPECT_EQ(appliedKnobValues(s).at("tileBands"), std::to_string(c.count)) << c.name;
    }
}

}  // namespace
