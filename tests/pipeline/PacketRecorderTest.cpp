// The packet recorder over a temporary logs folder, a pumped queue and given uptimes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "pipeline/PacketRecorder.hpp"
#include "platform/PumpedQueue.hpp"
#include "tests/support/LogRecorder.hpp"
#include "tests/support/TestSupport.hpp"
#include "tiles/TilePacketFormat.hpp"

namespace fs = std::filesystem;

namespace tarnwick {
namespace {

TEST(PacketRecorder, TheSwitchTextGivesTheSeconds) {
    struct Case {
        const char* text;
        double seconds;
    } cases[] = {{"45", 45}, {" 45\n", 45}, {"abc", 20}, {"", 20}, {"0.2", 1},   {"600", 120},
                 {"nan", 20}, {"inf", 20},  {"-inf", 20}, {"0x10", 20}, {"3 s", 20}, {"1e1", 10}};
    // Finite numbers are clamped to 1 to 120 seconds: 0.2 becomes 1 and 600 becomes 120. Text that
    // is not wholly a finite decimal gives the default of 20, so -inf is 20 and not the lower
    // bound, while the exponent form 1e1 is read as 10.
    for (const auto& c : cases) EXPECT_EQ(PacketRecorder::durationOf(c.text), c.seconds) << '"' << c.text << '"';
}

// Holds a recorder whose switch file and output share one temporary folder. Member order matters:
// logs and queue must exist before recorder, which is built from them. Uptimes are passed to
// pollSwitch by hand.
struct PacketRecorderTest : ::testing::Test {
    testing::TempDir logs;
    std::shared_ptr<PumpedQueue> queue = std::make_shared<PumpedQueue>("Tarnwick packet recorder", true);
    // The wall clock stands still at a half second: the file name takes the whole seconds, the
    // record times keep the fraction. No packet test is given here, so a recording opens on
    // whatever packet comes first.
    PacketRecorder recorder{logs.path(), queue, [] { return 1'800'000'000.5; }};
    fs::path marker = logs / "Tarnwick.record.on";
    void putMarker(const std::string& text) { std::ofstream(marker) << text; }
};

// The switch is looked for at 100 s and found at 101 s, so three seconds run out at 104 s. In
// these calls pollSwitch returns true at the start alone, not while a recording runs or when it
// ends.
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
    // The file is read after the queue has run, since writing goes through it.
    queue->runUntilIdle();

    const std::string bytes = testing::readFile(file);
    // The file is a 4-byte tag followed by records, each with 12 bytes in front of its packet: 8
    // of time and 4 of length. That makes 22 bytes for the first packet and 2,500,012 for the
    // second.
    ASSERT_EQ(bytes.size(), 4u + 22u + 12u + 2'500'000u);
    EXPECT_EQ(bytes.substr(0, 4), "TKR1");
    const std::string time(bytes.data() + 4, 8), length(bytes.data() + 12, 4);
    // The explicit length is needed because the text begins with a zero byte, which would
    // otherwise end it at once.
    EXPECT_EQ(time, std::string("\x00\x65\x81\xb1\x76\xe2\xfa\x18", 8));  // 1,800,000,000.5 s in ns, little-endian
    EXPECT_EQ(length, std::string("\x0a\x00\x00\x00", 4));
    EXPECT_EQ(bytes.substr(16, 10), std::string(10, '\xAB'));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(PacketRecorderTest, RemovingTheSwitchStopsTheRecordingAtTheNextLook) {
    // Unreadable text still starts a recording, with the default 20 seconds. It would run until 30
    // s, so the stop at 11 s can only come from the missing switch.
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

// A framed tile packet of `kind` with the given header flags and `extra` bytes of entries.
Bytes tilePacket(uint8_t kind, uint8_t flags, size_t extra = 4, uint8_t version = TilePacket::version) {
    // The filler byte stands in for the entries; a test that needs a header without entries passes
    // an extra of 0.
    Bytes packet(TilePacket::framingSize + TilePacket::headerSize + extra, 0x5A);
    TilePacket::writeFraming(packet.data(), packet.size() - TilePacket::framingSize, kind);
    TilePacket::Header header;
    header.flags = flags;
    header.tileSize = 64;
    header.width = 1280;
    header.height = 800;
    TilePacket::writeHeader(packet.data() + TilePacket::framingSize, header);
    // The version is the header's first byte. It is set after writeHeader so that the header write
    // cannot replace it.
    packet[TilePacket::framingSize] = version;
    return packet;
}

// The records of a recording file: each record's packet, in order.
std::vector<Bytes> recordsOf(const std::string& bytes) {
    std::vector<Bytes> records;
    // Skips the 4-byte tag. A tail shorter than the 12 bytes before a packet ends the loop.
    size_t at = 4;
    while (at + 12 <= bytes.size()) {
        uint32_t length = 0;
        // The length is little-endian, so it is built from its highest byte down. The cast keeps
        // bytes from 0x80 up from being sign-extended and spoiling the sum.
        for (int i = 3; i >= 0; --i) length = (length << 8) | uint8_t(bytes[at + 8 + size_t(i)]);
        records.emplace_back(bytes.begin() + long(at + 12), bytes.begin() + long(at + 12 + length));
        at += 12 + length;
    }
    return records;
}

TEST(PacketRecorderFirstRecord, ARecordingOpensOnTheFirstPacketOfAWholePicture) {
    testing::TempDir logs;
    auto queue = std::make_shared<PumpedQueue>("Tarnwick packet recorder", true);
    // The fourth argument decides which packet may open a recording; until it accepts one, packets
    // are dropped although the recording is already on.
    PacketRecorder recorder{logs.path(), queue, [] { return 1'800'000'000.0; },
                            [](ByteView packet) { return tilePacketIsFullRefresh(packet, 0x24); }};
    std::ofstream(logs / "Tarnwick.record.on") << "5";
    ASSERT_TRUE(recorder.pollSwitch(1));

    // Sent before the whole picture the start asked for: none of them is kept.
    struct Case {
        const char* what;
        Bytes packet;
    };
    // Each packet misses the opening condition in its own way, so the check must cover flag, kind,
    // version and length.
    const Case before[] = {
        {"the rest of a picture half sent", tilePacket(0x24, TilePacket::flagMoreBands)},
        {"a packet of another kind", tilePacket(0x25, TilePacket::flagFullRefresh)},
        {"another format version", tilePacket(0x24, TilePacket::flagFullRefresh, 4, 2)},
        {"a header cut short",
         [] {
             // With no entries the packet is exactly framing plus header, so removing one byte
             // leaves the header one short.
             Bytes cut = tilePacket(0x24, TilePacket::flagFullRefresh, 0);
             cut.pop_back();
             return cut;
         }()},
        {"a bare framing", Bytes{0, 0, 0, 1, 0x24}},
    };
    for (const auto& c : before) recorder.record(c.packet);
    // More bands to come do not matter as long as the full-refresh flag is set: this first band
    // opens the recording.
    const Bytes whole = tilePacket(0x24, TilePacket::flagFullRefresh | TilePacket::flagMoreBands, 100);
    const Bytes next = tilePacket(0x24, 0);
    const Bytes other = tilePacket(0x25, 0);
    recorder.record(whole);
    recorder.record(next);  // from the whole picture on, every packet is kept
    recorder.record(other);
    // Removing the switch ends the recording well before its five seconds are up, and the look at
    // 2 s is the first one due.
    fs::remove(logs / "Tarnwick.record.on");
    testing::LogRecorder lines;
    EXPECT_FALSE(recorder.pollSwitch(2));
    queue->runUntilIdle();

    const auto records = recordsOf(testing::readFile(logs / "tkrecord/1800000000.tkr"));
    // Three records show both sides: the five early packets are missing, and later ones are kept
    // without the full-refresh flag and even of another kind.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], whole);
    EXPECT_EQ(records[1], next);
    EXPECT_EQ(records[2], other);
    // Asks the check directly as well, so that a failure names the packet that was wrongly
    // accepted.
    for (const auto& c : before) EXPECT_FALSE(tilePacketIsFullRefresh(c.packet, 0x24)) << c.what;
    EXPECT_TRUE(lines.contains("Tarnwick: packet recording stopped (0 MB)"));
}

}  // namespace
}  // namespace tarnwick
