// The whole-frame routes' output read back by the FFmpeg command-line tools:
// the video route's packets turned back into a byte stream for ffprobe, and
// the raw route's NV12 planes read by ffmpeg as raw video.

#include <gtest/gtest.h>

#include <sstream>

#include "pipeline/VideoRoutePackets.hpp"
#include "pipeline/linux/LibavVideoEncoder.hpp"
#include "pipeline/linux/NV12Converter.hpp"
#include "protocol/MonitorPacket.hpp"
#include "tests/pipeline/VideoRouteTestSupport.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

using namespace tarnwick::testing;

// Runs the path through the shell as one argument even if it holds spaces. The path must not
// contain a single quote, which would end the quoting early.
std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// The packets the video route writes for a run of frames, in write order.
std::vector<MonitorPacket> videoRoutePackets(VideoCodec codec, int frames, bool& isSoftware) {
    std::vector<MonitorPacket> packets;
    VideoEncoderSettings settings = videoEncoderSettings(DisplayCapturePreset::smooth1440p60);
    settings.width = 320;
    settings.height = 180;
    settings.averageBitRate = 2'000'000;
    // With 12 as the interval, a 30-frame run holds more key frames than the first. Counted from
    // frame 0 the interval doesn't land on 17, so the key frame requested there tests the force
    // flag.
    settings.maxKeyFrameInterval = 12;
    // ASSERT_EQ leaves only this lambda, before the empty optional could be dereferenced; the
    // encode loop carries on. Sets are taken before the frame, the order reassemble checks. Each
    // packet is parsed from its own copy because nextMonitorPacket takes a buffer it can change.
    auto take = [&](VideoEncodeStatus status, std::optional<EncodedVideoFrame> frame) {
        ASSERT_EQ(status, VideoEncodeStatus::ok);
        const VideoFramePackets p = makeVideoFramePackets(*frame);
        for (const auto& framed : {p.paramSets, p.frame}) {
            if (!framed) continue;
            Bytes buffer = *framed;
            packets.push_back(*nextMonitorPacket(buffer, true));
        }
    };
    auto encoder = makeLibavVideoEncoder(codec, settings, take);
    // An empty list tells the caller that no encoder opened; isSoftware then keeps the value the
    // caller gave it.
    if (!encoder) return packets;
    isSoftware = encoder->isSoftware();
    for (int i = 0; i < frames; ++i) {
        EXPECT_TRUE(encoder->encode(makeBlockPicture(320, 180, i).view(), i * 16'666'667LL, i == 17));
    }
    // Must come before the return: output handed to take during finish() still lands in packets.
    encoder->finish();
    return packets;
}

// Back to a byte stream as the receiver would: each paramSets packet's sets,
// then each frame's units, with start codes.
struct Reassembled {
    Bytes stream;
    int frames = 0;
    int keyFramesWithoutSets = 0;  // key frames not right after a paramSets packet
    bool wellFormed = true;
};
Reassembled reassemble(const std::vector<MonitorPacket>& packets, VideoCodec codec) {
    Reassembled r;
    bool setsJustSent = false;
    // H.264 has one IDR slice type, 5. In HEVC the types 16 to 21 are the BLA, IDR and CRA
    // pictures, all of them random access points, so each counts as a key frame here.
    const int idrLow = codec == VideoCodec::h264 ? 5 : 16, idrHigh = codec == VideoCodec::h264 ? 5 : 21;
    for (const MonitorPacket& packet : packets) {
        if (packet.type == MonitorPacketType::paramSets) {
            const auto sets = readParamSetsPayload(packet.payload);
            // A wrong codec byte marks the run malformed but the sets are still appended; only an
            // unreadable payload adds nothing to the stream.
            if (!sets || sets->codec != uint8_t(codec)) r.wellFormed = false;
            if (sets) {
                for (const Bytes& s : sets->sets) appendAnnexBUnit(r.stream, s);
            }
            setsJustSent = true;
            continue;
        }
        const auto units = readLengthPrefixedUnits(packet.payload);
        // The type is checked after the payload is read, so a packet of another type fails even if
        // its bytes happen to parse. A rejected packet adds no frame and leaves setsJustSent as it
        // was.
        if (packet.type != MonitorPacketType::frame || !units) {
            r.wellFormed = false;
            continue;
        }
        bool key = false;
        for (const Bytes& u : *units) {
            const int type = nalUnitType(codec, u);
            // One matching unit is enough, since other units such as SEI may come before the
            // slice. For example 0x65 gives H.264 type 5, and 0x26 gives HEVC type 19.
            key = key || (type >= idrLow && type <= idrHigh);
            appendAnnexBUnit(r.stream, u);
        }
        if (key && !setsJustSent) ++r.keyFramesWithoutSets;
        // Delta frames clear the flag too, so the order sets, delta frame, key frame counts as one
        // key frame without sets.
        setsJustSent = false;
        ++r.frames;
    }
    return r;
}

