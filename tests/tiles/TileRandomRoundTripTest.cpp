// A seeded random round trip of the tile encoder against the receiver model:
// random sequences of edits (typing, scrolls of random rows, sideways shifts,
// video regions, noise, saved screens, band counts, switches turned on and off),
// with the receiver's picture checked after every frame and every LZ4 payload
// decoded by the reference decoder.
//
// CI runs a few seeds of a few dozen frames. For a longer run:
//   TARNWICK_TILE_ROUNDTRIP_SEEDS=200 TARNWICK_TILE_ROUNDTRIP_FRAMES=300 tests_tiles_unit
//     --gtest_filter='TileRandomRoundTrip*'
// (TARNWICK_TILE_ROUNDTRIP_FIRST_SEED picks where the seeds start.)

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "protocol/MonitorPacket.hpp"
#include "tests/peer/TileReceiverModel.hpp"
#include "tests/tiles/ScenarioFrames.hpp"
#include "tiles/EncoderWorkerPool.hpp"
#include "tiles/TileEncoder.hpp"
#include "tiles/TilePacketFormat.hpp"

namespace tarnwick::testing {
namespace {

// Unset and empty variables give the fallback, but text that does not start with a number reads as
// 0 through atoi. A seed count of 0 skips the whole loop, and the test's final check then fails.
int environmentNumber(const char* name, int fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    return std::atoi(text);
}

// What the screen shows: the document position, the typing, the video, the
// scrolled strip and the noise of this frame.
struct Scene {
    int scroll = 0;
    int shift = 0;
    int typed = 0;
    bool cursor = false;
    bool video = false;
    int videoX = 0, videoY = 0, videoW = 0, videoH = 0, videoStep = 0;
    // Rows [stripTop, stripBottom) show the document scrolled by stripScroll more.
    int stripTop = 0, stripBottom = 0, stripScroll = 0;
    // Indices may repeat; render writes the list in order, so the last value wins.
    std::vector<std::pair<int, uint32_t>> noise;  // pixel index, value
};

// Deep frames are the 8-bit picture widened to ARGB2101010 words.
void widenToDeep(Frame& frame) {
    auto* words = reinterpret_cast<uint32_t*>(frame.data.data());
    for (size_t i = 0; i < frame.data.size() / 4; ++i) {
        const uint32_t p = words[i];
        // Each 8-bit channel is multiplied by 4 and the two alpha bits are set, so 255 becomes
        // 1020 and 0xFF804020 becomes 0xE0040080.
        words[i] = 0xC0000000u | (((p >> 16) & 255) * 4) << 20 | (((p >> 8) & 255) * 4) << 10 | ((p & 255) * 4);
    }
}

// Layers are painted in a fixed order: document, strip, typing, video, noise. The first four are
// painted as 8-bit pixels and must be complete before the widening; noise comes after it because
// its values are already final words in either format.
Frame render(const Scene& s, int width, int height, bool deep) {
    Frame frame = desktopFrame(width, height, s.scroll, s.shift);
    if (s.stripBottom > s.stripTop) {
        const Frame moved = desktopFrame(width, height, s.scroll + s.stripScroll, s.shift);
        for (int y = s.stripTop; y < s.stripBottom; ++y)
            std::copy_n(moved.data.begin() + ptrdiff_t(y) * width * 4, size_t(width) * 4,
                        frame.data.begin() + ptrdiff_t(y) * width * 4);
    }
    if (s.typed > 0 || s.cursor) typeOn(frame, s.typed, s.cursor);
    if (s.video) paintVideo(frame, s.videoX, s.videoY, s.videoW, s.videoH, s.videoStep);
    if (deep) widenToDeep(frame);
    auto* words = reinterpret_cast<uint32_t*>(frame.data.data());
    for (const auto& [at, value] : s.noise) words[at] = value;
    return frame;
}

class RoundTrip {
public:
    // Encoder and model must agree on picture size and tile size. The pool is only referenced, so
    // it has to outlive this object.
    RoundTrip(uint32_t seed, int width, int height, bool deep, EncoderPool& pool)
        : rng_(seed), width_(width), height_(height), deep_(deep), pool_(pool),
          encoder_(std::make_unique<TileEncoder>(width, height, 64)), model_(width, height, 64) {
        encoder_->options.packetType = uint8_t(MonitorPacketType::tileFrame);
        if (deep) encoder_->options.deepFormat = 3;
    }

