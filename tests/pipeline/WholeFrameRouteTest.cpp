// The video and raw routes through the pipeline: the first-picture
// acknowledgement, parameter sets ahead of every key frame, the counted writes
// and the admission they drive, forced key frames, and raw NV12 frames whose
// size follows their header.
#include <gtest/gtest.h>

#include "pipeline/VideoRoutePackets.hpp"
#include "protocol/MonitorPacket.hpp"
#include "tests/pipeline/PipelineHarness.hpp"
#include "tests/pipeline/VideoRouteTestSupport.hpp"
#include "tests/support/LogRecorder.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

constexpr uint8_t ackKind = 0x12;
constexpr uint8_t paramSetsKind = 0x20;
constexpr uint8_t frameKind = 0x21;
constexpr uint8_t rawKind = 0x22;

VideoPipelineConfig display(PipelineRoute route) {
    VideoPipelineConfig config;
    config.route = route;
    config.displayID = 7;
    config.displayName = "Test iMac";
    config.width = 320;
    config.height = 192;
    VideoEncoderSettings settings;
    settings.averageBitRate = 2'000'000;
    settings.maxKeyFrameInterval = 10;
    config.videoSettings = settings;
    return config;
}

Frame picture(int k) {
    Frame frame = desktopFrame(320, 192, k * 4);
    typeOn(frame, k, k % 2 == 0);
    return frame;
}

// An encoder that answers at once: a key frame every `keyEvery` frames (or
// when forced) with two parameter sets, else a delta frame.
class StandInEncoder final : public VideoEncoder {
public:
    StandInEncoder(VideoEncoderOutput output, int keyEvery, std::vector<bool>* forced)
        : output_(std::move(output)), keyEvery_(keyEvery), forced_(forced) {}
    bool encode(const BgraPicture&, int64_t pts, bool forceKeyFrame) override {
        if (forced_) forced_->push_back(forceKeyFrame);
        EncodedVideoFrame frame;
        frame.keyFrame = forceKeyFrame || count_ % keyEvery_ == 0;
        frame.data = {0, 0, 0, 2, uint8_t(frame.keyFrame ? 0x65 : 0x41), uint8_t(count_)};
        if (frame.keyFrame) frame.parameterSets = {Bytes(10, 0x67), Bytes(4, 0x68)};
        frame.presentationTimeNs = pts;
        ++count_;
        output_(VideoEncodeStatus::ok, std::move(frame));
        return true;
    }
    void finish() override {}
    bool isSoftware() const override { return true; }
    VideoCodec codec() const override { return VideoCodec::h264; }
    std::string_view encoderName() const override { return "stand-in"; }

private:
    VideoEncoderOutput output_;
    int keyEvery_;
    std::vector<bool>* forced_;
    int count_ = 0;
};

PipelineHarness::EncoderFactory standIn(int keyEvery, std::vector<bool>* forced = nullptr) {
    return [keyEvery, forced](VideoCodec, const VideoEncoderSettings&, VideoEncoderOutput output) {
        return std::make_unique<StandInEncoder>(std::move(output), keyEvery, forced);
    };
}

// One frame a refresh of the 60 Hz presets after the one before: the intake's
// pacer keeps every frame.
void submitNextRefresh(PipelineHarness& h, const Frame& frame) {
    h.advance(1.0 / 60);
    h.submit(frame);
}

// Kinds of the written packets after the acknowledgement.
std::string kinds(const PipelineHarness& h) {
    std::string out;
    for (const auto& w : h.written()) {
        out += w.kind == ackKind ? 'A' : w.kind == paramSetsKind ? 'P' : w.kind == frameKind ? 'F' : w.kind == rawKind ? 'R' : '?';
    }
    return out;
}

}  // namespace

TEST(WholeFrameRouteTest, VideoRouteSendsTheAckThenParameterSetsAheadOfEveryKeyFrame) {
    std::vector<bool> forced;
    PipelineHarness h(display(PipelineRoute::video), {}, nullptr, standIn(3, &forced));
    ASSERT_TRUE(h.pipelinePtr());
    EXPECT_TRUE(h.pipeline().videoEncoderIsSoftware());
    for (int k = 0; k < 5; ++k) submitNextRefresh(h, picture(k));
    h.pipeline().requestIntraRefresh();
    submitNextRefresh(h, picture(5));
    EXPECT_EQ(kinds(h), "APFFFPFFPF");
    EXPECT_EQ(forced, (std::vector<bool>{false, false, false, false, false, true}));
    // The paramSets payload: codec 1, two sets of 10 and 4 bytes.
    const Bytes& sets = h.written()[1].packet;
    ASSERT_EQ(sets.size(), 5u + 24u);
    EXPECT_EQ(sets[5], 1);
    EXPECT_EQ(sets[6], 2);
    EXPECT_EQ(h.pipeline().polled().sentFrames, 6);  // frames only: parameter sets are not counted
    EXPECT_EQ(h.pipeline().videoPending(), 0);
    EXPECT_EQ(h.pipeline().videoInFlight(), 0);
}

TEST(WholeFrameRouteTest, PendingWritesHoldBackFramesUntilTheyComplete) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        PipelineRoute route;
        int admitted;  // of 4 frames while nothing completes
    };
    const Case cases[] = {
        {"video, MPVP unset", {}, PipelineRoute::video, 2},
        {"video, MPVP 1", {{"MPVP", "1"}}, PipelineRoute::video, 1},
        {"video, MPVP 0 still admits one", {{"MPVP", "0"}}, PipelineRoute::video, 1},
        {"raw, MPVP unset", {}, PipelineRoute::rawNV12, 2},
        {"raw, MPVP 0 admits none", {{"MPVP", "0"}}, PipelineRoute::rawNV12, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PipelineHarness h(display(c.route), c.environment, nullptr, standIn(100));
        h.writeMode = PipelineHarness::WriteMode::hold;
        for (int k = 0; k < 4; ++k) submitNextRefresh(h, picture(k));
        EXPECT_EQ(h.pipeline().polled().sentFrames, c.admitted);
        EXPECT_EQ(h.pipeline().ledgerSnapshot().droppedPre, 4 - c.admitted);
        EXPECT_EQ(h.pipeline().videoPending(), c.admitted);
        h.completeHeld();
        EXPECT_EQ(h.pipeline().videoPending(), 0);
    }
    // Packets the transport holds back still give their count back.
    PipelineHarness held(display(PipelineRoute::video), {}, nullptr, standIn(100));
    held.writeMode = PipelineHarness::WriteMode::heldBack;
    for (int k = 0; k < 4; ++k) submitNextRefresh(held, picture(k));
    EXPECT_EQ(held.pipeline().videoPending(), 0);
    EXPECT_EQ(held.pipeline().ledgerSnapshot().droppedPre, 0);
}

TEST(WholeFrameRouteTest, NoEncoderMeansNoPipeline) {
    PipelineHarness h(display(PipelineRoute::video), {}, nullptr,
                      [](VideoCodec, const VideoEncoderSettings&, VideoEncoderOutput) { return nullptr; });
    EXPECT_FALSE(h.pipelinePtr());
}

TEST(WholeFrameRouteTest, RawRouteSendsEachFrameAsNV12WithItsHeader) {
    PipelineHarness h(display(PipelineRoute::rawNV12));
    ASSERT_TRUE(h.pipelinePtr());
    const Frame frame = picture(1);
    h.submit(frame);
    ASSERT_EQ(kinds(h), "AR");
    const Bytes& packet = h.written()[1].packet;
    ASSERT_GE(packet.size(), 5u + kRawFrameHeaderSize);
    const Bytes payload(packet.begin() + 5, packet.end());
    EXPECT_EQ(payload[0], kRawFrameFormatNV12);
    const uint32_t width = readBigEndianUInt32(payload, 1), height = readBigEndianUInt32(payload, 5);
    const uint32_t lumaStride = readBigEndianUInt32(payload, 9), chromaStride = readBigEndianUInt32(payload, 13);
    EXPECT_EQ(width, 320u);
    EXPECT_EQ(height, 192u);
    EXPECT_GE(lumaStride, 320u);
    EXPECT_EQ(payload.size(), 17 + size_t(height) * lumaStride + size_t(height / 2) * chromaStride);
    // Luma of the first pixel: BT.709 video range of the captured colour.
    const uint8_t* bgra = frame.pixels();
    EXPECT_NEAR(payload[17], bt709VideoRange(bgra[0], bgra[1], bgra[2]).y, 1);
    EXPECT_EQ(h.pipeline().frameLatency().percentiles().count, 1);
}

TEST(WholeFrameRouteTest, RawRouteDoesNotStartOnAnEncryptedLink) {
    LogRecorder log;
    auto config = display(PipelineRoute::rawNV12);
    config.encryptedLink = true;
    PipelineHarness h(config);
    h.writeMode = PipelineHarness::WriteMode::encryptedLink;
    if (h.pipelinePtr()) h.submit(picture(1));
    EXPECT_FALSE(h.pipelinePtr());
    EXPECT_EQ(h.cancels, 0);  // the link stays up
    EXPECT_TRUE(h.written().empty());
    EXPECT_TRUE(log.contains("raw NV12 route refused: the link is encrypted"));
    EXPECT_TRUE(VideoPipeline::routeRefusal(config));

    // The same route on a plain link, and the other routes on an encrypted one, start.
    config.encryptedLink = false;
    EXPECT_FALSE(VideoPipeline::routeRefusal(config));
    for (const auto route : {PipelineRoute::tiles, PipelineRoute::video}) {
        auto other = display(route);
        other.encryptedLink = true;
        EXPECT_FALSE(VideoPipeline::routeRefusal(other));
        PipelineHarness started(other, {}, nullptr, standIn(10));
        started.writeMode = PipelineHarness::WriteMode::encryptedLink;
        ASSERT_TRUE(started.pipelinePtr());
        started.submit(picture(2));
        EXPECT_EQ(started.cancels, 0);
        EXPECT_GE(started.written().size(), 2u);
    }
}

