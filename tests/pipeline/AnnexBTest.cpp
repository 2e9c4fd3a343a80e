/*
 * Feeds hand-written byte streams to the Annex B helpers and compares the results byte for byte.
 * The first test covers cutting a stream into units, the second telling parameter sets from other
 * units by the header byte. The last joins both: one access unit is split into bare parameter sets
 * and length-prefixed remaining units.
 */
#include "pipeline/AnnexB.hpp"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// Copies each unit out of its view into owned bytes, so that gtest can compare and print whole
// vectors.
std::vector<Bytes> units(const Bytes& stream) {
    std::vector<Bytes> out;
    for (ByteView u : annexBUnits(stream)) out.emplace_back(u.begin(), u.end());
    return out;
}

TEST(AnnexB, CutsUnitsAtBothStartCodeLengths) {
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<Bytes> expected;
    };
    // Zeros before a start code belong to no unit. In the mixed case five zeros follow the 5: the
    // last two open the start code 0, 0, 1 and the other three are dropped, as is the zero after
    // the 7.
    const std::vector<Case> cases = {
        {"four-byte start codes", {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x68, 3}, {{0x67, 1, 2}, {0x68, 3}}},
        {"three-byte start codes", {0, 0, 1, 0x65, 9, 0, 0, 1, 0x41, 8}, {{0x65, 9}, {0x41, 8}}},
        {"mixed, with trailing zero padding", {0, 0, 1, 0x06, 5, 0, 0, 0, 0, 0, 1, 0x65, 7, 0},
         {{0x06, 5}, {0x65, 7}}},
        {"bytes before the first start code are skipped", {9, 9, 0, 0, 1, 0x65, 1}, {{0x65, 1}}},
        {"empty units are skipped", {0, 0, 1, 0, 0, 1, 0x65, 2}, {{0x65, 2}}},
        {"no start code at all", {0x65, 1, 2, 3}, {}},
        {"empty stream", {}, {}},
        {"an emulation-prevented payload stays whole", {0, 0, 1, 0x65, 0, 0, 3, 1, 4}, {{0x65, 0, 0, 3, 1, 4}}},
    };
    for (const Case& c : cases) EXPECT_EQ(units(c.stream), c.expected) << c.name;
}

TEST(AnnexB, ParameterSetsByCodec) {
    struct Case {
        VideoCodec codec;
        uint8_t header;
        bool parameterSet;
    };
    // H.264 keeps the unit type in the low five bits (0x67 & 0x1F = 7), HEVC in the six bits above
    // the lowest, hence the shifts by one. The same byte 0x67 therefore has to give different
    // answers for the two codecs.
    const Case cases[] = {
        {VideoCodec::h264, 0x67, true},         // SPS
        {VideoCodec::h264, 0x68, true},         // PPS
        {VideoCodec::h264, 0x65, false},        // IDR slice
        {VideoCodec::h264, 0x06, false},        // SEI
        {VideoCodec::hevc, 32 << 1, true},      // VPS
        {VideoCodec::hevc, 33 << 1, true},      // SPS
        {VideoCodec::hevc, 34 << 1, true},      // PPS
        {VideoCodec::hevc, 19 << 1, false},     // IDR_W_RADL
        {VideoCodec::hevc, 0x67, false},        // an H.264 SPS header is an HEVC slice type
    };
    for (const Case& c : cases) {
        const uint8_t unit[] = {c.header, 1};
        EXPECT_EQ(isParameterSetUnit(c.codec, unit), c.parameterSet) << int(c.header);
    }
    // An empty unit has no header byte to read, so the answer must be false without touching the
    // data.
    EXPECT_FALSE(isParameterSetUnit(VideoCodec::h264, ByteView{}));
}

TEST(AnnexB, SplitsParameterSetsFromLengthPrefixedUnits) {
    const Bytes stream = {0, 0, 0, 1, 0x67, 0xAA, 0, 0, 0, 1, 0x68, 0xBB, 0, 0, 1, 0x06, 0xCC, 0, 0, 1, 0x65, 1, 2, 3};
    const LengthPrefixedAccessUnit unit = splitAccessUnit(VideoCodec::h264, stream);
    EXPECT_EQ(unit.parameterSets, (std::vector<Bytes>{{0x67, 0xAA}, {0x68, 0xBB}}));
    // A four-byte big-endian length replaces each start code, whether that had three bytes or
    // four: 2 for 0x06, 0xCC and 4 for 0x65, 1, 2, 3. The parameter sets carry neither start code
    // nor length.
    EXPECT_EQ(unit.data, (Bytes{0, 0, 0, 2, 0x06, 0xCC, 0, 0, 0, 4, 0x65, 1, 2, 3}));

    // Shifted right by one, the headers 0x40, 0x42 and 0x44 give types 32, 33 and 34, the
    // parameter sets; 0x26 gives 19, a slice, which stays in the data.
    const Bytes hevc = {0, 0, 0, 1, 0x40, 1, 0, 0, 1, 0x42, 1, 0, 0, 1, 0x44, 1, 0, 0, 1, 0x26, 1, 9};
    const LengthPrefixedAccessUnit h = splitAccessUnit(VideoCodec::hevc, hevc);
    EXPECT_EQ(h.parameterSets, (std::vector<Bytes>{{0x40, 1}, {0x42, 1}, {0x44, 1}}));
    EXPECT_EQ(h.data, (Bytes{0, 0, 0, 3, 0x26, 1, 9}));
}

}  // namespace
}  // namespace tarnwick
