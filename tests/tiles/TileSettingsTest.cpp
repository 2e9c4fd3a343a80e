/*
 * Checks how tile settings are parsed, clamped, cached and reported. Settings come from
 * environment variables, a defaults store, small files and an automatic configuration, and the
 * tests pin which source wins when several are set. Times are passed in as plain numbers, so cache
 * intervals and one-second windows are stepped through without waiting. The environment, the
 * automatic configuration, the marker override and the log observer outlive a single test, so a
 * test that changes one must put it back before it ends. The checks made before such a reset are
 * non-fatal EXPECTs, which lets the reset run even after a mismatch.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "platform/Environment.hpp"
#include "platform/HomePaths.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/support/TestSupport.hpp"
#include "tiles/TileEncoderSettings.hpp"
#include "tiles/TileSwitches.hpp"
#include "tiles/TileTunables.hpp"

namespace tarnwick {
namespace {

void writeText(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the text is flushed before a
    // test reads the file back.
    std::ofstream(file) << text;
}

TEST(SettingCache, ReadsAgainAfterItsIntervalOrWhenTheClockGoesBack) {
    int reads = 0;
    auto read = [&] { return ++reads; };
    // The arguments are the interval, whether a backward clock forces a read, and the starting
    // value. The read at 10.0 serves 10.3, while 10.6 is more than 0.5 later and reads again.
    SettingCache<int> cache(0.5, false, 0);
    EXPECT_EQ(cache.value(10.0, read), 1);
    EXPECT_EQ(cache.value(10.3, read), 1);
    EXPECT_EQ(cache.value(10.6, read), 2);
    EXPECT_EQ(cache.value(9.0, read), 2);  // clock back, not followed

    SettingCache<int> follows(1.0, true, 0);
    follows.value(10.0, read);
    // The counter is shared with the first cache, which used reads 1 and 2. This cache makes read
    // 3 at 10.0, and going back to 9.0 forces read 4.
    EXPECT_EQ(follows.value(9.0, read), 4);

    // The fourth argument acts as the time of the last read. At 0.5 the interval of 1.0 has not
    // passed since 0, so the initial 7 is returned and the reader is not called.
    SettingCache<int> startsAtZero(1.0, false, 7, 0);
    EXPECT_EQ(startsAtZero.value(0.5, read), 7);
}

TEST(TileEncoderSettings, BandCountTextsAndTheKnob) {
    struct Case {
        std::optional<std::string> text;
        int expected;
    };
    // Surrounding blanks and a plus sign are accepted, and numbers are held to 1..16. Text that is
    // not a number, empty text and no text give the fallback 4, but a number too large for an
    // integer still counts as large and gives 16.
    const Case cases[] = {{" 6\n", 6}, {"-3", 1}, {"40", 16}, {"six", 4}, {" +3 ", 3}, {"x", 4},
                          {"0", 1},    {"", 4},   {std::nullopt, 4}, {"99999999999999999999", 16}};
    for (const auto& c : cases) {
        // The view borrows the characters of c.text, which stay alive in the cases array for the
        // whole loop.
        auto view = c.text ? std::optional<std::string_view>(*c.text) : std::nullopt;
        EXPECT_EQ(parseTileBandCount(view, 4), c.expected) << (c.text ? *c.text : "none");
    }

    EXPECT_EQ(tileBandsKnob(), 4);
    for (auto [value, expected] : {std::pair{20.0, 16}, {0.5, 1}, {7.9, 7}}) {
        // The init-capture copies the number because C++17 lambdas cannot capture a structured
        // binding by name. The closure is also called later, through tileBandsKnob.
        setTileAutoConfig({{}, [v = value](std::string_view knob) -> std::optional<double> {
                               return knob == "tileBands" ? std::optional<double>(v) : std::nullopt;
                           }, {}});
        // Fractions are dropped and the result stays in 1..16: 7.9 gives 7, and 0.5 gives 1 rather
        // than 0.
        EXPECT_EQ(tileBandsKnob(), expected);
    }
    // NaN has no integer value to clamp, so the knob must return to its default of 4.
    setTileAutoConfig({{}, [](std::string_view) { return std::optional<double>(std::nan("")); }, {}});
    EXPECT_EQ(tileBandsKnob(), 4);
    setTileAutoConfig({});
}

TEST(TileEncoderSettings, SidewaysShiftModeTexts) {
    using HorizontalShift::Mode;
    EXPECT_EQ(parseHorizontalShiftMode(" On\n", std::nullopt), Mode::on);
    EXPECT_EQ(parseHorizontalShiftMode(std::nullopt, "SHADOW"), Mode::shadow);
    EXPECT_EQ(parseHorizontalShiftMode("auto", "on"), Mode::auto_);
    // A first text that is present but unknown means off; it does not fall through to the second
    // text. Only when both are absent is the result auto.
    EXPECT_EQ(parseHorizontalShiftMode("sideways", "on"), Mode::off);
    EXPECT_EQ(parseHorizontalShiftMode(std::nullopt, std::nullopt), Mode::auto_);

    auto defaults = UserDefaults::ephemeral();
    Environment::unset("TK_HSHIFT");
    defaults->set("app.tarnwick.preferences.hshift", "on");
    EXPECT_EQ(HorizontalShift::readMode(*defaults), Mode::on);
    Environment::set("TK_HSHIFT", "shadow");
    EXPECT_EQ(HorizontalShift::readMode(*defaults), Mode::shadow);

    // The automatic configuration decides only while the environment is silent.
    setTileAutoConfig({{}, {}, [](std::string_view knob) -> std::optional<std::string> {
                           return knob == "sidewaysCopies" ? std::optional<std::string>(" Off ") : std::nullopt;
                       }});
    // With the variable set, the configured " Off " is ignored and the result comes from the
    // callback. The callback's on is returned even though the variable says shadow, so here only
    // the variable's presence matters.
    EXPECT_EQ(HorizontalShift::effectiveMode([] { return Mode::on; }), Mode::on);
    Environment::unset("TK_HSHIFT");
    EXPECT_EQ(HorizontalShift::effectiveMode([] { return Mode::on; }), Mode::off);
    setTileAutoConfig({});
    EXPECT_EQ(HorizontalShift::effectiveMode([] { return Mode::shadow; }), Mode::shadow);
}

TEST(TileEncoderSettings, ResidualConfigurationTexts) {
    using Mode = TileResidual::Mode;
    using C = TileResidual::Configuration;
    struct Case {
        std::optional<std::string> first;
        int capability;
        std::optional<std::string> second;
        C expected;
    };
    // The two numbers are k and m, with 2.0 and 4.0 used when on names neither. A repeated key, an
    // unknown key or a missing value turns the whole setting off, whereas a negative or infinite k
    // becomes 0 and keeps it on. A key is known by its first letter, so kilo counts as k. The
    // second text is used when the first is absent, and capability 0 gives off even for "on".
    const Case cases[] = {
        {"shadow", 1, std::nullopt, {Mode::shadow, 0, 0}},
        {"on", 1, std::nullopt, {Mode::on, 2.0, 4.0}},
        {"on k=1.5 m=3", 1, std::nullopt, {Mode::on, 1.5, 3.0}},
        {"on\tk=-1", 1, std::nullopt, {Mode::on, 0, 4.0}},
        {"on k=1 k=2", 1, std::nullopt, {Mode::off, 0, 0}},
        {"on x=1", 1, std::nullopt, {Mode::off, 0, 0}},
        {"on k=", 1, std::nullopt, {Mode::off, 0, 0}},
        {"on kilo=inf", 1, std::nullopt, {Mode::on, 0, 4.0}},
        {"ON", 1, std::nullopt, {Mode::on, 2.0, 4.0}},
        {"maybe", 1, std::nullopt, {Mode::off, 0, 0}},
        {std::nullopt, 1, "shadow", {Mode::shadow, 0, 0}},
        {"on", 0, std::nullopt, {Mode::off, 0, 0}},
        {std::nullopt, 1, std::nullopt, {Mode::off, 0, 0}},
    };
    for (const auto& c : cases) {
        auto first = c.first ? std::optional<std::string_view>(*c.first) : std::nullopt;
        auto second = c.second ? std::optional<std::string_view>(*c.second) : std::nullopt;
        EXPECT_EQ(parseTileResidualConfiguration(first, c.capability, second), c.expected)
            << (c.first ? *c.first : "none");
    }
}

TEST(TileEncoderSettings, BandPipelineMarkerIsCachedForASecond) {
    testing::TempDir dir;
    auto marker = dir / "band-pipeline";
    setBandPipelineMarkerOverride(marker);
    EXPECT_FALSE(bandPipelineEnabled(5000.0));
    // An empty file is enough, because the marker counts by existing. The answer from 5000.0 is
    // kept at 5000.5 and renewed at exactly one second.
    writeText(marker, "");
    EXPECT_FALSE(bandPipelineEnabled(5000.5));
    EXPECT_TRUE(bandPipelineEnabled(5001.0));
    std::filesystem::remove(marker);
    EXPECT_FALSE(bandPipelineEnabled(4000.0));  // the clock went back: read again
    setBandPipelineMarkerOverride(std::nullopt);
}

TEST(TileSwitches, ResidualFileBeatsTheDefaultsAndNeedsCapability) {
    auto defaults = UserDefaults::ephemeral();
    defaults->set("app.tarnwick.preferences.tileResidual", "on");
    testing::TempDir dir;

    TileResidual none = TileResidual::make(0);
    // Pointing the url into the temporary directory keeps the test away from the file in the
    // user's application support folder.
    none.url = dir / "tile-residual";
    EXPECT_EQ(none.reload(*defaults, 10), TileResidual::Configuration{});
    EXPECT_EQ(none.readAt, -1);  // never read

    TileResidual residual = TileResidual::make(1);
    EXPECT_EQ(residual.url, HomePaths::applicationSupport() / "tile-residual");
    residual.url = dir / "tile-residual";
    EXPECT_EQ(residual.reload(*defaults, 10).mode, TileResidual::Mode::on);
    writeText(residual.url, "shadow\n");
    EXPECT_EQ(residual.reload(*defaults, 10.5).mode, TileResidual::Mode::on);  // within the second
    EXPECT_EQ(residual.reload(*defaults, 11).mode, TileResidual::Mode::shadow);
    std::filesystem::remove(residual.url);
    // With the file gone, the next read after the interval falls back to the stored "on".
    EXPECT_EQ(residual.reload(*defaults, 12).mode, TileResidual::Mode::on);
}

TEST(TileSwitches, PatchSwitchWords) {
    auto defaults = UserDefaults::ephemeral();
    Environment::unset("TK_TILE_PATCH");
    EXPECT_FALSE(readTilePatchSetting(*defaults));
    defaults->set("app.tarnwick.preferences.tilePatch", "true");
    EXPECT_TRUE(readTilePatchSetting(*defaults));
    defaults->set("app.tarnwick.preferences.tilePatch", "off");
    Environment::set("TK_TILE_PATCH", "  Yes ");
    EXPECT_TRUE(readTilePatchSetting(*defaults));
    Environment::set("TK_TILE_PATCH", "2");
    defaults->set("app.tarnwick.preferences.tilePatch", "on");
    // The unrecognised "2" reads as false and still hides the stored "on": the variable wins by
    // being set, not by being valid.
    EXPECT_FALSE(readTilePatchSetting(*defaults));
    Environment::unset("TK_TILE_PATCH");
}

TEST(TileSwitches, ShadowWindowsCloseAfterASecond) {
    HorizontalShift::Window window;
    window.start = 100;
    TileEncoderStats stats;
    stats.hshiftExact = 5;
    stats.hshiftCandidates = 9;
    stats.hshiftSavedBytes = 1'500'000;
    for (int dx : {3, -1}) {
        stats.hshiftDx = dx;
        EXPECT_EQ(window.summary(stats, HorizontalShift::Mode::shadow, 100.5), std::nullopt);
    }
    stats.hshiftDx = 3;
    // The frame that closes the window is counted in it. The shifts 3, -1 and 3 have median 3, and
    // three frames give 3 x 5 = 15 exact of 3 x 9 = 27 candidates and 3 x 1.5 = 4.5 MB.
    EXPECT_EQ(window.summary(stats, HorizontalShift::Mode::shadow, 101.0),
              "[tile] hshift shadow: frames 3, dx median 3, exact 15/27 tiles, would save 4.500 MB");
    EXPECT_EQ(window.start, 101.0);
    EXPECT_TRUE(window.shifts.empty());
    for (int dx : {2, 5}) {
        stats.hshiftDx = dx;
        window.summary(stats, HorizontalShift::Mode::shadow, 101.2);
    }
    // A frame in mode on can close the window but is not added to it. Only the shifts 2 and 5
    // remain, and an even count takes the mean of the middle two, 3.5.
    EXPECT_EQ(window.summary(stats, HorizontalShift::Mode::on, 102.0),
              "[tile] hshift shadow: frames 2, dx median 3.5, exact 10/18 tiles, would save 3.000 MB");
    EXPECT_EQ(window.summary(stats, HorizontalShift::Mode::on, 103.0), std::nullopt);  // empty window closes silently
    EXPECT_EQ(window.start, 103.0);

    TileResidual::Window residual;
    residual.start = 0;
    TileEncoderStats frame;
    frame.residualActive = true;
    frame.residualTiles = 4;
    frame.residualTodayBytes = 1000;
    frame.residualBytes = 400;
    frame.residualMs = 0.5;
    frame.exactForChainTiles = 1;
    frame.exactForChainBytes = 90;
    residual.summary(frame, 0.2);
    frame.residualTodayBytesBounded = true;
    frame.residualMs = 1.0;
    // Sizes and tile counts are summed, but the time is a mean: (0.5 + 1.0) / 2 = 0.750 ms. One
    // bounded frame is enough to mark the total with >=.
    EXPECT_EQ(residual.summary(frame, 1.0),
              "[tile] residual: frames 2, tiles 8, bytes >=2000/800, 0.750 ms, exact-for-chain 2 tiles/180 bytes");
    EXPECT_EQ(residual.summary(TileEncoderStats{}, 2.5), std::nullopt);
}

TEST(TileTunables, CaptureValuesAreClamped) {
    auto defaults = UserDefaults::ephemeral();
    auto v = CaptureTuning::Values::load(*defaults);
    EXPECT_EQ(v, CaptureTuning::Values{});
    defaults->set(TunableKeys::framePhase, 3);
    defaults->set(TunableKeys::secondPassRowStep, 40);
    defaults->set(TunableKeys::secondPassScrollMs, 9000);
    defaults->set(TunableKeys::captureMaxFPS, 500);
    defaults->set(TunableKeys::captureQueueDepth, -2);
    defaults->set(TunableKeys::gpuStagingPath, "no");
    v = CaptureTuning::Values::load(*defaults);
    // An out-of-range phase goes back to -1 instead of being clamped to the nearest legal value,
    // unlike the numeric limits checked below.
    EXPECT_EQ(v.framePhase, -1);
    EXPECT_EQ(v.secondPassRowStep, 16);
    EXPECT_EQ(v.secondPassScrollMs, 5000);
    EXPECT_EQ(v.maxFPS, 120);
    EXPECT_EQ(v.queueDepth, 0);
    // The text "no" does not switch this off; words are understood by the patch switch, not here.
    EXPECT_TRUE(v.stagingPath);
    defaults->set(TunableKeys::framePhase, "2");
    EXPECT_EQ(CaptureTuning::Values::load(*defaults).framePhase, -1);  // a text is not an integer
    defaults->set(TunableKeys::framePhase, 2);
    EXPECT_EQ(CaptureTuning::Values::load(*defaults).framePhase, 2);

    // The automatic configuration may move the capture-rate key.
    setTileAutoConfig({[](std::string_view knob) -> std::optional<std::string> {
                           return knob == "captureMaxFPS" ? std::optional<std::string>("tuned.fps") : std::nullopt;
                       },
                       {}, {}});
    defaults->set("tuned.fps", 48);
    EXPECT_EQ(CaptureTuning::Values::load(*defaults).maxFPS, 48);
    setTileAutoConfig({});
}

TEST(TileTunables, EncoderValuesAndTheirChangeLine) {
    auto defaults = UserDefaults::ephemeral();
    struct Case {
        const char* key;
        DefaultsValue value;
        double expected;
    };
    // A deadline above the range is cut to 16, but a negative one gives the default 2.0 rather
    // than the lower limit.
    const Case deadlines[] = {{TunableKeys::encoderPoolDeadlineMs, 0.5, 0.5},
                              {TunableKeys::encoderPoolDeadlineMs, 30.0, 16},
                              {TunableKeys::encoderPoolDeadlineMs, -1.0, 2.0}};
    for (const auto& c : deadlines) {
        defaults->set(c.key, c.value);
        EXPECT_EQ(EncoderTuning::Values::load(*defaults, {}).poolDeadlineMs, c.expected);
    }
    defaults->removeObject(TunableKeys::encoderPoolDeadlineMs);
    EXPECT_EQ(EncoderTuning::readFrameBudgetMs(*defaults), 12);
    defaults->set(TunableKeys::frameBudgetMs, 0.0);
    // Zero is kept as a real setting, reported as "frame budget off"; an absent key gives 12
    // instead.
    EXPECT_EQ(EncoderTuning::readFrameBudgetMs(*defaults), 0);
    defaults->set(TunableKeys::frameBudgetMs, 250.0);
    EXPECT_EQ(EncoderTuning::readFrameBudgetMs(*defaults), 100);
    defaults->removeObject(TunableKeys::frameBudgetMs);
    defaults->set(TunableKeys::encoderPool, "no");
    EXPECT_TRUE(EncoderTuning::Values::load(*defaults, {}).pool);

    std::vector<std::string> lines;
    Log::setObserver([&](const std::string&, LogLevel, const std::string& text) { lines.push_back(text); });
    auto quiet = EncoderTuning::Values::load(*defaults, {});
    EXPECT_TRUE(lines.empty());  // nothing set differs from the initial values
    defaults->set(TunableKeys::encoderWorkers, 3);
    auto changed = EncoderTuning::Values::load(*defaults, quiet);
    // Loading compares with the values passed in and logs only a difference. Passing the result of
    // the previous load therefore adds no second line.
    EncoderTuning::Values::load(*defaults, changed);
    // The observer holds a reference to lines, so it is removed before the ASSERT below, which
    // leaves the function at once on failure.
    Log::setObserver({});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "Tarnwick: tile encoder capped at 3 threads, interactive priority, deadline worker pool (2.0 ms), big "
              "changes 4:2:0 from the first frame, refine on still on, frame budget 12 ms, motion on Thunderbolt exact "
              "(+ sideways copies)");
    // Formats values directly, without a load, to reach the other wording of each part. Without
    // the pool the text says GCD and drops the deadline.
    EncoderTuning::Values other;
    other.pool = false;
    other.frameBudgetMs = 0;
    other.background = true;
    other.bigChangeMotion = false;
    other.refineOnStill = false;
    EXPECT_EQ(EncoderTuning::changeLine(other),
              "Tarnwick: tile encoder on all cores, background priority, GCD, big changes exact first, refine on "
              "still off, frame budget off, motion on Thunderbolt exact (+ sideways copies)");
    other.pool = true;
    other.poolDeadlineMs = 0.5;
    EXPECT_NE(EncoderTuning::changeLine(other).find("deadline worker pool (0.5 ms)"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick
