// The iMac's camera packets before decoding: the split of Annex-B bytes into
// units, the payload versions the handler refuses, and the picture queue that
// keeps the newest few.
#include <gtest/gtest.h>

#include "relays/CameraDecoderError.hpp"
#include "relays/CameraFrameQueue.hpp"
#include "relays/CameraPacketHandler.hpp"
#include "relays/H264Units.hpp"

using namespace tarnwick;

namespace {

// Turns a thrown refusal into a value, so a table row can compare it; nullopt means the split
// succeeded. Other exception types pass through and fail the test.
std::optional<CameraDecoderErrorCode> splitError(const Bytes& picture) {
    try {
        splitNALUnits(picture);
    } catch (const CameraDecoderError& error) {
        return error.code();
    }
    return std::nullopt;
}

TEST(CameraNALSplit, UnitsAndTheirBounds) {
    struct Row {
        const char* name;
        Bytes picture;
        std::vector<Bytes> want;
    };
    // Zeros count as part of a unit only if a non-zero byte follows before the next start code: 65
    // 00 11 keeps its zero, while the zeros after AA and the last one after BB are dropped.
    const Row rows[] = {
        {"3-byte start code", {0, 0, 1, 0x67, 0xAA}, {{0x67, 0xAA}}},
        {"4-byte start code", {0, 0, 0, 1, 0x67, 0xAA}, {{0x67, 0xAA}}},
        {"leading zeros", {0, 0, 0, 0, 0, 1, 0x67}, {{0x67}}},
        {"trailing zeros cut", {0, 0, 1, 0x67, 0xAA, 0, 0, 0, 0, 1, 0x68, 0xBB, 0}, {{0x67, 0xAA}, {0x68, 0xBB}}},
        {"zero inside a unit kept", {0, 0, 1, 0x65, 0, 0x11, 0, 0, 1, 0x41}, {{0x65, 0, 0x11}, {0x41}}},
    };
    for (const Row& row : rows) {
        std::vector<Bytes> got;
        for (ByteView unit : splitNALUnits(row.picture)) got.emplace_back(unit.begin(), unit.end());
        EXPECT_EQ(got, row.want) << row.name;
    }
}

TEST(CameraNALSplit, MalformedBytesAreRefused) {
    // The low five bits of a unit's first byte are its type: 0x18 gives 24. 0xE7 is 0x67 with the
    // top bit set, so that row differs from an accepted header in the forbidden bit alone.
    const std::pair<const char*, Bytes> rows[] = {
        {"no start code", {0x67, 0x42, 0x00}},
        {"too short", {0, 0}},
        {"a byte before the first start code", {7, 0, 0, 1, 0x67}},
        {"empty unit", {0, 0, 1, 0, 0, 0, 1, 0x67}},
        {"type 0", {0, 0, 1, 0x00, 0x11}},
        {"type 24", {0, 0, 1, 0x18, 0x11}},
        {"forbidden bit", {0, 0, 1, 0xE7, 0x11}},
    };
    for (const auto& [name, picture] : rows)
        EXPECT_EQ(splitError(picture), CameraDecoderErrorCode::invalidPayload) << name;
}

TEST(CameraPacketHandler, RefusesOtherKindsAndUnknownVersions) {
    CameraPacketHandler handler(3);
    // Another packet kind answers false without throwing, even with an empty payload; an empty
    // cameraFrame payload throws.
    EXPECT_FALSE(handler.handle(MonitorPacketType::cameraState, Bytes{}));
    // The first byte is the version. The version 2 row has 9 bytes, one short, and is reported as
    // an unsupported version, not as an invalid payload.
    const std::pair<Bytes, CameraDecoderErrorCode> rows[] = {
        {{}, CameraDecoderErrorCode::invalidPayload},
        {{3, 0, 0, 1, 0x65}, CameraDecoderErrorCode::unsupportedVersion},
        {{2, 0, 0, 0, 0, 0, 0, 0, 1}, CameraDecoderErrorCode::unsupportedVersion},  // version 2 needs 10 bytes
        {{1, 0x65, 0x88}, CameraDecoderErrorCode::invalidPayload},                  // no start code
        {{1, 0, 0, 1, 0x65, 0x88}, CameraDecoderErrorCode::invalidPayload},         // a slice before any parameter set
    };
    for (const auto& [payload, code] : rows) {
        try {
            handler.handle(MonitorPacketType::cameraFrame, payload);
            // Reached only when handle() returns normally; without it an accepted payload would
            // pass unnoticed.
            ADD_FAILURE() << "accepted " << payload.size() << " bytes";
        } catch (const CameraDecoderError& error) {
            EXPECT_EQ(error.code(), code) << payload.size() << " bytes";
        }
    }
    EXPECT_EQ(handler.frames.enqueued(), 0);
}

TEST(CameraPacketHandler, QueuesWhatItsDecodeClosureGives) {
    int calls = 0;
    // Stands in for decoding: the 2-byte payload gives no picture and the 3-byte one gives a
    // picture. Both calls to handle() still return true, so true doesn't mean that a picture was
    // queued.
    CameraPacketHandler handler(3, [&calls](ByteView payload) -> std::optional<CameraPicturePtr> {
        calls += 1;
        if (payload.size() < 3) return std::nullopt;
        return std::make_shared<const CameraPicture>();
    });
    EXPECT_TRUE(handler.handle(MonitorPacketType::cameraFrame, Bytes{1, 9}));
    EXPECT_TRUE(handler.handle(MonitorPacketType::cameraFrame, Bytes{1, 9, 9}));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(handler.frames.enqueued(), 1);
    handler.reset();
    EXPECT_EQ(handler.frames.count(), 0u);
    // The enqueued count is a running total: reset() empties the queue but leaves it at 1.
    EXPECT_EQ(handler.frames.enqueued(), 1);
}

TEST(CameraFrameQueue, KeepsTheNewestCapacityPictures) {
    CameraFrameQueue queue(3);
    std::vector<CameraPicturePtr> pictures;
    for (int i = 0; i < 4; ++i) {
        auto picture = std::make_shared<CameraPicture>();
        picture->width = i;
        pictures.push_back(picture);
        queue.push(picture);
    }
    // Four pushes into three places drop picture 0, yet the total counts it; pictures 1, 2 and 3
    // then come out oldest first.
    EXPECT_EQ(queue.enqueued(), 4);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(queue.takeOldest(), pictures[std::size_t(i)]);
    EXPECT_EQ(queue.takeOldest(), std::nullopt);
    // A requested capacity of 0 is raised to 1.
    EXPECT_EQ(CameraFrameQueue(0).capacity(), 1);
}

}  // namespace
