#include <gtest/gtest.h>

#include <limits>

#include "diagnostics/DiagnosticsPageFacts.hpp"
#include "diagnostics/DiagnosticsRows.hpp"

namespace tarnwick {
namespace {

// "key" alone, or "key(name=value,...)" with the arguments.
std::string fakeText(std::string_view key, const LocalizationArguments& args) {
    // The early return matters because the last step overwrites the final character: with
    // arguments that is the trailing comma, without them it would be the opening bracket. One
    // argument speed=480 gives "key(" then "speed=480," and ends as "key(speed=480)".
    std::string text(key);
    if (args.empty()) return text;
    text += "(";
    for (const auto& [name, value] : args) text += name + "=" + value + ",";
    text.back() = ')';
    return text;
}
const DiagnosticsTexts kTexts = fakeText;
constexpr auto en = DisplaySenderLanguage::english;
constexpr auto de = DisplaySenderLanguage::german;

TEST(DiagnosticsRowsTest, NumbersUseTheLanguageWithoutGrouping) {
    struct Case {
        double value;
        int digits;
        DisplaySenderLanguage language;
        std::string text;
    };
    // Chinese keeps the point while German and Italian take the comma. Five-digit values show that
    // no thousands separator is put in, and NaN becomes a dash instead of a number.
    const Case cases[] = {
        {4.26, 1, de, "4,3"},     {0.5, 2, de, "0,50"},  {12345.0, 0, de, "12345"},
        {12345.67, 1, en, "12345.7"}, {12345.0, 0, DisplaySenderLanguage::french, "12345"},
        {3.14159, 2, DisplaySenderLanguage::italian, "3,14"}, {2.5, 1, DisplaySenderLanguage::chinese, "2.5"},
        {std::numeric_limits<double>::quiet_NaN(), 1, en, "—"},
    };
    for (const Case& c : cases) EXPECT_EQ(diagnosticsNumber(c.value, c.digits, c.language), c.text) << c.value;
}

TEST(DiagnosticsRowsTest, LinkSpeedSwitchesToGigabitsAtOneThousand) {
    struct Case {
        double speed;
        DisplaySenderLanguage language;
        std::string text;
    };
    // The unit is chosen from the raw speed, before rounding: 999.9 stays in megabits although it
    // prints as 1000, while 1000 itself becomes 1.0 gigabits. Zero, negative and infinite speeds
    // have no meaningful text and give the dash.
    const Case cases[] = {
        {999.9, en, "sender.diagnostics.usb_speed_mbps(speed=1000)"},
        {1000, en, "sender.diagnostics.usb_speed_gbps(speed=1.0)"},
        {480, en, "sender.diagnostics.usb_speed_mbps(speed=480)"},
        {10000, de, "sender.diagnostics.usb_speed_gbps(speed=10,0)"},
        {0, en, "—"},
        {-5, en, "—"},
        {std::numeric_limits<double>::infinity(), en, "—"},
    };
    for (const Case& c : cases) EXPECT_EQ(usbLinkSpeedText(c.speed, c.language, kTexts), c.text) << c.speed;
}

TEST(DiagnosticsRowsTest, UsbRowsCautionOnlyAboveTheirThresholds) {
    struct Case {
        int64_t queueSamples;
        double sendBuffer;
        int64_t rttSamples;
        double rtt;
        bool sendCaution;
        bool rttCaution;
    };
    // Both limits are exclusive: a send buffer of exactly 15 ms and a round trip of exactly 8 ms
    // raise no caution.
    const Case cases[] = {
        {3, 15.0, 3, 8.0, false, false},
        {3, 15.01, 3, 8.5, true, true},
        {0, 40.0, 0, 40.0, false, false},  // a stale figure with an empty window
    };
    for (const Case& c : cases) {
        UsbHealthFigures f;
        f.negotiatedSpeedMbps = 5000;
        f.queueSampleCount = c.queueSamples;
        f.currentSendBufferMs = c.sendBuffer;
        f.averageSendBufferMs = 2;
        f.wireRTTSampleCount = c.rttSamples;
        f.currentWireRTTMs = c.rtt;
        f.averageWireRTTMs = 0.5;
        const auto rows = usbHealthRows(f, en, kTexts);
        // ASSERT rather than EXPECT, since the lines below index the rows and must not run on a
        // shorter list.
        ASSERT_EQ(rows.rows.size(), 3u);
        EXPECT_EQ(rows.rows[1].caution, c.sendCaution) << c.sendBuffer;
        EXPECT_EQ(rows.rows[2].caution, c.rttCaution) << c.rtt;
        // Without samples the value is a dash too, so the 40 ms left in the figures is neither
        // shown nor cautioned.
        if (c.queueSamples == 0) {
            EXPECT_EQ(rows.rows[1].value, "—");
            EXPECT_EQ(rows.rows[2].value, "—");
        }
    }
}

TEST(DiagnosticsRowsTest, UsbRowsInGermanWithTheWarningAndTheRestrictedCaution) {
    UsbHealthFigures f;
    f.negotiatedSpeedMbps = 480;
    f.isSpeedRestricted = true;
    f.speedWarningVisible = true;
    f.queueSampleCount = 1;
    f.currentSendBufferMs = 4.26;
    f.averageSendBufferMs = 4.0;
    f.wireRTTSampleCount = 1;
    f.currentWireRTTMs = 0.5;
    f.averageWireRTTMs = 0.5;
    const auto rows = usbHealthRows(f, de, kTexts);
    // 480 is cautioned through the restricted flag; in the threshold test above the flag was left
    // alone. The send buffer row shows one decimal, the round trip row two.
    EXPECT_TRUE(rows.rows[0].caution);
    EXPECT_TRUE(rows.rows[0].first);
    EXPECT_EQ(rows.rows[1].value, "sender.diagnostics.usb_latency_value(average=4,0,current=4,3)");
    EXPECT_EQ(rows.rows[2].value, "sender.diagnostics.usb_latency_value(average=0,50,current=0,50)");
    ASSERT_TRUE(rows.warning);
    EXPECT_EQ(rows.warning->body, "sender.diagnostics.usb_speed_warning_body(speed=480)");

    // The restricted flag is still set from above, so the speed row keeps its caution even when
    // its value is only a dash. The warning depends on its own flag and goes away with it.
    f.negotiatedSpeedMbps = 0;
    f.speedWarningVisible = false;
    const auto zero = usbHealthRows(f, de, kTexts);
    EXPECT_EQ(zero.rows[0].value, "—");
    EXPECT_TRUE(zero.rows[0].caution);
    EXPECT_FALSE(zero.warning);
}

TEST(DiagnosticsRowsTest, TransportRowsFollowTheFiguresPresent) {
    EXPECT_TRUE(transportRows(std::nullopt, kTexts).empty());
    ConnectionDiagnostics::TransportDisplayValues values;
    values.wireGbps = "1.23";
    values.capGbps = "4.00";  // a cap without its percentage shows no cap row
    auto rows = transportRows(values, kTexts);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].value, "sender.diagnostics.wire_rate(rate=1.23)");
    EXPECT_EQ(rows[0].help, "sender.diagnostics.video_wire_help");
    // With the percentage present the cap row appears between the wire rate and the deferred
    // tiles, so the tile row moves to index 2.
    values.capPercent = "31";
    values.deferredTilesPerSecond = "12";
    rows = transportRows(values, kTexts);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].value, "sender.diagnostics.cap_usage(cap=4.00,percent=31)");
    EXPECT_EQ(rows[2].value, "sender.diagnostics.tile_rate(count=12)");
}

