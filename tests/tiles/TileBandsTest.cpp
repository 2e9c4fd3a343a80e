/*
 * Checks how the band count and the frame switches are chosen from constructor values, options and
 * small files on disk. TileBands starts from its text or its default, and reload then lets a note
 * file override that. Times are passed in as seconds, so the tests step over the one-second caches
 * without sleeping. The files live in a temporary folder for each test.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "protocol/EnvironmentReaders.hpp"  // with the tile headers in one file
#include "tests/support/TestSupport.hpp"
#include "tiles/TileBands.hpp"
#include "tiles/TileEncoder.hpp"

namespace tarnwick::testing {
namespace {

// The temporary stream closes at the end of the statement, so the text is in the file before the
// next reload, and older content is replaced.
void write(const std::filesystem::path& file, const std::string& text) { std::ofstream(file) << text; }

TEST(TileBandsTest, NoteTextSetsTheCountWithinOneToSixteen) {
    TempDir dir;
    const auto note = dir / "tile-bands";
    // Blanks and a plus sign are accepted, -3 and 40 are held to 1 and 16, and a word falls back
    // to the default of 5.
    const std::vector<std::pair<std::string, int>> cases = {{" 6\n", 6}, {"-3", 1}, {"40", 16}, {"six", 5}, {"+3 ", 3}};
    for (const auto& [text, expected] : cases) {
        // A new object for each text starts without a cached read, so reusing time 100 still reads
        // the file.
        TileBands bands(true, std::nullopt, 5, note);
        write(note, text);
        bands.reload(100);
        EXPECT_EQ(bands.count, expected) << text;
    }
    // The note still holds "+3 " here, yet the counts are 7, 5 and 16: construction does not read
    // the file, only reload does.
    EXPECT_EQ(TileBands(true, std::string("7"), 5, note).count, 7);
    EXPECT_EQ(TileBands(true, std::string("seven"), 5, note).count, 5);
    EXPECT_EQ(TileBands(true, std::nullopt, 30, note).count, 16);
}

TEST(TileBandsTest, ReloadReadsAtMostOnceASecondAndFallsBackWhenTheFileGoes) {
    TempDir dir;
    const auto note = dir / "tile-bands";
    TileBands bands(true, std::nullopt, 2, note);
    write(note, "6");
    EXPECT_EQ(bands.reload(10.0), std::optional<int>(6));
    write(note, "8");
    EXPECT_EQ(bands.reload(10.5), std::nullopt);  // cached
    EXPECT_EQ(bands.count, 6);
    EXPECT_EQ(bands.reload(9.0), std::optional<int>(8));  // the clock went back: read again
    std::filesystem::remove(note);
    // Two seconds after the read at 9.0 the cache has run out, and with the file gone the default
    // of 2 returns.
    EXPECT_EQ(bands.reload(11.0), std::optional<int>(2));
    EXPECT_EQ(bands.note.wasPresent, std::optional<bool>(false));
}

TEST(TileBandsTest, BandsNotSupportedMeansOneBandAndNoReads) {
    TempDir dir;
    write(dir / "tile-bands", "6");
    TileBands bands(false, std::string("6"), 4, dir / "tile-bands");
    // The note, the text and the default all ask for more, but the first argument rules them out.
    // readAt stays at -1 since no read takes place.
    EXPECT_EQ(bands.count, 1);
    EXPECT_EQ(bands.reload(1.0), std::nullopt);
    EXPECT_EQ(bands.readAt, -1);
}

TEST(TileBandsTest, SwitchFileNoteLogsEachChangeOnce) {
    SwitchFileNote note{"tileBands", std::nullopt};
    const auto appeared = note.logLine(true, "/x/tile-bands");
    ASSERT_TRUE(appeared.has_value());
    EXPECT_EQ(*appeared, "[config] tileBands: switch file /x/tile-bands overrides the registry");
    EXPECT_FALSE(note.logLine(true, "/x/tile-bands").has_value());
    EXPECT_EQ(note.logLine(false, "/x/tile-bands"),
              std::optional<std::string>("[config] tileBands: switch file gone, the registry decides again"));
    EXPECT_FALSE(note.logLine(false, "/x/tile-bands").has_value());
}

TEST(TileBandsTest, BandPipelineFollowsTheOverrideThenTheFlag) {
    TileEncoder encoder(128, 128, 64);
    EXPECT_FALSE(bandPipelineEnabled(encoder));
    encoder.options.bandPipelineOverride = true;
    EXPECT_TRUE(bandPipelineEnabled(encoder));
    // An override of false must hold even when the options follow the flag.
    encoder.options.bandPipelineOverride = false;
    encoder.options.followsBandPipelineFlag = true;
    EXPECT_FALSE(bandPipelineEnabled(encoder));
}

// The caller's switch reader reads only the switches the options follow, at most
// once a second, and each reader keeps its own cache.
TEST(TileBandsTest, FrameSwitchReaderFollowsTheOptionsAndReadsOnceASecond) {
    testing::TempDir dir;
    const auto marker = dir / "band-pipeline";
    // Points the marker lookup at the temporary file. The last line of the test takes this back,
    // so later tests don't look there.
    setBandPipelineMarkerOverride(marker);
    TileEncoderOptions options;
    FrameSwitchReader reader;
    { std::ofstream(marker) << ""; }
    EXPECT_FALSE(reader.read(options, 100.0).bandPipeline);  // the option does not follow the marker
    options.followsBandPipelineFlag = true;
    // The same time as the call before, yet the file is read: a call that skipped the switch must
    // not fill its cache.
    EXPECT_TRUE(reader.read(options, 100.0).bandPipeline);
    std::filesystem::remove(marker);
    EXPECT_TRUE(reader.read(options, 100.5).bandPipeline);  // cached
    // Exactly one second after the read at 100.0 counts as expired.
    EXPECT_FALSE(reader.read(options, 101.0).bandPipeline);
    EXPECT_FALSE(FrameSwitchReader().read(options, 100.2).bandPipeline);  // a new reader reads now
    options.bandPipelineOverride = true;
    EXPECT_FALSE(reader.read(options, 102.0).bandPipeline);  // the override decides in the frame encode
    EXPECT_FALSE(reader.read(options, 102.0).exactMotion);
    EXPECT_FALSE(reader.read(options, 102.0).assembleFresh);
    setBandPipelineMarkerOverride(std::nullopt);
}

}  // namespace
}  // namespace tarnwick::testing
