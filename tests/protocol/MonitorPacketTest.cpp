/*
 * Pins the packet framing: a 4-byte big-endian length, a one-byte type code and the payload, where
 * the length counts the code but not itself. nextMonitorPacket takes packets off the front of the
 * caller's buffer, and MonitorPacketReader does the same over appended pieces with an adjustable
 * limit. Both return nothing while bytes are missing, and a bad length throws without consuming
 * anything. An unknown code is consumed either way: strict reading then throws, and lenient
 * reading goes on to the next packet.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "protocol/MonitorPacket.hpp"
#include "protocol/MonitorProtocolError.hpp"
#include "protocol/NoiseError.hpp"
#include "tests/support/ThreadCpuTime.hpp"

using namespace tarnwick;

namespace {

// Writes just the five framing bytes, so a test can announce a length of 64 MiB without allocating
// it. The length includes the code byte: 3 announces two payload bytes.
Bytes header(uint32_t length, uint8_t code) {
    Bytes out;
    appendBigEndianUInt32(out, length);
    out.push_back(code);
    return out;
}

// Runs one read that must fail and returns the length carried by the error. If nothing is thrown
// it returns 0, which one caller's table also expects, so it is the recorded failure and not the
// value that reveals the missing error. The buffer is taken by reference so that the caller can
// check it afterwards.
uint32_t thrownLength(Bytes& buffer, bool strict = false) {
    try {
        nextMonitorPacket(buffer, strict);
    } catch (const MonitorProtocolError& e) {
        EXPECT_EQ(e.code(), MonitorProtocolErrorCode::invalidPacketLength);
        EXPECT_EQ(std::string(e.what()), "invalid packet length " + std::to_string(e.length()));
        return e.length();
    }
    ADD_FAILURE() << "no MonitorProtocolError";
    return 0;
}

}  // namespace

TEST(MonitorPacketTest, EveryKindFramesAndReadsBackUnchanged) {
    const auto& all = allMonitorPacketTypes();
    // Adding a packet type means changing this count, the one for distinct codes below and the one
    // in the code table test.
    ASSERT_EQ(all.size(), 47u);
    std::set<uint8_t> codes;
    Bytes stream;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // The index must equal the position in the list, which the reader test further down relies
        // on to vary its payload sizes.
        EXPECT_EQ(monitorPacketTypeIndex(all[i]), i);
        codes.insert(monitorPacketCode(all[i]));
        EXPECT_EQ(monitorPacketTypeFromCode(monitorPacketCode(all[i])), all[i]);
        EXPECT_EQ(monitorPacketTypeFromString(toString(all[i])), all[i]);
        // Sizes run from 0 to 138 bytes (46 * 3), so the first type is also tried with an empty
        // payload.
        Bytes payload(i * 3, static_cast<uint8_t>(i));
        stream = makeMonitorPacket(all[i], payload);
        auto packet = nextMonitorPacket(stream, true);
        ASSERT_TRUE(packet);
        EXPECT_EQ(*packet, (MonitorPacket{all[i], payload}));
        EXPECT_TRUE(stream.empty());
    }
    // The set drops duplicates, so a full count proves that no two types share a code.
    EXPECT_EQ(codes.size(), 47u);
    EXPECT_EQ(all.front(), MonitorPacketType::receiverCondition);
    EXPECT_EQ(all.back(), MonitorPacketType::cameraState);
    EXPECT_EQ(monitorPacketTypeIndex(MonitorPacketType::pairHandshake), 32u);
}

TEST(MonitorPacketTest, CodeTableLeavesGapsUnassigned) {
    int assigned = 0;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int code = 0; code < 256; ++code) {
        if (monitorPacketTypeFromCode(static_cast<uint8_t>(code))) ++assigned;
    }
    EXPECT_EQ(assigned, 47);
    for (uint8_t code : {0x00, 0x0F, 0x14, 0x1F, 0x29, 0x2F, 0x3F, 0x48, 0x4F, 0x52, 0x55, 0x59, 0xFF}) {
        EXPECT_FALSE(monitorPacketTypeFromCode(code)) << int(code);
    }
    // The first type in the list has code 0x49 although diagnosticsLog has 0x45, so list order is
    // not code order and neither can be worked out from the other.
    EXPECT_EQ(monitorPacketTypeFromCode(0x49), MonitorPacketType::receiverCondition);
    EXPECT_FALSE(monitorPacketTypeFromString("nope"));
}

TEST(MonitorPacketTest, EmptyPayloadIsFiveBytes) {
    Bytes framed = makeMonitorPacket(MonitorPacketType::diagnosticsLog, {});
    EXPECT_EQ(framed, (Bytes{0, 0, 0, 1, 0x45}));
    auto packet = nextMonitorPacket(framed, false);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->type, MonitorPacketType::diagnosticsLog);
    EXPECT_TRUE(packet->payload.empty());
}

TEST(MonitorPacketTest, LengthLimitsAreCheckedFromTheHeaderAlone) {
    struct Case {
        uint32_t length;
        uint8_t code;
        bool accepted;
    };
    // A length of 0 cannot even cover the code byte and is refused, with a known code or not. The
    // general maximum of 67,108,864 is itself allowed. Codes 0x50 and 0x51 have tighter limits of
    // 65,554 and 65,536, while 0x24 accepts 65,537.
    const Case cases[] = {
        {0, 0x10, false},
        {0, 0x99, false},
        {67'108'864, 0x21, true},
        {67'108'865, 0x21, false},
        {65'554, 0x50, true},
        {65'555, 0x50, false},
        {65'536, 0x51, true},
        {65'537, 0x51, false},
        {65'537, 0x24, true},
        {1'000'000, 0x40, true},
    };
    for (const auto& c : cases) {
        Bytes buffer = header(c.length, c.code);
        const Bytes before = buffer;
        if (c.accepted) {
            // Accepted here means no exception and no packet: the length is fine, but the payload
            // has not arrived.
            EXPECT_FALSE(nextMonitorPacket(buffer, true)) << c.length;
        } else {
            EXPECT_EQ(thrownLength(buffer), c.length);
        }
        EXPECT_EQ(buffer, before) << "buffer must be unchanged";
    }
    // These four bytes already spell a length of 0, yet the read waits for the fifth byte before
    // it judges the header.
    Bytes four{0, 0, 0, 0};
    EXPECT_FALSE(nextMonitorPacket(four, true));
    EXPECT_EQ(four.size(), 4u);
}

TEST(MonitorPacketTest, PartialPacketWaitsForTheRest) {
    Bytes first = makeMonitorPacket(MonitorPacketType::heartbeat, bytesOf("one"));
    Bytes second = makeMonitorPacket(MonitorPacketType::teardown, bytesOf("second packet"));
    Bytes buffer = first;
    // Seven bytes are the second packet's whole header and two of its 13 payload bytes. The next
    // read knows the length but must leave all seven in place.
    buffer.insert(buffer.end(), second.begin(), second.begin() + 7);
    auto a = nextMonitorPacket(buffer, true);
    ASSERT_TRUE(a);
    EXPECT_EQ(stringOf(a->payload), "one");
    EXPECT_FALSE(nextMonitorPacket(buffer, true));
    EXPECT_EQ(buffer.size(), 7u);
    buffer.insert(buffer.end(), second.begin() + 7, second.end());
    auto b = nextMonitorPacket(buffer, true);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->type, MonitorPacketType::teardown);
    EXPECT_EQ(stringOf(b->payload), "second packet");
    EXPECT_TRUE(buffer.empty());
}

TEST(MonitorPacketTest, UnknownCodeStrictThrowsLenientSkips) {
    // Length 3 is the code plus the two bytes pushed below.
    Bytes unknown = header(3, 0x48);
    unknown.push_back(1);
    unknown.push_back(2);
    Bytes known = makeMonitorPacket(MonitorPacketType::volume, bytesOf("v"));
    Bytes both = unknown;
    both.insert(both.end(), known.begin(), known.end());

    Bytes lenient = both;
    // A single lenient call steps over the unknown packet and returns the one behind it.
    auto packet = nextMonitorPacket(lenient, false);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->type, MonitorPacketType::volume);
    EXPECT_TRUE(lenient.empty());

    Bytes strict = both;
    try {
        nextMonitorPacket(strict, true);
        ADD_FAILURE() << "strict reading accepted an unknown code";
    } catch (const NoiseError& e) {
        EXPECT_EQ(e.code(), NoiseErrorCode::protocolViolation);
    }
    // The unknown packet is already gone when the exception arrives, so a caller that catches it
    // can go on reading.
    EXPECT_EQ(strict, known);

    Bytes onlyUnknown = unknown;
    // No packet does not mean an untouched buffer: the skipped bytes have been removed.
    EXPECT_FALSE(nextMonitorPacket(onlyUnknown, false));
    EXPECT_TRUE(onlyUnknown.empty());
}

TEST(MonitorPacketTest, BigEndianHelpers) {
    Bytes data;
    appendBigEndianUInt32(data, 0x01020304u);
    appendBigEndianUInt64(data, 0x1122334455667788ull);
    EXPECT_EQ(toHex(data), "010203041122334455667788");
    EXPECT_EQ(readBigEndianUInt32(data, 0), 0x01020304u);
    EXPECT_EQ(readBigEndianUInt64(data, 4), 0x1122334455667788ull);
    // Offset 8 falls in the middle of the 64-bit value and yields its lower half, so offsets need
    // not follow the fields.
    EXPECT_EQ(readBigEndianUInt32(data, 8), 0x55667788u);
}

TEST(MonitorPacketTest, OpenPanePacket) {
    // The first argument is a gate that must be at least 1. The payload byte is one more than the
    // second argument, so 0 is sent as 1 and 1 as 2.
    EXPECT_FALSE(makeOpenPanePacket(std::nullopt, 1));
    EXPECT_FALSE(makeOpenPanePacket(0, 1));
    EXPECT_FALSE(makeOpenPanePacket(-3, 1));
    EXPECT_EQ(makeOpenPanePacket(1, 1), (Bytes{0, 0, 0, 2, 0x3A, 2}));
    EXPECT_EQ(makeOpenPanePacket(4, 0), (Bytes{0, 0, 0, 2, 0x3A, 1}));
}

TEST(MonitorPacketTest, CameraFramePayload) {
    EXPECT_FALSE(decodeCameraFramePayload({}));
    EXPECT_FALSE(decodeCameraFramePayload(Bytes{3, 1, 2}));
    // The first byte selects the layout. In version 1 everything after it is data, which may be
    // empty.
    EXPECT_EQ(decodeCameraFramePayload(Bytes{1}), CameraFramePayload(CameraFramePayloadVersion1{}));
    EXPECT_EQ(decodeCameraFramePayload(Bytes{1, 9, 8}), CameraFramePayload(CameraFramePayloadVersion1{{9, 8}}));
    // Version 2 puts a big-endian 64-bit number before the data, here 1 * 256 + 2 = 0x102. These
    // nine bytes leave no data after it and are refused; one more byte makes the payload valid.
    Bytes nine{2, 0, 0, 0, 0, 0, 0, 1, 2};
    EXPECT_FALSE(decodeCameraFramePayload(nine));
    nine.push_back(0xAB);
    EXPECT_EQ(decodeCameraFramePayload(nine), CameraFramePayload(CameraFramePayloadVersion2{0x102, {0xAB}}));
}

TEST(MonitorPacketReaderTest, ReadsLikeTheFunctionAcrossArbitraryCuts) {
    // A stream of every kind, an unknown code between, cut into uneven pieces.
    Bytes stream;
    std::vector<MonitorPacket> expected;
    for (const auto type : allMonitorPacketTypes()) {
        // Sizes cycle from 0 to 6 so that the cuts below fall at changing places within the
        // packets.
        Bytes payload(monitorPacketTypeIndex(type) % 7, 0x5A);
        Bytes framed = makeMonitorPacket(type, payload);
        stream.insert(stream.end(), framed.begin(), framed.end());
        expected.push_back(MonitorPacket{type, payload});
        const Bytes unknown = header(2, 0x48);
        stream.insert(stream.end(), unknown.begin(), unknown.end());
        stream.push_back(0);
    }
    // One-byte pieces split every header, while 100,000 bytes is more than the whole stream and
    // delivers it at once. The packets read must not depend on the cutting.
    for (std::size_t piece : {1u, 3u, 5u, 64u, 100'000u}) {
        MonitorPacketReader reader(/*strict=*/false);
        std::vector<MonitorPacket> got;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            reader.append(ByteView(stream).subspan(at, std::min(piece, stream.size() - at)));
            while (auto p = reader.next()) got.push_back(std::move(*p));
        }
        EXPECT_EQ(got, expected) << "pieces of " << piece;
        EXPECT_EQ(reader.bufferedBytes(), 0u);
    }
    // Strict: the unknown packet is consumed, then the error; the next packet follows.
    MonitorPacketReader strict(/*strict=*/true);
    strict.append(stream);
    EXPECT_EQ(strict.next(), expected[0]);
    EXPECT_THROW(strict.next(), NoiseError);
    EXPECT_EQ(strict.next(), expected[1]);
}