TEST(DiagnosticsRowsTest, EncoderRows) {
    EXPECT_TRUE(encoderRows(std::nullopt, kTexts).empty());
    // No frames and no capture samples, yet times are set. The averages must not divide by zero: 3
    // ms of serial time prints as 3.00, as if over one frame, and the capture row says there are
    // no readings.
    TilePerformanceCounters zero;
    zero.serialMs = 3;
    zero.parallelMs = 4;
    zero.assembleMs = 5;
    zero.emitMs = 6;
    zero.encodeMaxMs = 7;
    auto rows = encoderRows(zero, kTexts);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_TRUE(rows[0].first);
    EXPECT_FALSE(rows[1].first);
    const std::vector<std::string> zeroValues{"0 / 0", "0 / 0.00 MB", "0.00 / 7.00 ms", "3.00 / 4.00 ms",
                                              "5.00 / 6.00 ms", "sender.diagnostics.no_readings"};
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].value, zeroValues[i]) << i;

    TilePerformanceCounters c;
    c.frames = 10;
    c.changedFrames = 4;
    c.tiles = 10;
    c.payloadBytes = 2'500'000;
    c.encodeMs = 25;
    c.encodeMaxMs = 9;
    c.serialMs = 10;
    c.parallelMs = 20;
    c.captureSamples = 4;
    c.captureMs = 6;
    c.captureMaxMs = 2.5;
    // Totals become averages: 25 ms of encoding over 10 gives 2.50, not the 6.25 that the 4
    // changed frames would give, and 6 ms of capture over 4 samples gives 1.50. The maxima, 9 and
    // 2.5, are printed undivided. A megabyte is 1,000,000 bytes, so 2,500,000 prints as 2.50.
    rows = encoderRows(c, kTexts);
    EXPECT_EQ(rows[0].value, "10 / 4");
    EXPECT_EQ(rows[1].value, "10 / 2.50 MB");
    EXPECT_EQ(rows[2].value, "2.50 / 9.00 ms");
    EXPECT_EQ(rows[3].value, "1.00 / 2.00 ms");
    EXPECT_EQ(rows[5].value, "1.50 / 2.50 ms");
}

