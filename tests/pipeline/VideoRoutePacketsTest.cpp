/*
 * Checks the bytes of the video route's packets without an encoder: hand-built parameter sets and
 * frames go in, and the result is compared with literal values. The payload of the sets is tested
 * first, for its layout and its limits on the count. The packets of whole frames are then
 * unwrapped by readOne and compared with that payload and with the encoder data, so the layout
 * itself needs spelling out only once.
 */
#include "pipeline/VideoRoutePackets.hpp"

#include <gtest/gtest.h>

#include "protocol/MonitorPacket.hpp"

namespace tarnwick {
namespace {

MonitorPacket readOne(const Bytes& framed) {
    // Parsing works on a copy, and the copy must end up empty, which shows that the framed length
    // covers the packet exactly. The fallback heartbeat lets a failed parse show up as a wrong
    // type instead of a dereferenced empty optional.
    Bytes buffer = framed;
    auto packet = nextMonitorPacket(buffer, true);
    EXPECT_TRUE(packet.has_value());
    EXPECT_TRUE(buffer.empty()) << "one packet, nothing after it";
    return packet.value_or(MonitorPacket{MonitorPacketType::heartbeat, {}});
}

TEST(VideoRoutePackets, ParamSetsPayloadLayout) {
    const std::vector<Bytes> sets = {Bytes(10, 0x67), Bytes(4, 0x68)};
    const auto payload = paramSetsPayload(VideoCodec::h264, sets);
    ASSERT_TRUE(payload);
    // Codec byte, count byte, then a 4-byte big-endian length before each set. The second length
    // therefore sits at 2 + 4 + 10 = 16 and its data at 20.
    ASSERT_EQ(payload->size(), 2u + 4 + 10 + 4 + 4);
    EXPECT_EQ((*payload)[0], 1);
    EXPECT_EQ((*payload)[1], 2);
    EXPECT_EQ(readBigEndianUInt32(*payload, 2), 10u);
    EXPECT_EQ((*payload)[6], 0x67);
    EXPECT_EQ(readBigEndianUInt32(*payload, 16), 4u);
    EXPECT_EQ((*payload)[20], 0x68);

    const auto hevc = paramSetsPayload(VideoCodec::hevc, std::vector<Bytes>{{0x40}, {0x42}, {0x44}});
    ASSERT_TRUE(hevc);
    EXPECT_EQ(*hevc, (Bytes{2, 3, 0, 0, 0, 1, 0x40, 0, 0, 0, 1, 0x42, 0, 0, 0, 1, 0x44}));
}

TEST(VideoRoutePackets, ParamSetsCountLimits) {
    struct Case {
        size_t count;
        bool packet;
    };
    // The count travels in one byte: 255 is the largest that fits, and 256 would wrap to 0. An
    // empty list gives no payload either.
    for (const Case c : {Case{0, false}, Case{1, true}, Case{255, true}, Case{256, false}}) {
        const std::vector<Bytes> sets(c.count, Bytes{0x67});
        const auto payload = paramSetsPayload(VideoCodec::h264, sets);
        EXPECT_EQ(payload.has_value(), c.packet) << c.count;
        if (payload) {
            EXPECT_EQ((*payload)[1], uint8_t(c.count));
        }
    }
}

TEST(VideoRoutePackets, KeyFrameSendsParameterSetsThenFrame) {
    EncodedVideoFrame key;
    key.codec = VideoCodec::hevc;
    key.keyFrame = true;
    key.data = {0, 0, 0, 2, 0x26, 1};
    key.parameterSets = {{0x40, 1}, {0x42, 1}, {0x44, 1}};
    const VideoFramePackets packets = makeVideoFramePackets(key);
    ASSERT_TRUE(packets.paramSets && packets.frame);
    const MonitorPacket sets = readOne(*packets.paramSets);
    EXPECT_EQ(sets.type, MonitorPacketType::paramSets);
    EXPECT_EQ(sets.payload, *paramSetsPayload(VideoCodec::hevc, key.parameterSets));
    const MonitorPacket frame = readOne(*packets.frame);
    EXPECT_EQ(frame.type, MonitorPacketType::frame);
    EXPECT_EQ(frame.payload, key.data) << "the frame payload is the encoder's data, nothing added";
}

TEST(VideoRoutePackets, WhatEachOutputSends) {
    struct Case {
        const char* name;
        bool keyFrame;
        std::vector<Bytes> sets;
        Bytes data;
        bool paramSets;
        bool frame;
    };
    // The two packets are decided separately. Sets need both a key frame and a non-empty list,
    // while the frame packet needs only data, so the last case sends sets alone.
    const Case cases[] = {
        {"delta frame", false, {}, {0, 0, 0, 1, 0x41}, false, true},
        {"delta frame never sends sets", false, {{0x67}, {0x68}}, {0, 0, 0, 1, 0x41}, false, true},
        {"key frame without sets still sends the frame", true, {}, {0, 0, 0, 1, 0x65}, false, true},
        {"no data, no frame packet", true, {{0x67}, {0x68}}, {}, true, false},
    };
    for (const Case& c : cases) {
        // The codec keeps its default, since only the presence of the packets is checked here.
        EncodedVideoFrame f;
        f.keyFrame = c.keyFrame;
        f.parameterSets = c.sets;
        f.data = c.data;
        const VideoFramePackets p = makeVideoFramePackets(f);
        EXPECT_EQ(p.paramSets.has_value(), c.paramSets) << c.name;
        EXPECT_EQ(p.frame.has_value(), c.frame) << c.name;
    }
}

}  // namespace
}  // namespace tarnwick
