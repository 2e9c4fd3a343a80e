// The capture's pooled pictures against a scripted display: every picture
// handed out must equal a whole conversion of the display at its tick, and a
// picture must not change while someone downstream still holds it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <random>

#include "display/x11/X11CaptureConversion.hpp"
#include "display/x11/X11CaptureFramePool.hpp"

namespace tarnwick::x11 {
namespace {

// A display of BGRX pixels whose pad byte is noise, as the X server leaves it.
struct ScriptedDisplay {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    std::deque<std::vector<uint32_t>> fetched;  // outstanding and taken fetches, packed
    std::deque<PixelRect> asked;
    std::optional<std::vector<uint32_t>> taken;
    uint64_t fetchedPixels = 0;
    size_t mostOutstanding = 0;
    int fetchesBeforeFailure = -1;  // -1: never fails
    std::mt19937 noise{7};

    ScriptedDisplay(uint32_t w, uint32_t h) { resize(w, h); }
    void resize(uint32_t w, uint32_t h) {
        width = w;
        height = h;
        pixels.assign(size_t(w) * h, 0x00102030);
    }
    PixelRect whole() const { return {0, 0, width, height}; }
    void fill(const PixelRect& r, uint32_t colour) {
        for (uint32_t y = r.y; y < r.bottom(); ++y)
            for (uint32_t x = r.x; x < r.right(); ++x) pixels[size_t(y) * width + x] = (colour & 0xFFFFFF) | (noise() << 24);
    }
    // Copies at the ask, as the server does before the pool converts.
    void request(const PixelRect& r) {
        EXPECT_TRUE(whole().contains(r)) << r.x << "," << r.y << " " << r.width << "x" << r.height;
        EXPECT_LT(asked.size(), CaptureFramePool::fetchSlots) << "more fetches outstanding than slots";
        std::vector<uint32_t> copy;
        for (uint32_t y = r.y; y < r.bottom(); ++y)
            copy.insert(copy.end(), pixels.begin() + long(size_t(y) * width + r.x),
                        pixels.begin() + long(size_t(y) * width + r.right()));
        fetched.push_back(std::move(copy));
        asked.push_back(r);
        mostOutstanding = std::max(mostOutstanding, asked.size());
        fetchedPixels += r.area();
    }
    std::optional<SourcePixels> take() {
        EXPECT_FALSE(asked.empty());
        if (asked.empty()) return std::nullopt;
        const PixelRect r = asked.front();
        asked.pop_front();
        taken = std::move(fetched.front());
        fetched.pop_front();
        if (fetchesBeforeFailure == 0) {
            fetchesBeforeFailure = -1;
            return std::nullopt;
        }
        if (fetchesBeforeFailure > 0) --fetchesBeforeFailure;
        return SourcePixels{reinterpret_cast<const uint8_t*>(taken->data()), size_t(r.width) * 4, r};
    }
    CaptureFramePool::Fetch fetch() {
        return {[this](const PixelRect& r) { request(r); }, [this] { return take(); }};
    }
    CaptureSurface expected(uint32_t outW, uint32_t outH) const { return expected(ScaleMap{width, height, outW, outH}); }
    CaptureSurface expected(const ScaleMap& map) const {
        CaptureSurface s;
        s.width = map.outputWidth;
        s.height = map.outputHeight;
        s.bytesPerRow = map.outputWidth * 4;
        s.pixels.assign(size_t(map.outputWidth) * map.outputHeight * 4, 0);
        convertRectReference({reinterpret_cast<const uint8_t*>(pixels.data()), size_t(width) * 4, whole()}, map,
                             {0, 0, map.outputWidth, map.outputHeight}, s);
        return s;
    }
};

// A picture and the copy of it taken when it was handed out.
struct Held {
    std::shared_ptr<const CaptureSurface> picture;
    std::vector<uint8_t> asDelivered;
};

enum class Output { same, half, nearest, keepingAspect };

struct Case {
    const char* name;
    Output output;
    int held;  // pictures kept downstream at any time
    int depth;
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class CaptureFramePoolTest : public ::testing::TestWithParam<Case> {
protected:
    ScriptedDisplay display{320, 200};
    CaptureFramePool pool;
    std::deque<Held> held;
    std::vector<PixelRect> damage;  // not yet delivered
    int delivered = 0;

    ScaleMap map() const {
        switch (GetParam().output) {
            case Output::same: return {display.width, display.height, display.width, display.height};
            case Output::half: return {display.width, display.height, display.width / 2, display.height / 2};
            case Output::nearest: return {display.width, display.height, display.width * 3 / 4, display.height * 3 / 5};
            // A wider picture: the display whole between bars at its sides.
            case Output::keepingAspect: return ScaleMap::keepingAspect(display.width, display.height, 480, 240);
        }
        return {};
    }

    void draw(const PixelRect& r, uint32_t colour) {
        display.fill(r, colour);
        damage.push_back(r);
    }

    // One tick: a picture when there is damage, checked against the display.
    CaptureFramePool::Outcome tick() {
        if (damage.empty()) return CaptureFramePool::Outcome::delivered;  // idle
        CaptureFramePool::Request request;
        request.map = map();
        request.sourceDamage = damage;
        auto result = pool.assemble(request, display.fetch());
        EXPECT_TRUE(display.asked.empty()) << "a fetch left outstanding";
        if (result.outcome != CaptureFramePool::Outcome::delivered) return result.outcome;
        damage.clear();
        ++delivered;
        auto expected = display.expected(map());
        EXPECT_EQ(result.picture->pixels, expected.pixels) << "picture " << delivered;
        held.push_back({result.picture, result.picture->pixels});
        while (int(held.size()) > GetParam().held) held.pop_front();
        for (const auto& h : held) EXPECT_EQ(h.picture->pixels, h.asDelivered) << "a held picture changed";
        return result.outcome;
    }
};

TEST_P(CaptureFramePoolTest, EveryPictureShowsTheDisplayExactly) {
    pool.setDepth(GetParam().depth);
    std::mt19937 random(11);
    auto at = [&](uint32_t limit) { return uint32_t(random() % limit); };
    draw(display.whole(), 0x445566);  // the first picture is whole
    ASSERT_EQ(tick(), CaptureFramePool::Outcome::delivered);
    for (int step = 0; step < 60; ++step) {
        // Now and then nothing changes for a while.
        if (step % 9 == 0) {
            for (int idle = 0; idle < 3; ++idle) ASSERT_EQ(tick(), CaptureFramePool::Outcome::delivered);
        }
        // Drawings of several sizes in several places, sometimes two per tick,
        // odd edges and corners included.
        const uint32_t w = 1 + at(step % 7 == 0 ? 200 : 40), h = 1 + at(step % 5 == 0 ? 150 : 30);
        const PixelRect r{at(display.width - w + 1), at(display.height - h + 1), w, h};
        draw(r, uint32_t(random()));
        if (step % 4 == 0) draw({display.width - 1, display.height - 1, 1, 1}, uint32_t(random()));
        auto outcome = tick();
        if (outcome == CaptureFramePool::Outcome::noFreeBuffer) {
            held.clear();  // downstream lets go; the damage waits for the next tick
            ASSERT_EQ(tick(), CaptureFramePool::Outcome::delivered);
        }
        if (step == 30) {
            // The display changes size: everything is drawn afresh.
            display.resize(288, 180);
            draw(display.whole(), 0x778899);
            ASSERT_EQ(tick(), CaptureFramePool::Outcome::delivered);
        }
    }
    EXPECT_GE(delivered, 60);
}

TEST_P(CaptureFramePoolTest, AFailedFetchIsRetriedAndLeavesNoStalePixels) {
    pool.setDepth(GetParam().depth);
    draw(display.whole(), 0x101010);
    ASSERT_EQ(tick(), CaptureFramePool::Outcome::delivered);
    draw({10, 10, 30, 30}, 0xABCDEF);
    draw({200, 100, 50, 20}, 0x123456);
    display.fetchesBeforeFailure = 1;  // the second rectangle fails after the first was written
    EXPECT_EQ(tick(), CaptureFramePool::Outcome::fetchFailed);
    ASSERT_EQ(tick(), CaptureFramePool::Outcome::delivered);
    draw({15, 15, 5, 5}, 0x00FF00);
    ASSERT_EQ(tick(), CaptureFramePool::Outcome::delivered);
}

INSTANTIATE_TEST_SUITE_P(Outputs, CaptureFramePoolTest,
                         ::testing::Values(Case{"sameHoldNone", Output::same, 0, 3},
                                           Case{"sameHoldTwo", Output::same, 2, 3},
                                           Case{"sameDepthOne", Output::same, 0, 1},
                                           Case{"halfHoldOne", Output::half, 1, 3},
                                           Case{"halfHoldThree", Output::half, 3, 3},
                                           Case{"nearestHoldOne", Output::nearest, 1, 2},
                                           Case{"keepingAspectHoldOne", Output::keepingAspect, 1, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CaptureFramePool, ASmallChangeFetchesASmallRectangle) {
    ScriptedDisplay display(1280, 720);
    CaptureFramePool pool;
    const ScaleMap map{1280, 720, 1280, 720};
    auto fetch = display.fetch();
    CaptureFramePool::Request whole{map, {display.whole()}, {}, {}, {}};
    ASSERT_EQ(pool.assemble(whole, fetch).outcome, CaptureFramePool::Outcome::delivered);
    std::vector<std::shared_ptr<const CaptureSurface>> downstream;
    for (int i = 0; i < 2; ++i) {
        display.fetchedPixels = 0;
        display.fill({64 * uint32_t(i), 64, 64, 64}, 0xFF00FF);
        auto result = pool.assemble({map, {{64 * uint32_t(i), 64, 64, 64}}, {}, {}, {}}, fetch);
        ASSERT_EQ(result.outcome, CaptureFramePool::Outcome::delivered);
        EXPECT_EQ(display.fetchedPixels, 64u * 64u);
        EXPECT_EQ(result.dirty, (std::vector<PixelRect>{{64 * uint32_t(i), 64, 64, 64}}));
        downstream.push_back(result.picture);  // held: the next picture is another buffer
    }
}

TEST(CaptureFramePool, LargeRectanglesAreFetchedInBandsThatCoverThemExactly) {
    for (const ScaleMap& map : {ScaleMap{5120, 2880, 5120, 2880}, ScaleMap{5120, 2880, 2560, 1440},
                                ScaleMap{5120, 2880, 1707, 997}}) {
        const std::vector<PixelRect> rects{{0, 0, map.outputWidth, map.outputHeight}, {3, 5, 1, 1}};
        auto bands = CaptureFramePool::bands(map, rects);
        uint64_t covered = 0;
        for (const auto& band : bands) {
            EXPECT_LE(map.sourceFor(band).area() * 4, CaptureFramePool::bandBytes);
            covered += band.area();
        }
        EXPECT_EQ(covered, uint64_t(map.outputWidth) * map.outputHeight + 1);
        EXPECT_GT(bands.size(), 8u);
        EXPECT_EQ(bands.front().y, 0u);
        EXPECT_EQ(bands[bands.size() - 2].bottom(), map.outputHeight);
    }
}

// A change of many bands keeps the server a few bands ahead of the conversion
// (it answers several asks each time it runs); a band that fails in the middle
// leaves nothing outstanding and the next picture is exact.
TEST(CaptureFramePool, ManyBandsAreAskedForAheadAndAFailureInTheirMiddleLeavesNoneOutstanding) {
    ScriptedDisplay display(1024, 1024);  // 4 MB: four bands or more
    CaptureFramePool pool;
    const ScaleMap map{1024, 1024, 1024, 1024};
    const auto assemble = [&] {
        CaptureFramePool::Request whole{map, {display.whole()}, {}, {}, {}};
        return pool.assemble(whole, display.fetch());
    };
    ASSERT_EQ(assemble().outcome, CaptureFramePool::Outcome::delivered);
    EXPECT_EQ(display.mostOutstanding, CaptureFramePool::fetchSlots);

    display.fill(display.whole(), 0x336699);
    display.fetchesBeforeFailure = 2;
    EXPECT_EQ(assemble().outcome, CaptureFramePool::Outcome::fetchFailed);
    EXPECT_TRUE(display.asked.empty()) << "a fetch left outstanding";
    const auto again = assemble();
    ASSERT_EQ(again.outcome, CaptureFramePool::Outcome::delivered);
    EXPECT_EQ(again.picture->pixels, display.expected(1024, 1024).pixels);
}

TEST(CaptureFramePool, TheOverlayIsDrawnOverFreshPixelsOnly) {
    // An overlay that adds 1 to blue: drawn twice over the same pixels it shows as 2.
    ScriptedDisplay display(64, 64);
    CaptureFramePool pool;
    const ScaleMap map{64, 64, 64, 64};
    const PixelRect cursor{20, 20, 8, 8};
    auto overlay = [&](CaptureSurface& s) {
        for (uint32_t y = cursor.y; y < cursor.bottom(); ++y)
            for (uint32_t x = cursor.x; x < cursor.right(); ++x) ++s.pixels[size_t(y) * s.bytesPerRow + 4 * x];
    };
    auto fetch = display.fetch();
    std::shared_ptr<const CaptureSurface> last;
    for (const PixelRect& change : {display.whole(), PixelRect{22, 22, 2, 2}, PixelRect{0, 0, 4, 4}, PixelRect{27, 27, 9, 9}}) {
        display.fill(change, 0x000010);
        CaptureFramePool::Request request{map, {change}, {}, cursor, overlay};
        auto result = pool.assemble(request, fetch);
        ASSERT_EQ(result.outcome, CaptureFramePool::Outcome::delivered);
        auto expected = display.expected(64, 64);
        overlay(expected);
        EXPECT_EQ(result.picture->pixels, expected.pixels);
        last = result.picture;
    }
}

TEST(X11CaptureConversion, TheFastPathMatchesTheReferenceOnEveryShape) {
    // Widths around the vector width, odd offsets, and noise in every byte;
    // pictures larger than their display (a mirrored screen on a larger
    // iMac: twice as large, or by another ratio), at its shape between bars,
    // twice as wide there too.
    std::mt19937 random(3);
    struct Shape {
        uint32_t sourceW, sourceH, outW, outH;
        bool keepsAspect = false;
    };
    for (const Shape& shape : {Shape{37, 9, 37, 9}, Shape{64, 4, 64, 4}, Shape{38, 10, 19, 5}, Shape{18, 6, 9, 3},
                               Shape{50, 20, 33, 7}, Shape{16, 9, 32, 18}, Shape{12, 7, 32, 18}, Shape{7, 5, 37, 11},
                               Shape{16, 10, 32, 18, true}, Shape{20, 16, 32, 18, true}, Shape{48, 10, 32, 18, true},
                               Shape{21, 3, 42, 6}, Shape{10, 9, 32, 18, true}}) {
        std::vector<uint8_t> source(size_t(shape.sourceW) * shape.sourceH * 4);
        for (auto& b : source) b = uint8_t(random());
        const ScaleMap map = shape.keepsAspect ? ScaleMap::keepingAspect(shape.sourceW, shape.sourceH, shape.outW, shape.outH)
                                               : ScaleMap{shape.sourceW, shape.sourceH, shape.outW, shape.outH};
        for (const PixelRect& output : {PixelRect{0, 0, shape.outW, shape.outH}, PixelRect{1, 1, shape.outW - 2, 1},
                                        PixelRect{shape.outW - 3, 0, 3, shape.outH}, PixelRect{0, 0, 2, shape.outH},
                                        PixelRect{3, 2, shape.outW - 5, shape.outH - 3}}) {
            // The whole display, or only the part the rectangle reads, as a
            // band of the capture holds it.
            const SourcePixels all{source.data(), size_t(shape.sourceW) * 4, {0, 0, shape.sourceW, shape.sourceH}};
            const PixelRect read = map.sourceFor(output);
            const SourcePixels band{read.empty() ? nullptr : source.data() + (size_t(read.y) * shape.sourceW + read.x) * 4,
                                    size_t(shape.sourceW) * 4, read};
            for (const SourcePixels& pixels : {all, band}) {
                CaptureSurface fast, reference;
                for (auto* s : {&fast, &reference}) {
                    s->width = shape.outW;
                    s->height = shape.outH;
                    s->bytesPerRow = shape.outW * 4;
                    s->pixels.assign(size_t(shape.outW) * shape.outH * 4, 0x5A);
                }
                convertRect(pixels, map, output, fast);
                convertRectReference(all, map, output, reference);
                EXPECT_EQ(fast.pixels, reference.pixels)
                    << shape.sourceW << "x" << shape.sourceH << " → " << shape.outW << "x" << shape.outH << " at "
                    << output.x << "," << output.y << " " << output.width << "x" << output.height
                    << (pixels.data == source.data() ? " from the whole display" : " from its band");
            }
        }
    }
}

// The mirrored screen keeps its shape in the stream's picture: a screen of
// the stream's shape fills it, any other sits centred between black bars.
TEST(X11CaptureConversion, KeepingTheAspectFitsTheDisplayWholeAndCentred) {
    struct Fit {
        uint32_t sourceW, sourceH, outW, outH;
        PixelRect content;
    };
    for (const Fit& fit : {Fit{1920, 1080, 2560, 1440, {0, 0, 2560, 1440}}, Fit{2560, 1440, 2560, 1440, {0, 0, 2560, 1440}},
                           Fit{1280, 800, 2560, 1440, {128, 0, 2304, 1440}}, Fit{1280, 1024, 2560, 1440, {380, 0, 1800, 1440}},
                           Fit{3440, 1440, 2560, 1440, {0, 184, 2560, 1072}}, Fit{1920, 1080, 1280, 800, {0, 40, 1280, 720}}}) {
        const auto map = ScaleMap::keepingAspect(fit.sourceW, fit.sourceH, fit.outW, fit.outH);
        EXPECT_EQ(map.contentRect(), fit.content) << fit.sourceW << "x" << fit.sourceH << " in " << fit.outW << "x" << fit.outH;
        // The whole display shows, and nothing of it lands in the bars: the
        // content reads the display from edge to edge (a smaller picture
        // skips at most one step's worth of pixels at the far edges).
        EXPECT_EQ(map.outputFor({0, 0, fit.sourceW, fit.sourceH}), fit.content);
        const PixelRect read = map.sourceFor(fit.content);
        EXPECT_EQ(read.x, 0u);
        EXPECT_EQ(read.y, 0u);
        EXPECT_TRUE((PixelRect{0, 0, fit.sourceW, fit.sourceH}).contains(read));
        EXPECT_GE(read.width + (fit.sourceW + fit.content.width - 1) / fit.content.width, fit.sourceW);
        EXPECT_GE(read.height + (fit.sourceH + fit.content.height - 1) / fit.content.height, fit.sourceH);
    }
    const auto bars = ScaleMap::keepingAspect(1280, 800, 2560, 1440);
    EXPECT_EQ(bars.sourceFor({0, 0, 128, 1440}), PixelRect{}) << "a bar reads nothing";
    EXPECT_EQ(bars.sourceFor({120, 0, 10, 1}), (PixelRect{0, 0, 1, 1})) << "only the part past the bar reads";

    // The bars are opaque black, the display scaled between them.
    const std::vector<uint32_t> source(4, 0x00336699);
    CaptureSurface picture;
    picture.width = 4;
    picture.height = 2;
    picture.bytesPerRow = 16;
    picture.pixels.assign(32, 0x5A);
    const auto narrow = ScaleMap::keepingAspect(2, 2, 4, 2);
    convertRect({reinterpret_cast<const uint8_t*>(source.data()), 8, {0, 0, 2, 2}}, narrow, {0, 0, 4, 2}, picture);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, picture.pixels.data() + y * 16 + x * 4, 4);
            EXPECT_EQ(pixel, x == 0 || x == 3 ? 0xFF000000u : 0xFF336699u) << x << "," << y;
        }
}

TEST(X11CaptureConversion, PictureRectanglesMapToTheDisplayPixelsTheyRead) {
    const ScaleMap half{100, 60, 50, 30};
    EXPECT_EQ(half.outputFor({3, 5, 4, 1}), (PixelRect{1, 2, 3, 1}));
    EXPECT_EQ(half.sourceFor({1, 2, 3, 1}), (PixelRect{2, 4, 6, 2}));
    const ScaleMap nearest{100, 60, 30, 20};
    // Picture pixel p reads floor(p × 100 / 30): 10 → 33, 11 → 36; none reads 34 or 35.
    EXPECT_EQ(nearest.outputFor({34, 0, 2, 1}), PixelRect{});
    EXPECT_EQ(nearest.outputFor({33, 0, 1, 3}).x, 10u);
    EXPECT_EQ(nearest.sourceFor({10, 0, 2, 1}), (PixelRect{33, 0, 4, 1}));
    EXPECT_EQ(half.outputFor({99, 59, 1, 1}), (PixelRect{49, 29, 1, 1}));
}

}  // namespace
}  // namespace tarnwick::x11

namespace tarnwick::x11 {
namespace {

// Deep pictures hold 10-bit words widened from the display's 8-bit samples,
// each pixel widened once even where changed rectangles overlap, and a
// picture carried over from another buffer keeps its words.
TEST(CaptureFramePool, DeepPicturesHoldEachPixelWidenedOnce) {
    ScriptedDisplay display(96, 64);
    CaptureFramePool pool;
    const ScaleMap map{96, 64, 96, 64};
    auto fetch = display.fetch();
    auto deepOf = [](CaptureSurface s) {
        widenToDeep(s, {0, 0, s.width, s.height});
        return s.pixels;
    };
    std::vector<std::shared_ptr<const CaptureSurface>> downstream;
    const std::vector<std::vector<PixelRect>> changes = {
        {display.whole()},
        {{10, 10, 20, 20}, {20, 20, 20, 20}},  // overlapping, as a pointer's old and new places
        {{0, 0, 8, 8}},
        {{50, 5, 30, 40}, {50, 5, 30, 40}},
    };
    uint32_t colour = 0x0080FF;
    for (const auto& rects : changes) {
        for (const auto& r : rects) display.fill(r, colour += 0x030507);
        CaptureFramePool::Request request{map, rects, {}, {}, {}, true};
        auto result = pool.assemble(request, fetch);
        ASSERT_EQ(result.outcome, CaptureFramePool::Outcome::delivered);
        EXPECT_EQ(result.picture->pixelFormat, 0x6C313072u);  // 'l10r'
        EXPECT_EQ(result.picture->pixels, deepOf(display.expected(96, 64)));
        downstream.push_back(result.picture);  // every picture held: each comes from another buffer
        if (downstream.size() > 2) downstream.erase(downstream.begin());
    }
    // One sample: 0x80 widens to 0x202, opaque.
    CaptureSurface one;
    one.width = one.height = 1;
    one.bytesPerRow = 4;
    one.pixels = {0x00, 0x80, 0xFF, 0xFF};
    widenToDeep(one, {0, 0, 1, 1});
    uint32_t word = 0;
    std::memcpy(&word, one.pixels.data(), 4);
    EXPECT_EQ(word, 3u << 30 | 0x3FFu << 20 | 0x202u << 10 | 0x000u);
}

}  // namespace
}  // namespace tarnwick::x11