    // Runs `frames` frames; returns an empty string or the first fault with the
    // log of what led to it.
    std::string run(int frames) {
        // Frame 0 is the plain desktop with the options from the constructor, so the edits start
        // from a known picture. The run stops at the first fault, and the log then ends with the
        // frame that caused it.
        for (frame_ = 0; frame_ < frames; ++frame_) {
            if (frame_ > 0) edit();
            if (std::string fault = encodeAndCheck(); !fault.empty()) return fault + "\n" + log_.str();
        }
        return {};
    }

    int compressedChecked() const { return model_.compressedEntriesChecked(); }

private:
    // Both ends are included, and lo must not exceed hi. The ranges in edit are built to respect
    // that.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }

    // Noise and the scrolled strip last one frame, so the next frame also has to repair the tiles
    // they touched. Scroll, shift, typing, cursor and video carry over from edit to edit.
    void edit() {
        scene_.noise.clear();
        scene_.stripTop = scene_.stripBottom = 0;
        // Values 8 and 9 both reach the default case, so switches are redrawn twice as often as
        // any other edit is made.
        const int what = pick(0, 9);
        switch (what) {
        case 0: scene_.typed = std::min(scene_.typed + pick(1, 3), 40); scene_.cursor = true; break;
        case 1: scene_.cursor = !scene_.cursor; break;
        case 2: scene_.scroll = std::max(0, scene_.scroll + pick(-120, 120)); break;
        case 3: scene_.shift += pick(-12, 12); break;
        case 4: {
            // Stopping at height - 2 leaves room for at least one row: at height 194 the top is at
            // most 192 and the bottom then 193 or 194.
            scene_.stripTop = pick(0, height_ - 2);
            scene_.stripBottom = pick(scene_.stripTop + 1, height_);
            scene_.stripScroll = pick(-80, 80);
            break;
        }
        case 5: {
            // A video that is off is always turned on; one that is on stays on half of the time.
            // The size is drawn before the position, so the rectangle stays inside the picture.
            scene_.video = !scene_.video || chance(0.5);
            scene_.videoW = pick(8, width_ / 2);
            scene_.videoH = pick(8, height_ / 2);
            scene_.videoX = pick(0, width_ - scene_.videoW);
            scene_.videoY = pick(0, height_ - scene_.videoH);
            break;
        }
        case 6: {
            const int count = pick(1, 60);
            // The top two bits are forced on, which in a deep frame is the same full alpha that
            // widenToDeep writes.
            for (int n = 0; n < count; ++n)
                scene_.noise.emplace_back(pick(0, width_ * height_ - 1), uint32_t(rng_()) | 0xC0000000u);
            break;
        }
        case 7: screens(); break;
        default: switches(); break;
        }
        if (scene_.video) scene_.videoStep += 1;
        // Now and then several things change at once.
        if (chance(0.3)) scene_.shift += pick(-4, 4);
        if (chance(0.2)) scene_.scroll = std::max(0, scene_.scroll + pick(-64, 64));
        // Written after the switch, so an indented line from screens or switches belongs to the
        // frame line that follows it.
        log_ << "frame " << frame_ << ": edit " << what << " scroll " << scene_.scroll << " shift " << scene_.shift
             << " typed " << scene_.typed << " video " << scene_.video << " strip " << scene_.stripTop << ".."
             << scene_.stripBottom << "/" << scene_.stripScroll << " noise " << scene_.noise.size() << "\n";
    }