class VideoRouteProbe : public ::testing::TestWithParam<VideoCodec> {};

// Checks the packets twice: first by their own structure through reassemble, then by letting
// ffprobe decode the joined stream. The structural asserts come first so that a framing error
// isn't reported as a decoding error.
TEST_P(VideoRouteProbe, FfprobeCountsEveryFrameSentAndTheFirstIsAKeyFrame) {
    if (!hasProgram("ffprobe")) GTEST_SKIP() << "ffprobe is not installed (package ffmpeg)";
    const VideoCodec codec = GetParam();
    constexpr int kFrames = 30;
    bool software = false;
    const auto packets = videoRoutePackets(codec, kFrames, software);
    ASSERT_FALSE(packets.empty()) << "no " << toString(codec) << " encoder opened";
    ASSERT_EQ(packets.front().type, MonitorPacketType::paramSets) << "the stream opens with its parameter sets";
    const Reassembled r = reassemble(packets, codec);
    ASSERT_TRUE(r.wellFormed);
    EXPECT_EQ(r.frames, kFrames);
    EXPECT_EQ(r.keyFramesWithoutSets, 0) << "every key frame follows a paramSets packet";

    TempDir dir;
    const auto file = dir / (codec == VideoCodec::h264 ? "route.h264" : "route.hevc");
    writeFile(file, r.stream);
    const std::string format = codec == VideoCodec::h264 ? "h264" : "hevc";
    // A bare elementary stream has no container, so -f names the format. -count_frames makes
    // ffprobe decode the whole stream and report the frames it really got, and p=0 drops the
    // section name, leaving a plain number for stoi.
    const ProgramResult count =
        runCommand("ffprobe -v error -f " + format + " -count_frames -select_streams v:0 -show_entries "
                   "stream=nb_read_frames -of csv=p=0 " + quoted(file));
    ASSERT_EQ(count.status, 0) << count.output;
    EXPECT_EQ(std::stoi(count.output), kFrames) << count.output;

    const ProgramResult first =
        runCommand("ffprobe -v error -f " + format + " -select_streams v:0 -show_entries frame=key_frame,pict_type "
                   "-of csv=p=0 " + quoted(file));
    ASSERT_EQ(first.status, 0) << first.output;
    std::istringstream lines(first.output);
    std::string line;
    std::vector<std::string> frames;
    // Each decoded frame gives one line that starts with key_frame and then pict_type, such as
    // "1,I". Blank lines are dropped so that the index in frames equals the frame number.
    while (std::getline(lines, line)) {
        if (!line.empty()) frames.push_back(line);
    }
    // Has to be an ASSERT, as frames[17] is read below.
    ASSERT_EQ(frames.size(), size_t(kFrames));
    EXPECT_EQ(frames.front().substr(0, 3), "1,I") << "the first frame decodes as a key frame";
    EXPECT_EQ(frames[17].substr(0, 1), "1") << "the forced key frame";
}

// The generator names each case after its codec instead of by its index.
INSTANTIATE_TEST_SUITE_P(Codecs, VideoRouteProbe, ::testing::Values(VideoCodec::h264, VideoCodec::hevc),
                         [](const auto& info) { return std::string(toString(info.param)); });