TEST(MonitorPacketReaderTest, LengthLimitFollowsTheOwnersPhase) {
    struct Case {
        uint32_t limit;
        uint32_t length;
        uint8_t code;
        bool accepted;
    };
    // Two limits apply and the lower one wins: the owner's and the one belonging to the code. Even
    // UINT32_MAX from the owner does not lift the overall maximum.
    const Case cases[] = {
        {kPreSessionPacketMaxLength, 1'048'577, 0x11, false},  // a 1 MiB display profile before the session
        {kPreSessionPacketMaxLength, kPreSessionPacketMaxLength, 0x11, true},
        {kPreSessionPacketMaxLength, kPreSessionPacketMaxLength + 1, 0x30, false},
        {kPreSessionPacketMaxLength, 65'554, 0x50, true},
        {kMonitorPacketMaxLength, 60 * 1'048'576 + 1, 0x21, true},
        {kMonitorPacketMaxLength, 65'537, 0x51, false},
        {UINT32_MAX, 67'108'865, 0x21, false},  // never above the overall limit
    };
    for (const auto& c : cases) {
        MonitorPacketReader reader(true, c.limit);
        reader.append(header(c.length, c.code));
        if (c.accepted) {
            EXPECT_FALSE(reader.next()) << c.length;
        } else {
            EXPECT_THROW(reader.next(), MonitorProtocolError) << c.length;
        }
        // Accepted headers also stay buffered, because their payload is still missing.
        EXPECT_EQ(reader.bufferedBytes(), 5u) << "a bad length consumes nothing";
    }
    // The refused header remains at the front, so reading again under the same limit would meet it
    // again. Once the limit is raised, the same five bytes pass and the reader merely waits for
    // the payload.
    MonitorPacketReader raised(true, kPreSessionPacketMaxLength);
    raised.append(header(1'048'577, 0x21));
    EXPECT_THROW(raised.next(), MonitorProtocolError);
    raised.setMaxLength(kMonitorPacketMaxLength);
    EXPECT_FALSE(raised.next());
}

TEST(MonitorPacketReaderTest, ManyTinyPacketsReadInLinearTime) {
    // 4 MiB of 5-byte packets, arriving in socket-sized pieces. Taking each
    // packet off the front of the buffer made this quadratic (minutes).
    const Bytes one = makeMonitorPacket(MonitorPacketType::heartbeat, {});
    // 4,194,304 / 5 gives 838,860 packets.
    const std::size_t count = 4 * 1'048'576 / one.size();
    Bytes stream;
    stream.reserve(count * one.size());
    for (std::size_t i = 0; i < count; ++i) stream.insert(stream.end(), one.begin(), one.end());

    // CPU time of this thread is measured, so other load on the machine counts far less than it
    // would with wall time.
    const double start = tarnwick::testing::threadCpuSeconds();
    MonitorPacketReader reader(true);
    std::size_t read = 0;
    // The piece size is not a multiple of 5, so packets straddle the boundaries and the reader has
    // to carry a remainder over.
    constexpr std::size_t kPiece = 262'144;
    for (std::size_t at = 0; at < stream.size(); at += kPiece) {
        reader.append(ByteView(stream).subspan(at, std::min(kPiece, stream.size() - at)));
        while (reader.next()) ++read;
    }
    const double cpuSeconds = tarnwick::testing::threadCpuSeconds() - start;
    // The count guards the timing: a reader that lost packets could otherwise pass by being fast.
    EXPECT_EQ(read, count);
    EXPECT_EQ(reader.bufferedBytes(), 0u);
    // About a second of CPU under the sanitizers (a few tens of milliseconds
    // optimised); the quadratic reader took several times the limit.
    EXPECT_LT(cpuSeconds, 3.0);
}
