/*
 * Feeds packets in through add alone and checks that the window and the counters agree: a table of
 * small cases for the two limits and the eviction order, then a long stream. Packets are told
 * apart by a tag byte that fills their payload.
 */
#include "tests/peer/ReceivedPackets.hpp"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::peer;

namespace {

MonitorPacket packet(MonitorPacketType type, size_t bytes, uint8_t tag) { return {type, Bytes(bytes, tag)}; }

// The tags of the packets in the window, oldest first.
std::vector<uint8_t> tags(const ReceivedPackets& packets) {
    std::vector<uint8_t> out;
    // Tags start at 1, so a 0 here marks an empty payload.
    for (const auto& p : packets.recent()) out.push_back(p.payload.empty() ? 0 : p.payload.front());
    return out;
}

struct WindowCase {
    const char* name;
    ReceivedPackets::Limits limits;
    std::vector<size_t> sizes;  // payload bytes of each packet, tagged 1, 2, ...
    std::vector<uint8_t> kept;
};

}  // namespace

TEST(ReceivedPackets, KeepsTheLatestPacketsWithinBothLimitsAndCountsEveryOne) {
    // In the "by bytes" case the third packet makes 30 bytes, over 25, so packet 1 goes, and the
    // fourth pushes out packet 2 likewise. Where a small one follows a large one, 100 + 5 exceeds
    // 25 and the 100 goes.
    const WindowCase cases[] = {
        {"under both limits", {4, 1000}, {10, 10, 10}, {1, 2, 3}},
        {"by number", {2, 1000}, {10, 10, 10, 10}, {3, 4}},
        {"by bytes", {10, 25}, {10, 10, 10, 10}, {3, 4}},
        {"one larger than the byte limit stays alone", {10, 25}, {10, 10, 100}, {3}},
        {"a small one after it pushes it out", {10, 25}, {10, 100, 5}, {3}},
        {"no room at all still keeps the newest", {0, 0}, {7, 8}, {2}},
    };
    for (const auto& c : cases) {
        ReceivedPackets packets(c.limits);
        uint8_t tag = 0;
        for (size_t bytes : c.sizes) packets.add(packet(MonitorPacketType::heartbeat, bytes, ++tag));
        EXPECT_EQ(tags(packets), c.kept) << c.name;
        EXPECT_EQ(packets.total(), c.sizes.size()) << c.name;
        EXPECT_EQ(packets.forgotten(), c.sizes.size() - c.kept.size()) << c.name;
        // The running byte count must equal a fresh sum, or later evictions would go by a wrong
        // figure.
        size_t bytes = 0;
        for (const auto& p : packets.recent()) bytes += p.payload.size();
        EXPECT_EQ(packets.windowBytes(), bytes) << c.name;
    }
}

TEST(ReceivedPackets, AStreamOfTilePacketsStaysBoundedWhileEveryKindIsCounted) {
    // The number limit is the one that binds: 64 tiles of 4096 bytes make 262,144, well under
    // 1,048,576.
    ReceivedPackets packets({64, 1 << 20});
    packets.add(packet(MonitorPacketType::createSessionAck, 40, 1));
    for (int i = 0; i < 10'000; ++i) packets.add(packet(MonitorPacketType::tileFrame, 4096, 2));
    packets.add(packet(MonitorPacketType::cursor, 30, 3));
    EXPECT_EQ(packets.total(), 10'002u);
    EXPECT_EQ(packets.total(MonitorPacketType::tileFrame), 10'000u);
    EXPECT_EQ(packets.total(MonitorPacketType::createSessionAck), 1u);
    EXPECT_EQ(packets.total(MonitorPacketType::cursor), 1u);
    EXPECT_EQ(packets.total(MonitorPacketType::heartbeat), 0u);
    EXPECT_LE(packets.recent().size(), 64u);
    EXPECT_LE(packets.windowBytes(), size_t(1) << 20);
    EXPECT_EQ(packets.recent().back().type, MonitorPacketType::cursor);
    EXPECT_EQ(packets.forgotten() + packets.recent().size(), packets.total());
}