TEST(DiagnosticsRowsTest, LiveReadingsSkipMissingAndImpossibleFigures) {
    // The arguments are frame rate, on-time share and delay. An absent, negative or infinite
    // figure drops its entry, and those left keep their order.
    EXPECT_EQ(liveReadings(60, std::nullopt, 12.34),
              (std::vector<LiveReading>{{"sender.panel.fps", "60"}, {"sender.panel.ms_to_panel", "12.3"}}));
    EXPECT_EQ(liveReadings(std::nullopt, 95, -1.0), (std::vector<LiveReading>{{"sender.panel.on_time", "95%"}}));
    EXPECT_TRUE(liveReadings(std::nullopt, std::nullopt, std::numeric_limits<double>::infinity()).empty());
}

// Each reading's row: the frame rate with its unit, the delay with its note
// and " ms", the on-time share as it is.
TEST(DiagnosticsRowsTest, EachReadingsRowHasItsTitleNoteAndUnit) {
    // The angle brackets mark what came through the text lookup. In the rows below " ms" stands
    // outside them, so that unit is fixed text, whereas the frame rate's unit is looked up.
    const DiagnosticsTexts texts = [](std::string_view key, const LocalizationArguments&) { return "<" + std::string(key) + ">"; };
    EXPECT_EQ(readingRow({"sender.panel.fps", "60"}, texts),
              (LiveReadingRow{"<sender.home.frame_rate>", std::nullopt, "60 <sender.panel.fps>"}));
    EXPECT_EQ(readingRow({"sender.panel.ms_to_panel", "12.3"}, texts),
              (LiveReadingRow{"<sender.home.delay>", "<sender.home.delay_detail>", "12.3 ms"}));
    EXPECT_EQ(readingRow({"sender.panel.on_time", "95%"}, texts),
              (LiveReadingRow{"<sender.home.frames_on_time>", std::nullopt, "95%"}));
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

TEST(DiagnosticsRowsTest, TheWindowShowsTheStreamingSessionElseTheFirst) {
    struct Case {
        std::vector<bool> streaming;
        std::optional<size_t> chosen;
    };
    // The first streaming session wins, so two streaming ones give index 0. With none streaming
    // the first session is used, and only an empty list gives no choice.
    const Case cases[] = {{{}, std::nullopt}, {{false, true}, 1}, {{false, false}, 0}, {{true, true}, 0}};
    for (const Case& c : cases) EXPECT_EQ(chooseDiagnosticsSession(c.streaming), c.chosen) << c.streaming.size();
}

}  // namespace
}  // namespace tarnwick