    void screens() {
        const int slot = pick(0, 2);
        // A slot can be restored only after it was saved, so an empty slot is always saved first.
        if (chance(0.5) || !saved_[size_t(slot)]) {
            encoder_->storeScreen(slot);
            // The first member names the slot to save and the second the slot to restore, with
            // noScreen for the unused half. The entry travels with the frame encoded next.
            encoder_->screenEntry = TileEncoder::ScreenEntry{uint8_t(slot), TilePacket::noScreen};
            saved_[size_t(slot)] = true;
            log_ << "  save screen " << slot << "\n";
        } else {
            ASSERT_TRUE(encoder_->restoreScreen(slot));
            // The scene is not rolled back with the encoder, so the next frame must bring the
            // restored picture forward to the current scene through ordinary entries.
            encoder_->screenEntry = TileEncoder::ScreenEntry{TilePacket::noScreen, uint8_t(slot)};
            log_ << "  restore screen " << slot << "\n";
        }
    }

    // Options change on a live encoder that keeps its reference picture, so each mode has to
    // continue from whatever the modes before it left behind. The values hold until the next draw.
    void switches() {
        TileEncoder& e = *encoder_;
        e.options.copyMode = pick(0, 1);
        e.options.tilePatch = chance(0.5);
        e.options.fuseCopyModel = chance(0.5);
        e.options.copyMinTiles = chance(0.5) ? 4 : 32;
        const HorizontalShift::Mode shifts[] = {HorizontalShift::Mode::off, HorizontalShift::Mode::shadow,
                                                HorizontalShift::Mode::on, HorizontalShift::Mode::auto_};
        // The range of pick must match the array's length, here and for the residual modes below.
        e.options.hshiftMode = shifts[pick(0, 3)];
        e.options.tileResidual = pick(0, 1);
        const TileResidual::Mode residuals[] = {TileResidual::Mode::off, TileResidual::Mode::shadow,
                                                TileResidual::Mode::on};
        e.options.residualMode = residuals[pick(0, 2)];
        e.options.residualOverNV12Factor = chance(0.5) ? 0.0 : 2.0;
        e.options.allMovingExact = chance(0.3);
        e.options.keepMovingTilesExact = chance(0.7);
        e.options.bigChangeMotion = chance(0.7);
        e.options.parallelAssemble = chance(0.5);
        e.options.payloadInPlace = chance(0.5);
        e.options.residentPackets = chance(0.8);
        e.options.measureResidualDiagnostics = chance(0.2);
        e.options.patchMaxDivisor = chance(0.5) ? 16 : 4;
        // The three geometries have 60, 28 and 40 tiles, so 8 is below each tile count and 400
        // above.
        e.options.bandMinTiles = chance(0.5) ? 8 : 400;
        e.options.bandPipelineOverride = chance(0.7);
        e.options.usePool = chance(0.5);
        e.options.pool = &pool_;
        bands_ = pick(1, 4);
        log_ << "  switches copy " << e.options.copyMode << " patch " << e.options.tilePatch << " fuse " << e.options.fuseCopyModel << " hshift "
             << int(e.options.hshiftMode) << " residual " << e.options.tileResidual << "/" << int(e.options.residualMode) << " exact "
             << e.options.allMovingExact << " bands " << bands_ << " pool " << e.options.usePool << "\n";
    }

