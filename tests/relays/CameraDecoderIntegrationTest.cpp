// The camera decoder against clips that ffmpeg makes at test time: every
// picture sent as a cameraFrame payload (both versions) comes out as the same
// NV12 bytes ffmpeg's own decode gives; another picture size is refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "relays/CameraDecoderError.hpp"
#include "relays/CameraPacketHandler.hpp"
#include "relays/H264Units.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;

namespace {

Bytes readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    Bytes bytes(std::filesystem::file_size(file));
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

// An H.264 clip of `frames` pictures with an access unit delimiter before each.
bool makeClip(const std::filesystem::path& out, const std::string& size, int frames) {
    const std::string command = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" + size +
                                ":rate=30 -frames:v " + std::to_string(frames) +
                                " -pix_fmt yuv420p -c:v libx264 -bf 0 -g 5 -x264-params aud=1 -f h264 '" +
                                out.string() + "'";
    return std::system(command.c_str()) == 0;
}

bool decodeWithFFmpeg(const std::filesystem::path& clip, const std::filesystem::path& out) {
    const std::string command = "ffmpeg -hide_banner -loglevel error -y -i '" + clip.string() +
                                "' -pix_fmt nv12 -f rawvideo '" + out.string() + "'";
    return std::system(command.c_str()) == 0;
}

// The clip's access units (each begins at a delimiter), units in Annex-B form.
std::vector<Bytes> accessUnits(const Bytes& clip) {
    std::vector<Bytes> units;
    for (ByteView unit : splitNALUnits(clip)) {
        if (nalUnitType(unit) == 9 || units.empty()) units.emplace_back();
        units.back().insert(units.back().end(), {0, 0, 0, 1});
        units.back().insert(units.back().end(), unit.begin(), unit.end());
    }
    return units;
}

Bytes payload(const Bytes& picture, int version) {
    Bytes out{uint8_t(version)};
    if (version == 2) out.insert(out.end(), {0, 0, 0, 0, 0, 0, 0x12, 0x34});
    out.insert(out.end(), picture.begin(), picture.end());
    return out;
}

class CameraDecoderClip : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tarnwick::testing::hasProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    }
    tarnwick::testing::TempDir folder;
};

TEST_F(CameraDecoderClip, EveryPictureMatchesFFmpegsOwnDecode) {
    const auto clip = folder / "cam.h264";
    const auto reference = folder / "cam.nv12";
    ASSERT_TRUE(makeClip(clip, "1280x720", 8));
    ASSERT_TRUE(decodeWithFFmpeg(clip, reference));
    const Bytes expected = readBytes(reference);
    const std::size_t pictureBytes = CameraPicture::byteCount(1280, 720);
    const auto units = accessUnits(readBytes(clip));
    ASSERT_EQ(units.size(), 8u);
    ASSERT_EQ(expected.size(), 8 * pictureBytes);

    CameraPacketHandler handler(3);
    for (std::size_t i = 0; i < units.size(); ++i) {
        ASSERT_TRUE(handler.handle(MonitorPacketType::cameraFrame, payload(units[i], i % 2 ? 2 : 1)));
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
    ASSERT_TRUE(makeClip(clip, "1280x720", 1));
    const Bytes bytes = readBytes(clip);
    Bytes parameterSets;
    Bytes rest;
    for (ByteView unit : splitNALUnits(bytes)) {
        Bytes& into = (nalUnitType(unit) == 7 || nalUnitType(unit) == 8) ? parameterSets : rest;
        into.insert(into.end(), {0, 0, 0, 1});
        into.insert(into.end(), unit.begin(), unit.end());
    }
    CameraDecoder decoder;
    EXPECT_EQ(decoder.decode(payload(parameterSets, 1)), std::nullopt);
    EXPECT_TRUE(decoder.decode(payload(rest, 1)).has_value());
    decoder.invalidate();
    EXPECT_EQ(decoder.frameNumber(), 0);
    try {
        decoder.decode(payload(rest, 1));
        ADD_FAILURE() << "decoded without parameter sets";
    } catch (const CameraDecoderError& error) {
        EXPECT_EQ(error.code(), CameraDecoderErrorCode::invalidPayload);
    }
}

TEST_F(CameraDecoderClip, AnotherPictureSizeIsUnexpected) {
    const auto clip = folder / "small.h264";
    ASSERT_TRUE(makeClip(clip, "640x480", 1));
    const auto units = accessUnits(readBytes(clip));
    ASSERT_FALSE(units.empty());
    CameraPacketHandler handler(3);
    try {
        handler.handle(MonitorPacketType::cameraFrame, payload(units[0], 1));
        ADD_FAILURE() << "a 640 x 480 stream decoded";
    } catch (const CameraDecoderError& error) {
        EXPECT_EQ(error.code(), CameraDecoderErrorCode::unexpectedFormat);
    }
    EXPECT_EQ(handler.frames.enqueued(), 0);
}

}  // namespace
