// The receiver peer's reading of the Mac's small control messages, checked
// against the format's rules with well-formed and hostile payloads, so that
// the session tests that lean on it cannot pass on a lenient reader.
#include <gtest/gtest.h>

#include "tests/peer/PeerControlMessages.hpp"

using namespace tarnwick;
using namespace tarnwick::peer;

namespace {

// Only the sequence is required. A known member of the wrong type makes the decoder refuse the
// whole heartbeat instead of dropping that member.
TEST(PeerControlMessages, HeartbeatMembersAndTheirTypes) {
    auto beat = decodeHeartbeat(bytesOf(
        R"({"sequence":7,"userIdleSeconds":1.5,"displaysAsleep":false,"night":true,"wickStage":2,"treeGrowth":2.6,"sunrise":false,"clockOffset":{"ms":1}})"));
    ASSERT_TRUE(beat);
    EXPECT_EQ(beat->sequence, 7u);
    EXPECT_EQ(beat->userIdleSeconds, 1.5);
    EXPECT_EQ(beat->displaysAsleep, false);
    EXPECT_EQ(beat->wickStage, 2);
    EXPECT_EQ(beat->treeGrowth, 2.6);
    // The nested object is handed on as its JSON text, not taken apart.
    EXPECT_EQ(beat->clockOffset, R"({"ms":1})");
    auto bare = decodeHeartbeat(bytesOf(R"({"sequence":1})"));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->sunrise);

    // Apart from wrong member types, the last row holds input that is no JSON object: an array, an
    // empty payload, an object cut off before its brace, and bytes that are not valid UTF-8.
    const char* refused[] = {
        R"({})",                                  // no sequence
        R"({"sequence":-1})",                     // not unsigned
        R"({"sequence":1.5})",                    // not an integer
        R"({"sequence":"1"})",
        R"({"sequence":1,"sunrise":1})",          // a number for a Boolean
        R"({"sequence":1,"wickStage":2.5})",
        R"({"sequence":1,"clockOffset":"x"})",
        R"([1])", "", "{\"sequence\":1", "\xff\xfe",
    };
    for (const char* text : refused) EXPECT_FALSE(decodeHeartbeat(bytesOf(text))) << text;
}

TEST(PeerControlMessages, BrightnessToneAndVolume) {
    auto level = decodeBrightness(bytesOf(R"({"level":0.2,"hud":true,"hudDark":false})"));
    ASSERT_TRUE(level);
    EXPECT_EQ(level->level, 0.2);
    EXPECT_EQ(level->hud, true);
    // "null" is well-formed JSON but not an object, so it is refused like a missing level.
    for (const char* text : {R"({})", R"({"level":"0.2"})", R"({"level":0.2,"hud":"yes"})", "null"})
        EXPECT_FALSE(decodeBrightness(bytesOf(text))) << text;

    // One decoder reads three shapes: a preview with its strength, the tone switches, and a
    // request with a version. A preview flag without a strength is refused below.
    auto preview = decodeDisplayTweaks(bytesOf(R"({"nightShiftStrength":0.4,"nightShiftPreview":true})"));
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->preview);
    auto tone = decodeDisplayTweaks(bytesOf(R"({"nightShift":true,"trueTone":false,"halvaneWarmth":false})"));
    ASSERT_TRUE(tone);
    EXPECT_FALSE(tone->preview);
    EXPECT_EQ(tone->nightShift, true);
    // A member that was not sent stays empty; the reader does not fill in a default that a session
    // test could mistake for a sent value.
    EXPECT_FALSE(tone->nightShiftStrength);
    auto request = decodeDisplayTweaks(bytesOf(R"({"lightControlVersion":2,"autoBrightness":false})"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->lightControlVersion, 2);
    for (const char* text : {R"({"nightShiftPreview":true})", R"({"nightShift":"on"})",
                             R"({"lightControlVersion":2.5})", R"("text")"})
        EXPECT_FALSE(decodeDisplayTweaks(bytesOf(text))) << text;

    EXPECT_EQ(decodeVolume(bytesOf(R"({"level":1.0})")), 1.0);
    // A Boolean must not pass as the number 1.
    EXPECT_FALSE(decodeVolume(bytesOf(R"({"level":true})")));
}

TEST(PeerControlMessages, AudioVolumeIsFourBytesOfVersionOne) {
    // want holds muted and level in that order; nullopt means the payload must be refused.
    struct Row {
        Bytes payload;
        std::optional<std::pair<bool, uint16_t>> want;
    };
    // Byte 0 is the version, byte 1 the muted flag, and bytes 2 and 3 the level with the high byte
    // first: 0x80, 0x00 is 128 * 256 = 32768, where the other order would give 128. The 0xFFFF row
    // cannot tell the orders apart.
    const Row rows[] = {
        {{1, 1, 0x80, 0x00}, std::pair<bool, uint16_t>{true, 32768}},
        {{1, 0, 0xFF, 0xFF}, std::pair<bool, uint16_t>{false, 65535}},
        {{1, 2, 0, 0}, std::nullopt},        // muted is 0 or 1
        {{2, 0, 0, 0}, std::nullopt},        // another version
        {{1, 0, 0}, std::nullopt},           // short
        {{1, 0, 0, 0, 0}, std::nullopt},     // long
        {{}, std::nullopt},
    };
    for (const Row& row : rows) {
        auto decoded = decodeAudioVolume(row.payload);
        // ASSERT, not EXPECT: once both sides agree on having a value, row.want can be
        // dereferenced below.
        ASSERT_EQ(decoded.has_value(), row.want.has_value()) << toHex(row.payload);
        if (decoded) {
            EXPECT_EQ(decoded->muted, row.want->first);
            EXPECT_EQ(decoded->level, row.want->second);
        }
    }
    // Exactly one byte with the value 1 is a request; a second byte spoils it even when the first
    // is right.
    EXPECT_TRUE(isCameraRequest(Bytes{1}));
    EXPECT_FALSE(isCameraRequest(Bytes{0}));
    EXPECT_FALSE(isCameraRequest(Bytes{1, 1}));
}

// The peer heartbeats in the clear only to a Mac whose hello asked for no pairing.
TEST(PeerControlMessages, AHelloAsksForThePairingWithANumberFromOneOn) {
    // The answer is a plain bool, so a hello that cannot be read counts as not asking. The string
    // "2" is no number, and 0 is below the first value that asks.
    const std::pair<const char*, bool> cases[] = {
        {R"({"pairing":2,"pairingAES":1})", true}, {R"({"pairing":1})", true},
        {R"({"senderName":"Mac"})", false},        {R"({"pairing":0})", false},
        {R"({"pairing":"2"})", false},             {R"({"pairing":null})", false},
        {"[2]", false},                            {"", false},
    };
    for (const auto& [text, asks] : cases) EXPECT_EQ(helloAsksForPairing(bytesOf(text)), asks) << text;
}

}  // namespace