// The rawFrame payload's planes, rows cut to the picture's width, as ffmpeg's
// raw NV12 reader expects them.
Bytes tightPlanes(const Bytes& payload) {
    // The header's four big-endian fields start at byte 1: width, height, luma stride and chroma
    // stride. The samples follow at byte 17.
    const uint32_t width = readBigEndianUInt32(payload, 1), height = readBigEndianUInt32(payload, 5);
    const uint32_t lumaStride = readBigEndianUInt32(payload, 9), chromaStride = readBigEndianUInt32(payload, 13);
    // Odd sizes round up, because a chroma sample covers two pixels each way: a 5 x 5 picture has
    // 3 CbCr pairs, or 6 bytes, in each of 3 chroma rows.
    const uint32_t chromaWidth = (width + 1) / 2 * 2, chromaRows = (height + 1) / 2;
    Bytes tight;
    const uint8_t* luma = payload.data() + 17;
    for (uint32_t y = 0; y < height; ++y) tight.insert(tight.end(), luma + y * lumaStride, luma + y * lumaStride + width);
    // The chroma plane starts after height full luma strides, padding included; stepping by width
    // would land inside the luma plane.
    const uint8_t* chroma = luma + size_t(height) * lumaStride;
    for (uint32_t y = 0; y < chromaRows; ++y) {
        tight.insert(tight.end(), chroma + y * chromaStride, chroma + y * chromaStride + chromaWidth);
    }
    return tight;
}

TEST(RawRouteReadBack, FfmpegReadsTheNV12PlanesBackToThePicture) {
    if (!hasProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed (package ffmpeg)";
    // 200 pixels: rows are padded to 256 bytes, so the strides in the header matter.
    const BgraImage picture = makeBlockPicture(200, 120, 3, 16);
    NV12Converter converter;
    const auto planes = converter.convert(picture.view());
    ASSERT_TRUE(planes);
    const auto payload = rawFramePayload(*planes);
    ASSERT_TRUE(payload);
    // 17 header bytes, 120 luma rows and 60 chroma rows, each row at its full stride.
    ASSERT_EQ(payload->size(), 17 + 120 * size_t(planes->lumaBytesPerRow) + 60 * size_t(planes->chromaBytesPerRow));
    // Makes sure the rows really are padded; otherwise tightPlanes would pass even if it ignored
    // the strides.
    ASSERT_GT(planes->lumaBytesPerRow, 200u);

    TempDir dir;
    writeFile(dir / "frame.nv12", tightPlanes(*payload));
    // Raw video carries no size or format, so both are given. The filter names the BT.709 matrix
    // and the video range of the input, and neighbor repeats each chroma sample over its 2 x 2
    // block instead of blending it with the next one. 2>&1 puts ffmpeg's messages into run.output.
    const ProgramResult run = runCommand(
        "ffmpeg -v error -y -f rawvideo -pix_fmt nv12 -s 200x120 -i " + quoted(dir / "frame.nv12") +
        " -vf scale=in_color_matrix=bt709:in_range=tv:out_range=pc:flags=accurate_rnd+full_chroma_int+neighbor"
        " -f rawvideo -pix_fmt bgra " + quoted(dir / "frame.bgra") + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    const Bytes back = readBinaryFile(dir / "frame.bgra");
    ASSERT_EQ(back.size(), size_t(200) * 120 * 4);
    int worst = 0;
    for (uint32_t y = 0; y < 120; ++y) {
        for (uint32_t x = 0; x < 200; ++x) {
            // Only B, G and R are compared; alpha isn't carried by NV12.
            for (int c = 0; c < 3; ++c) {
                // The source steps by bytesPerRow, 816 here (200 * 4 + 16), while ffmpeg's output
                // is tight at 800 bytes a row.
                const int original = picture.pixels[y * picture.bytesPerRow + x * 4 + c];
                worst = std::max(worst, std::abs(back[(y * 200 + x) * 4 + c] - original));
            }
        }
    }
    // Video-range 8-bit samples: a step of luma is 255/219 and of chroma up to
    // about 2 levels of one RGB channel, so the round trip stays within a few.
    EXPECT_LE(worst, 4);
}

}  // namespace
}  // namespace tarnwick
