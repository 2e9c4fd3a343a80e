// The packet recorder over a temporary logs folder, a pumped queue and given uptimes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "pipeline/PacketRecorder.hpp"
#include "platform/PumpedQueue.hpp"
#include "tests/support/LogRecorder.hpp"
#include "tests/support/TestSupport.hpp"

namespace fs = std::filesystem;

namespace tarnwick {
namespace {

TEST(PacketRecorder, TheSwitchTextGivesTheSeconds) {
    struct Case {
        const char* text;
        double seconds;
    } cases[] = {{"45", 45}, {" 45\n", 45}, {"abc", 20}, {"", 20}, {"0.2", 1},   {"600", 120},
                 {"nan", 20}, {"inf", 20},  {"-inf", 20}, {"0x10", 20}, {"3 s", 20}, {"1e1", 10}};
    for (const auto& c : cases) EXPECT_EQ(PacketRecorder::durationOf(c.text), c.seconds) << '"' << c.text << '"';
}

struct PacketRecorderTest : ::testing::Test {
    testing::TempDir logs;
    std::shared_ptr<PumpedQueue> queue = std::make_shared<PumpedQueue>("Tarnwick packet recorder", true);
    PacketRecorder recorder{logs.path(), queue, [] { return 1'800'000'000.5; }};
    fs::path marker = logs / "Tarnwick.record.on";
    void putMarker(const std::string& text) { std::ofstream(marker) << text; }
};

TEST_F(PacketRecorderTest, ARecordingHoldsTimedPacketsUntilItsTimeIsUp) {
    testing::LogRecorder lines;
    EXPECT_FALSE(recorder.pollSwitch(100));  // no switch
    recorder.record(Bytes{1, 2, 3});  // not recording: nothing
    putMarker("3\n");
    EXPECT_FALSE(recorder.pollSwitch(100.5));  // within a second of the last look
    ASSERT_TRUE(recorder.pollSwitch(101));
    const fs::path file = logs / "tkrecord/1800000000.tkr";
    EXPECT_TRUE(lines.contains("Tarnwick: packet recording to " + file.string() + " for 3 s"));
    recorder.record(Bytes(10, 0xAB));
    recorder.record(Bytes(2'500'000, 0x01));
    EXPECT_FALSE(recorder.pollSwitch(102.5));  // still running, the switch stays
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_FALSE(recorder.pollSwitch(104));  // time is up
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(lines.contains("Tarnwick: packet recording stopped (2 MB)"));
    recorder.record(Bytes{9});  // after the end: nothing
    queue->runUntilIdle();

    const std::string bytes = testing::readFile(file);
    ASSERT_EQ(bytes.size(), 4u + 22u + 12u + 2'500'000u);
    EXPECT_EQ(bytes.substr(0, 4), "TKR1");
    const std::string time(bytes.data() + 4, 8), length(bytes.data() + 12, 4);
    EXPECT_EQ(time, std::string("\x00\x65\x81\xb1\x76\xe2\xfa\x18", 8));  // 1,800,000,000.5 s in ns, little-endian
    EXPECT_EQ(length, std::string("\x0a\x00\x00\x00", 4));
    EXPECT_EQ(bytes.substr(16, 10), std::string(10, '\xAB'));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(PacketRecorderTest, RemovingTheSwitchStopsTheRecordingAtTheNextLook) {
    putMarker("abc");
    ASSERT_TRUE(recorder.pollSwitch(10));
    fs::remove(marker);
    testing::LogRecorder lines;
    EXPECT_FALSE(recorder.pollSwitch(11));
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_TRUE(lines.contains("Tarnwick: packet recording stopped (0 MB)"));
    queue->runUntilIdle();
    EXPECT_EQ(testing::readFile(logs / "tkrecord/1800000000.tkr"), "TKR1");  // a valid recording with no records
}

}  // namespace
}  // namespace tarnwick
