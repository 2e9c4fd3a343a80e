// The camera decoder against clips that ffmpeg makes at test time: every
// picture sent as a cameraFrame payload (both versions) comes out as the same
// NV12 bytes ffmpeg's own decode gives; another picture size is refused.
#include <gtest/gtest.h>

#include "relays/CameraDecoderError.hpp"
#include "relays/CameraPacketHandler.hpp"
#include "relays/H264Units.hpp"
#include "tests/relays/CameraClip.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

class CameraDecoderClip : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test's body from running, so without ffmpeg these tests count
        // as skipped, not failed.
        if (!hasProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    }
    TempDir folder;
};

TEST_F(CameraDecoderClip, EveryPictureMatchesFFmpegsOwnDecode) {
    const auto clip = folder / "cam.h264";
    const auto reference = folder / "cam.nv12";
    ASSERT_TRUE(makeCameraClip(clip, "1280x720", 8));
    ASSERT_TRUE(decodeToNV12(clip, reference));
    const Bytes expected = readFileBytes(reference);
    // An NV12 picture takes 1.5 bytes a pixel: 1280 x 720 gives 1,382,400. The size check below
    // makes sure the slices cut from `expected` stay within it.
    const std::size_t pictureBytes = CameraPicture::byteCount(1280, 720);
    const auto units = cameraAccessUnits(readFileBytes(clip));
    ASSERT_EQ(units.size(), 8u);
    ASSERT_EQ(expected.size(), 8 * pictureBytes);

    CameraPacketHandler handler(3);
    for (std::size_t i = 0; i < units.size(); ++i) {
        // Even pictures go as version 1 and odd ones as version 2 through one decoder, so the
        // versions may be mixed in a stream. Each picture is taken out before the next goes in,
        // which also shows that none is held back.
        ASSERT_TRUE(handler.handle(MonitorPacketType::cameraFrame, cameraFramePayload(units[i], i % 2 ? 2 : 1)));
        auto picture = handler.frames.takeOldest();
        ASSERT_TRUE(picture) << "picture " << i;
        ASSERT_TRUE((*picture)->hasCameraShape());
        const Bytes want(expected.begin() + std::ptrdiff_t(i * pictureBytes),
                         expected.begin() + std::ptrdiff_t((i + 1) * pictureBytes));
        EXPECT_TRUE((*picture)->planes == want) << "picture " << i << " differs from ffmpeg's";
    }
    EXPECT_EQ(handler.decoder.frameNumber(), 8);
}

TEST_F(CameraDecoderClip, ParameterSetsAloneGiveNoPictureAndAResetForgetsThem) {
    const auto clip = folder / "cam.h264";
    ASSERT_TRUE(makeCameraClip(clip, "1280x720", 1));
    const Bytes bytes = readFileBytes(clip);
    Bytes parameterSets;
    Bytes rest;
    for (ByteView unit : splitNALUnits(bytes)) {
        // Types 7 and 8 are the sequence and picture parameter sets; the delimiter and the
        // picture's slices go to `rest`.
        Bytes& into = (nalUnitType(unit) == 7 || nalUnitType(unit) == 8) ? parameterSets : rest;
        into.insert(into.end(), {0, 0, 0, 1});
        into.insert(into.end(), unit.begin(), unit.end());
    }
    CameraDecoder decoder;
    // No picture is not an error here: the sets are kept, which is why `rest` decodes on the next
    // line without them.
    EXPECT_EQ(decoder.decode(cameraFramePayload(parameterSets, 1)), std::nullopt);
    EXPECT_TRUE(decoder.decode(cameraFramePayload(rest, 1)).has_value());
    decoder.invalidate();
    EXPECT_EQ(decoder.frameNumber(), 0);
    try {
        // The same payload that decoded above now throws, so the difference is what invalidate()
        // dropped.
        decoder.decode(cameraFramePayload(rest, 1));
        ADD_FAILURE() << "decoded without parameter sets";
    } catch (const CameraDecoderError& error) {
        EXPECT_EQ(error.code(), CameraDecoderErrorCode::invalidPayload);
    }
}

TEST_F(CameraDecoderClip, AnotherPictureSizeIsUnexpected) {
    const auto clip = folder / "small.h264";
    ASSERT_TRUE(makeCameraClip(clip, "640x480", 1));
    const auto units = cameraAccessUnits(readFileBytes(clip));
    ASSERT_FALSE(units.empty());
    CameraPacketHandler handler(3);
    try {
        handler.handle(MonitorPacketType::cameraFrame, cameraFramePayload(units[0], 1));
        ADD_FAILURE() << "a 640 x 480 stream decoded";
    } catch (const CameraDecoderError& error) {
        EXPECT_EQ(error.code(), CameraDecoderErrorCode::unexpectedFormat);
    }
    // The error leaves handle() before a picture reaches the queue.
    EXPECT_EQ(handler.frames.enqueued(), 0);
}

}  // namespace
