/*
 * Checks the encoder from its preset numbers down to the encoded bytes. The first tests compare
 * plain values: a preset becomes session settings, and those become the options handed to libav.
 * The contract tests then open a real session for each codec, feed it small generated pictures
 * with rising times and collect the results through a callback. finish has to be called before the
 * frames are counted, because the encoder may still hold some back. Those tests need a working
 * encoder for both H.264 and HEVC on the machine.
 */
#include "pipeline/VideoEncoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "pipeline/linux/LibavVideoEncoder.hpp"
#include "tests/pipeline/VideoRouteTestSupport.hpp"

namespace tarnwick {
namespace {

using testing::makeBlockPicture;

TEST(VideoEncoderSettings, PresetTable) {
    struct Row {
        DisplayCapturePreset preset;
        uint32_t width, height;
        int frameRate, keyInterval;
        double keyDuration;
        int delay;
        int64_t bitRate;
        bool speed;
        int gopFrames;
    };
    using P = DisplayCapturePreset;
    // The last column is not a setting but what keyFrameIntervalFrames derives from the others:
    // native5k allows 48 frames or 1.0 s at 48 frames a second, so 48.
    const Row rows[] = {
        {P::standard1440p, 2560, 1440, 30, 60, 2.0, 1, 36000000, false, 60},
        {P::smooth1440p60, 2560, 1440, 60, 60, 1.0, 0, 52000000, true, 60},
        {P::smooth1800p60, 3200, 1800, 60, 60, 1.0, 0, 78000000, true, 60},
        {P::crisp2160p60, 3840, 2160, 60, 60, 1.0, 0, 105000000, true, 60},
        {P::retina4k60, 4096, 2304, 60, 60, 1.0, 0, 120000000, true, 60},
        {P::native5k, 5120, 2880, 48, 48, 1.0, 0, 120000000, true, 48},
        {P::native5k60Experimental, 5120, 2880, 60, 60, 1.0, 0, 150000000, true, 60},
    };
    for (const Row& r : rows) {
        const VideoEncoderSettings s = videoEncoderSettings(r.preset);
        SCOPED_TRACE(std::string(toString(r.preset)));
        EXPECT_EQ(s.width, r.width);
        EXPECT_EQ(s.height, r.height);
        EXPECT_TRUE(s.realTime);
        EXPECT_FALSE(s.allowFrameReordering);
        EXPECT_EQ(s.expectedFrameRate, r.frameRate);
        EXPECT_EQ(s.maxKeyFrameInterval, r.keyInterval);
        EXPECT_EQ(s.maxKeyFrameIntervalDuration, r.keyDuration);
        EXPECT_EQ(s.maxFrameDelayCount, r.delay);
        EXPECT_EQ(s.averageBitRate, r.bitRate);
        EXPECT_EQ(s.prioritizeEncodingSpeedOverQuality, r.speed);
        EXPECT_EQ(s.keyFrameIntervalFrames(), r.gopFrames);
    }
}

TEST(VideoEncoderSettings, KeyFrameIntervalTakesTheTighterLimit) {
    VideoEncoderSettings s;
    s.expectedFrameRate = 30;
    s.maxKeyFrameInterval = 60;
    s.maxKeyFrameIntervalDuration = 1;
    EXPECT_EQ(s.keyFrameIntervalFrames(), 30) << "one second at 30 frames a second";
    s.maxKeyFrameInterval = 12;
    EXPECT_EQ(s.keyFrameIntervalFrames(), 12);
    // A duration of 0 does not mean "no limit": it works out to 0 frames, is tighter than 12, and
    // is then raised to 1.
    s.maxKeyFrameIntervalDuration = 0;
    EXPECT_EQ(s.keyFrameIntervalFrames(), 1) << "never below one frame";
}

TEST(VideoEncoderSettings, CodecTypes) {
    EXPECT_EQ(videoCodecFromCodecType(kCodecTypeH264), VideoCodec::h264);
    EXPECT_EQ(videoCodecFromCodecType(kCodecTypeHEVC), VideoCodec::hevc);
    EXPECT_EQ(videoCodecFromCodecType(0x6A706567), std::nullopt);  // 'jpeg'
    EXPECT_EQ(codecType(VideoCodec::hevc), 0x68766331u);
    EXPECT_EQ(uint8_t(VideoCodec::h264), 1);
    EXPECT_EQ(uint8_t(VideoCodec::hevc), 2);
}

using Options = std::vector<std::pair<std::string, std::string>>;

TEST(LibavEncoderOptions, CompressionPropertiesBecomeEncoderOptions) {
    const auto standard = videoEncoderSettings(DisplayCapturePreset::standard1440p);
    const auto smooth = videoEncoderSettings(DisplayCapturePreset::smooth1440p60);

    const auto x264 = libavEncoderOptions(standard, VideoCodec::h264, LibavEncoderKind::software);
    EXPECT_EQ(x264.encoderName, "libx264");
    EXPECT_EQ(x264.gopSize, 60);
    EXPECT_EQ(x264.maxBFrames, 0);
    EXPECT_EQ(x264.bitRate, 36000000);
    EXPECT_EQ(x264.frameRate, 30);
    // The options are a vector, so their order is compared too. forced-idr makes a forced key
    // frame an IDR picture, from which a decoder can start without earlier frames.
    EXPECT_EQ(x264.privateOptions, (Options{{"preset", "veryfast"}, {"tune", "zerolatency"}, {"profile", "main"},
                                            {"forced-idr", "1"}}));

    const auto x265 = libavEncoderOptions(smooth, VideoCodec::hevc, LibavEncoderKind::software);
    EXPECT_EQ(x265.encoderName, "libx265");
    EXPECT_EQ(x265.privateOptions, (Options{{"preset", "ultrafast"}, {"tune", "zerolatency"}, {"profile", "main"},
                                            {"forced-idr", "1"}, {"x265-params", "log-level=error"}}));

    const auto vaapiStandard = libavEncoderOptions(standard, VideoCodec::hevc, LibavEncoderKind::vaapi);
    EXPECT_EQ(vaapiStandard.encoderName, "hevc_vaapi");
    EXPECT_EQ(vaapiStandard.maxBFrames, 0);
    // The depth is the allowed frame delay plus one: standard1440p allows 1 and gets 2,
    // smooth1440p60 allows 0 and gets 1.
    EXPECT_EQ(vaapiStandard.privateOptions, (Options{{"async_depth", "2"}})) << "one frame of delay allowed";
    EXPECT_EQ(libavEncoderOptions(smooth, VideoCodec::h264, LibavEncoderKind::vaapi).privateOptions,
              (Options{{"async_depth", "1"}}));
}

// Small sessions so that the encodes are quick.
VideoEncoderSettings smallSettings(int keyInterval = 60) {
    VideoEncoderSettings s = videoEncoderSettings(DisplayCapturePreset::smooth1440p60);
    s.width = 320;
    s.height = 180;
    s.averageBitRate = 2'000'000;
    // The preset's 60 frames a second and 1.0 s stay in force, so this sets the effective interval
    // only up to 60 frames.
    s.maxKeyFrameInterval = keyInterval;
    return s;
}

// Collects what a session puts out. The closure keeps a pointer to this object, so it must stay in
// place and outlive the encoder that calls it. A failed status and a missing frame both count as
// errors.
struct Outputs {
    std::vector<EncodedVideoFrame> frames;
    int errors = 0;
    VideoEncoderOutput closure() {
        return [this](VideoEncodeStatus status, std::optional<EncodedVideoFrame> frame) {
            if (status != VideoEncodeStatus::ok || !frame) {
                ++errors;
                EXPECT_FALSE(frame) << "an error output carries no frame";
                return;
            }
            frames.push_back(std::move(*frame));
        };
    }
};

constexpr int64_t kFrameNs = 16'666'667;

class VideoEncoderContract : public ::testing::TestWithParam<VideoCodec> {
protected:
    std::unique_ptr<VideoEncoder> open(const VideoEncoderSettings& settings) {
        auto encoder = makeLibavVideoEncoder(GetParam(), settings, outputs.closure());
        // A function that returns a value cannot use ASSERT, so the failure is recorded here and
        // the caller's ASSERT_TRUE on the null pointer ends the test.
        if (!encoder) ADD_FAILURE() << "no " << toString(GetParam()) << " encoder opened (libx264/libx265 missing?)";
        return encoder;
    }
    // Parameter-set unit types of the codec, in the order the stream gives them.
    std::vector<int> parameterSetTypes() const {
        // H.264 has a sequence and a picture set, 7 and 8; HEVC puts a video set before them, 32,
        // then 33 and 34.
        return GetParam() == VideoCodec::h264 ? std::vector<int>{7, 8} : std::vector<int>{32, 33, 34};
    }
    // Belongs to the fixture, so it is still alive when the encoder, a local of the test body, is
    // destroyed.
    Outputs outputs;
};

TEST_P(VideoEncoderContract, EveryFrameComesOutLengthPrefixedWithKeyFramesCarryingParameterSets) {
    auto encoder = open(smallSettings());
    ASSERT_TRUE(encoder);
    EXPECT_EQ(encoder->codec(), GetParam());
    EXPECT_EQ(encoder->isSoftware(), !std::string(encoder->encoderName()).ends_with("_vaapi"));
    constexpr int kFrames = 24;
    for (int i = 0; i < kFrames; ++i) {
        const auto picture = makeBlockPicture(320, 180, i);
        ASSERT_TRUE(encoder->encode(picture.view(), i * kFrameNs, false)) << i;
    }
    encoder->finish();
    ASSERT_EQ(outputs.errors, 0);
    ASSERT_EQ(outputs.frames.size(), size_t(kFrames)) << "no frame reordering or delay swallows a frame";
    EXPECT_TRUE(outputs.frames.front().keyFrame);
    for (size_t i = 0; i < outputs.frames.size(); ++i) {
        const EncodedVideoFrame& f = outputs.frames[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(f.codec, GetParam());
        // Compared in whole microseconds, so a session that keeps time more coarsely than
        // nanoseconds passes: frame 1 at 16666667 ns must come back as 16666 us.
        EXPECT_EQ(f.presentationTimeNs / 1000, int64_t(i) * kFrameNs / 1000) << "frames come out in order";
        const auto units = testing::readLengthPrefixedUnits(f.data);
        ASSERT_TRUE(units && !units->empty()) << "the data is whole length-prefixed units";
        const std::vector<int> setTypes = parameterSetTypes();
        for (const Bytes& u : *units) {
            const int type = testing::nalUnitType(GetParam(), u);
            // Parameter sets belong in the frame's own list; one left among the data units would
            // reach the receiver by the wrong path.
            EXPECT_EQ(std::count(setTypes.begin(), setTypes.end(), type), 0) << "sets travel apart";
        }
        std::vector<int> types;
        for (const Bytes& s : f.parameterSets) types.push_back(testing::nalUnitType(GetParam(), s));
        if (f.keyFrame) {
            EXPECT_EQ(types, parameterSetTypes());
        } else {
            EXPECT_TRUE(types.empty());
        }
    }
}

TEST_P(VideoEncoderContract, ForcedKeyFramesAndTheKeyFrameInterval) {
    auto encoder = open(smallSettings(10));
    ASSERT_TRUE(encoder);
    for (int i = 0; i < 25; ++i) {
        ASSERT_TRUE(encoder->encode(makeBlockPicture(320, 180, i).view(), i * kFrameNs, i == 4));
    }
    encoder->finish();
    ASSERT_EQ(outputs.frames.size(), 25u);
    std::vector<int> keys;
    for (size_t i = 0; i < outputs.frames.size(); ++i) {
        if (outputs.frames[i].keyFrame) keys.push_back(int(i));
    }
    ASSERT_GE(keys.size(), 3u);
    EXPECT_EQ(keys[0], 0);
    EXPECT_EQ(keys[1], 4) << "the forced key frame";
    // The interval counts on from the last key frame: never more than 10 apart.
    for (size_t k = 1; k < keys.size(); ++k) EXPECT_LE(keys[k] - keys[k - 1], 10);
    // An interval of 10 allows keys no later than 0, 4, 14 and 24. Were the last key at 14, frame
    // 24 would have had to be one too, hence 9 and not 10. The checks are bounds because an
    // encoder may place a key sooner.
    EXPECT_LE(24 - keys.back(), 9);
}

TEST_P(VideoEncoderContract, RefusesWhatItCannotTake) {
    auto encoder = open(smallSettings());
    ASSERT_TRUE(encoder);
    const auto picture = makeBlockPicture(320, 180, 0);
    BgraPicture noPixels = picture.view();
    noPixels.pixels = nullptr;
    BgraPicture shortRows = picture.view();
    shortRows.bytesPerRow = 320 * 4 - 4;
    EXPECT_FALSE(encoder->encode(noPixels, 0, false));
    // A row of 320 BGRA pixels needs 1280 bytes and this picture claims 1276, so reading it would
    // run past each row.
    EXPECT_FALSE(encoder->encode(shortRows, 0, false));
    EXPECT_TRUE(outputs.frames.empty());

    // Another size is scaled to the session's; times that do not rise are moved on.
    EXPECT_TRUE(encoder->encode(makeBlockPicture(160, 90, 0, 8).view(), 5 * kFrameNs, false));
    // This time equals the one before and the next lies below it. Encoders need rising times, so
    // both are shifted, and all three pictures still come out.
    EXPECT_TRUE(encoder->encode(picture.view(), 5 * kFrameNs, false));
    EXPECT_TRUE(encoder->encode(picture.view(), 1 * kFrameNs, false));
    encoder->finish();
    EXPECT_EQ(outputs.frames.size(), 3u);
    EXPECT_EQ(outputs.errors, 0);
    EXPECT_FALSE(encoder->encode(picture.view(), 9 * kFrameNs, false)) << "finished: no more frames";
}

TEST(VideoEncoderFactory, NothingForASessionThatCannotOpen) {
    Outputs outputs;
    VideoEncoderSettings zero = smallSettings();
    zero.width = 0;
    EXPECT_EQ(makeLibavVideoEncoder(VideoCodec::h264, zero, outputs.closure()), nullptr);
    VideoEncoderSettings noRate = smallSettings();
    noRate.expectedFrameRate = 0;
    // Opening reports failure by a null pointer, before any output: Outputs receives no error for
    // it.
    EXPECT_EQ(makeLibavVideoEncoder(VideoCodec::hevc, noRate, outputs.closure()), nullptr);
}

// The codec's name becomes part of the test name, so toString must give distinct names made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Codecs, VideoEncoderContract, ::testing::Values(VideoCodec::h264, VideoCodec::hevc),
                         [](const auto& info) { return std::string(toString(info.param)); });

}  // namespace
}  // namespace tarnwick