// Frames whose display times come faster than the preset's rate are paced to it
// and counted; a capture at the preset's rate loses none.
TEST(WholeFrameRouteTest, FramesFasterThanThePresetRateAreDroppedByPacing) {
    struct Case {
        const char* name;
        PipelineRoute route;
        int expectedFrameRate;
        double captureHz;
        int dropped;  // of 120 frames
    };
    const Case cases[] = {
        {"video, 120 Hz capture, 60 Hz preset", PipelineRoute::video, 60, 120, 60},
        {"video, 60 Hz capture, 60 Hz preset", PipelineRoute::video, 60, 60, 0},
        {"video, 60 Hz capture, 30 Hz preset", PipelineRoute::video, 30, 60, 60},
        {"raw, 120 Hz capture", PipelineRoute::rawNV12, 60, 120, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = display(c.route);
        config.videoSettings->expectedFrameRate = c.expectedFrameRate;
        PipelineHarness h(config, {}, nullptr, standIn(100));
        const Frame frame = picture(1);
        for (int k = 0; k < 120; ++k) {
            const auto shown = uint64_t(2000e9 + double(k) * 1e9 / c.captureHz);
            h.pipeline().submitFrame(pixelsOf(frame), shown, {});
            h.pump();
        }
        const auto ledger = h.pipeline().ledgerSnapshot();
        EXPECT_EQ(ledger.captured, 120);
        EXPECT_EQ(ledger.droppedPacing, c.dropped);
        EXPECT_EQ(ledger.droppedPre, 0);
        EXPECT_EQ(h.pipeline().polled().sentFrames, 120 - c.dropped);
    }
}

// The display times of the whole-frame routes feed the clock regime: a slipping
// virtual display allows one frame outstanding instead of two.
TEST(WholeFrameRouteTest, SlippingDisplayClockHoldsOneFrameOutstanding) {
    PipelineHarness h(display(PipelineRoute::video), {}, nullptr, standIn(100));
    const Frame frame = picture(1);
    double shownMs = 3'000'000;
    const auto submitNext = [&](int k) {
        // A 60 Hz clock that slips by a 12.5 ms step every tenth refresh.
        shownMs += k % 10 == 9 ? 12.5 : 1000.0 / 60;
        h.pipeline().submitFrame(pixelsOf(frame), uint64_t(shownMs * 1e6), {});
        h.pump();
    };
    int k = 0;
    for (; k < 700; ++k) submitNext(k);
    EXPECT_EQ(h.pipeline().lastClockVerdict(), TarnClockRegime::Verdict::slipping);
    EXPECT_EQ(h.verdicts, std::vector<TarnClockRegime::Verdict>{TarnClockRegime::Verdict::slipping});

    const int refusedBefore = h.pipeline().ledgerSnapshot().droppedPre;
    const int sentBefore = h.pipeline().polled().sentFrames;
    h.writeMode = PipelineHarness::WriteMode::hold;
    for (int n = 0; n < 4; ++n, ++k) {
        // Two refreshes apart: on the clock's grid, and never early for the pacer.
        shownMs += 2000.0 / 60;
        h.pipeline().submitFrame(pixelsOf(frame), uint64_t(shownMs * 1e6), {});
        h.pump();
    }
    EXPECT_EQ(h.pipeline().polled().sentFrames - sentBefore, 1);
    EXPECT_EQ(h.pipeline().ledgerSnapshot().droppedPre - refusedBefore, 3);
}

TEST(WholeFrameRouteTest, VideoRouteWithTheSoftwareEncoderSendsADecodableStream) {
    PipelineHarness h(display(PipelineRoute::video));
    if (!h.pipelinePtr()) GTEST_SKIP() << "no H.264 encoder opens on this machine";
    constexpr int frames = 12;
    for (int k = 0; k < frames; ++k) {
        h.submit(picture(k));
        h.advance(1.0 / 60);
    }
    h.pipeline().stop();
    h.pump();
    // Back to a byte stream: every key frame right after its parameter sets.
    Bytes stream;
    int sent = 0;
    bool setsBefore = false;
    for (const auto& w : h.written()) {
        Bytes buffer = w.packet;
        const auto packet = nextMonitorPacket(buffer, true);
        ASSERT_TRUE(packet);
        if (w.kind == paramSetsKind) {
            const auto sets = readParamSetsPayload(packet->payload);
            ASSERT_TRUE(sets);
            EXPECT_EQ(sets->codec, 1);
            for (const auto& s : sets->sets) appendAnnexBUnit(stream, s);
            setsBefore = true;
        } else if (w.kind == frameKind) {
            const auto units = readLengthPrefixedUnits(packet->payload);
            ASSERT_TRUE(units);
            bool key = false;
            for (const auto& u : *units) {
                key = key || nalUnitType(VideoCodec::h264, u) == 5;
                appendAnnexBUnit(stream, u);
            }
            EXPECT_TRUE(!key || setsBefore) << "frame " << sent;
            EXPECT_TRUE(sent > 0 || key) << "the first frame is a key frame";
            setsBefore = false;
            ++sent;
        }
    }
    EXPECT_GE(sent, frames - 2);  // admission may hold back a frame while one is inside the encoder
    EXPECT_EQ(sent, h.pipeline().polled().sentFrames);
    if (!hasProgram("ffprobe")) GTEST_SKIP() << "ffprobe is not installed (package ffmpeg)";
    TempDir dir;
    writeFile(dir / "route.h264", stream);
    const auto count = runCommand("ffprobe -v error -f h264 -count_frames -select_streams v:0 -show_entries "
                                  "stream=nb_read_frames -of csv=p=0 '" + (dir / "route.h264").string() + "'");
    ASSERT_EQ(count.status, 0) << count.output;
    EXPECT_EQ(std::stoi(count.output), sent);
}

// A picture that pacing or admission turns away is the newest change on the
// screen: when the capture then ticks without a new picture, it goes out, once.
// A newer picture that is sent makes the held one moot.
TEST(WholeFrameRouteTest, TheLastPictureTurnedAwayGoesOutAtTheNextIdleTick) {
    for (const auto route : {PipelineRoute::video, PipelineRoute::rawNV12}) {
        SCOPED_TRACE(route == PipelineRoute::video ? "video" : "raw");
        // Turned away by pacing: the second picture comes a quarter refresh after the first.
        PipelineHarness paced(display(route), {}, nullptr, standIn(100));
        submitNextRefresh(paced, picture(0));
        paced.advance(1.0 / 240);
        paced.submit(picture(1));
        EXPECT_EQ(paced.pipeline().polled().sentFrames, 1);
        EXPECT_EQ(paced.pipeline().ledgerSnapshot().droppedPacing, 1);
        paced.advance(1.0 / 60);
        paced.pipeline().captureIdleTick();
        paced.pump();
        EXPECT_EQ(paced.pipeline().polled().sentFrames, 2) << "the turned-away picture is sent at the idle tick";
        if (route == PipelineRoute::rawNV12) {
            const auto& w = paced.written();
            ASSERT_GE(w.size(), 2u);
            EXPECT_NE(w[w.size() - 1].packet, w[w.size() - 2].packet) << "the later picture, not the first again";
        }
        paced.advance(1.0 / 60);
        paced.pipeline().captureIdleTick();
        paced.pump();
        EXPECT_EQ(paced.pipeline().polled().sentFrames, 2) << "sent once";

        // Turned away by admission: it waits while writes are outstanding.
        PipelineHarness admitted(display(route), {}, nullptr, standIn(100));
        admitted.writeMode = PipelineHarness::WriteMode::hold;
        for (int k = 0; k < 3; ++k) submitNextRefresh(admitted, picture(k));
        EXPECT_EQ(admitted.pipeline().polled().sentFrames, 2);
        admitted.advance(1.0 / 60);
        admitted.pipeline().captureIdleTick();
        admitted.pump();
        EXPECT_EQ(admitted.pipeline().polled().sentFrames, 2) << "still no room";
        admitted.completeHeld();
        admitted.advance(1.0 / 60);
        admitted.pipeline().captureIdleTick();
        admitted.pump();
        EXPECT_EQ(admitted.pipeline().polled().sentFrames, 3);

        // A newer picture that is sent leaves nothing to send again.
        PipelineHarness newer(display(route), {}, nullptr, standIn(100));
        submitNextRefresh(newer, picture(0));
        newer.advance(1.0 / 240);
        newer.submit(picture(1));
        submitNextRefresh(newer, picture(2));
        EXPECT_EQ(newer.pipeline().polled().sentFrames, 2);
        newer.advance(1.0 / 60);
        newer.pipeline().captureIdleTick();
        newer.pump();
        EXPECT_EQ(newer.pipeline().polled().sentFrames, 2);
    }
}