    // Runs one frame through encoder and receiver. Malformed packets, which the model reports by
    // throwing, and picture differences both come back as text, so that run can add the log.
    std::string encodeAndCheck() {
        const Frame frame = render(scene_, width_, height_, deep_);
        clock_ += 16'666'667;
        std::vector<Bytes> bands;
        const TileEncoder::BandEmitter emit = [&](const TileEncoder::Packet& p, bool, size_t) {
            bands.push_back(p.toBytes());
        };
        // A whole-tile dirty mask now and then, as the capture's damage gives.
        std::vector<uint8_t> mask;
        if (chance(0.3)) mask.assign(size_t(encoder_->cols * encoder_->rows), 1);
        const auto result = encoder_->encodeFrame(frame.pixels(), frame.bytesPerRow(), nullptr, mask.empty() ? nullptr : &mask,
                                                  clock_, bands_, std::nullopt, std::nullopt, std::nullopt,
                                                  bands_ > 1 ? emit : TileEncoder::BandEmitter{});
        try {
            for (const auto& p : bands) model_.apply(p);
            // Even with several bands requested, the encoder may emit none; the whole frame is
            // then in the result's packet.
            if (bands.empty()) model_.apply(result.packet.view());
        } catch (const std::exception& error) {
            return "seed frame " + std::to_string(frame_) + ": " + error.what();
        }
        // Deep comparisons leave out the two alpha bits, since patches carry deep pixels with
        // those bits cleared.
        const uint32_t mask32 = deep_ ? 0x3FFFFFFFu : 0xFFFFFFFFu;
        // 4:2:0 tiles of text lose more than video; every lossless tile is exact.
        std::string fault = model_.compare(frame.pixels(), frame.bytesPerRow(), 24.0, mask32, deep_);
        // The first comparison allows loss against the captured frame. This one holds the lossless
        // tiles to the encoder's own reference, so a drift between both sides shows even when it
        // is within that tolerance.
        if (fault.empty()) fault = model_.compareLossless(encoder_->reference(), mask32);
        if (!fault.empty()) return "frame " + std::to_string(frame_) + ": " + fault;
        return {};
    }

    // Every random choice comes from this one generator. Adding, removing or reordering a draw
    // changes what each existing seed does from that point on.
    std::mt19937 rng_;
    int width_, height_;
    bool deep_;
    EncoderPool& pool_;
    std::unique_ptr<TileEncoder> encoder_;
    ReceiverModel model_;
    Scene scene_;
    int frame_ = 0;
    int bands_ = 1;
    uint64_t clock_ = 1'000'000'000;
    // Mirrors which encoder slots hold a screen; a slot once saved stays usable for the rest of
    // the run.
    std::array<bool, 3> saved_{};
    std::ostringstream log_;
};

struct Geometry {
    int width, height;
    bool deep;
};

TEST(TileRandomRoundTripTest, RandomEditsKeepTheReceiverEqualToTheCapturedFrames) {
    const int seeds = environmentNumber("TARNWICK_TILE_ROUNDTRIP_SEEDS", 6);
    const int frames = environmentNumber("TARNWICK_TILE_ROUNDTRIP_FRAMES", 30);
    const int firstSeed = environmentNumber("TARNWICK_TILE_ROUNDTRIP_FIRST_SEED", 1);
    // Whole tiles, narrow and short edge tiles, and deep colour.
    const Geometry geometries[] = {{640, 384, false}, {392, 194, false}, {512, 320, true}};
    EncoderPool pool(2);
    pool.setInlineOverride(0);
    int compressed = 0;
    for (int s = firstSeed; s < firstSeed + seeds; ++s) {
        // The seed also picks the geometry: seeds 1 to 6 give indices 1, 2, 0, 1, 2, 0, so each
        // one runs twice by default. A failing seed can be replayed alone by making it the first
        // seed.
        const Geometry& g = geometries[size_t(s) % std::size(geometries)];
        RoundTrip trip(uint32_t(s), g.width, g.height, g.deep, pool);
        const std::string fault = trip.run(frames);
        ASSERT_EQ(fault, "") << "seed " << s << " (" << g.width << "x" << g.height << (g.deep ? " deep" : "") << ")";
        compressed += trip.compressedChecked();
    }
    // Guards against a run in which no compressed payload was ever decoded, where the LZ4 check
    // would pass without testing anything.
    EXPECT_GT(compressed, 0);
}

}  // namespace
}  // namespace tarnwick::testing
