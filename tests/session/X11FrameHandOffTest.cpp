// The captured picture goes to the video pipeline without a copy: the
// pipeline's pixels are the capture buffer itself, and the capture's pool
// writes no buffer the pipeline still holds.

#include "session/linux/X11FrameHandOff.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "display/x11/X11CaptureFramePool.hpp"

using namespace tarnwick;
using x11::CaptureFramePool;

namespace {

// A display of one colour at a time, fetched the way the server copies.
struct OneColourDisplay {
    static constexpr uint32_t width = 96, height = 64;
    uint32_t colour = 0;
    std::deque<std::vector<uint32_t>> fetched;
    std::deque<x11::PixelRect> asked;
    std::vector<uint32_t> taken;

    CaptureFramePool::Fetch fetch() {
        return {[this](const x11::PixelRect& r) {
                    fetched.emplace_back(size_t(r.area()), colour);
                    asked.push_back(r);
                },
                [this]() -> std::optional<x11::SourcePixels> {
                    taken = std::move(fetched.front());
                    fetched.pop_front();
                    const x11::PixelRect r = asked.front();
                    asked.pop_front();
                    return x11::SourcePixels{reinterpret_cast<const uint8_t*>(taken.data()), size_t(r.width) * 4, r};
                }};
    }
    CaptureFramePool::Request change() const {
        const x11::ScaleMap map{width, height, width, height};
        return {map, {{0, 0, width, height}}, {}, {}, {}};
    }
};

uint32_t firstPixel(const FramePixels& pixels) {
    uint32_t value = 0;
    std::memcpy(&value, pixels.plane(0), 4);
    return value & 0xFFFFFF;
}

}  // namespace

TEST(X11FrameHandOff, ThePipelineReadsTheCaptureBufferInPlace) {
    auto surface = std::make_shared<CaptureSurface>();
    surface->width = 5;
    surface->height = 3;
    surface->bytesPerRow = 24;  // rows padded past their 20 bytes
    surface->pixels.assign(24 * 3, 7);
    const PixelBuffer pixels = framePixelsOf(surface);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->plane(0), surface->pixels.data());
    EXPECT_EQ(pixels->bytesPerRow(0), 24u);
    EXPECT_EQ(pixels->width, 5);
    EXPECT_EQ(pixels->height, 3);
    EXPECT_EQ(pixels->format, CapturePixelFormat::bgra8);
    // The pixels keep the picture alive after the capture let go of it.
    const std::weak_ptr<CaptureSurface> watch = surface;
    surface.reset();
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(pixels->plane(0)[0], 7);
}

TEST(X11FrameHandOff, APictureWhoseRowsDoNotFitItsBufferIsNotHandedOn) {
    struct Case {
        const char* name;
        uint32_t width, height, bytesPerRow;
        size_t bytes;
    };
    for (const Case& c : {Case{"no pixels", 0, 0, 0, 0}, Case{"rows shorter than the width", 4, 2, 12, 24},
                          Case{"buffer shorter than its rows", 4, 2, 16, 20},
                          Case{"last row short", 4, 3, 20, 20 * 2 + 12}}) {
        auto surface = std::make_shared<CaptureSurface>();
        surface->width = c.width;
        surface->height = c.height;
        surface->bytesPerRow = c.bytesPerRow;
        surface->pixels.assign(c.bytes, 0);
        EXPECT_FALSE(framePixelsOf(surface)) << c.name;
    }
    EXPECT_FALSE(framePixelsOf(nullptr));
    // The last row needs only its own pixels, not the padding after them.
    auto tight = std::make_shared<CaptureSurface>();
    tight->width = 4;
    tight->height = 3;
    tight->bytesPerRow = 20;
    tight->pixels.assign(20 * 2 + 16, 0);
    EXPECT_TRUE(framePixelsOf(tight));
}

TEST(X11FrameHandOff, ThePoolWritesNoBufferThePipelineStillHolds) {
    OneColourDisplay display;
    CaptureFramePool pool;
    pool.setDepth(2);
    auto fetch = display.fetch();

    display.colour = 0x111111;
    auto first = pool.assemble(display.change(), fetch);
    ASSERT_EQ(first.outcome, CaptureFramePool::Outcome::delivered);
    PixelBuffer held = framePixelsOf(first.picture);
    const CaptureSurface* heldBuffer = first.picture.get();
    first = {};  // only the pipeline holds the first picture now

    // Every later picture goes to the other buffer while the pipeline holds the first.
    for (uint32_t colour : {0x222222u, 0x333333u, 0x444444u}) {
        display.colour = colour;
        auto next = pool.assemble(display.change(), fetch);
        ASSERT_EQ(next.outcome, CaptureFramePool::Outcome::delivered);
        EXPECT_NE(next.picture.get(), heldBuffer);
        EXPECT_EQ(firstPixel(*held), 0x111111u) << "the held picture was written";
    }
    // With that buffer held as well, there is no buffer to write.
    auto second = pool.assemble(display.change(), fetch);
    ASSERT_EQ(second.outcome, CaptureFramePool::Outcome::delivered);
    PixelBuffer alsoHeld = framePixelsOf(second.picture);
    second = {};
    display.colour = 0x555555;
    EXPECT_EQ(pool.assemble(display.change(), fetch).outcome, CaptureFramePool::Outcome::noFreeBuffer);
    EXPECT_EQ(firstPixel(*held), 0x111111u);
    EXPECT_EQ(firstPixel(*alsoHeld), 0x444444u);
    // Once the pipeline lets go, the buffer is written again.
    held.reset();
    auto again = pool.assemble(display.change(), fetch);
    ASSERT_EQ(again.outcome, CaptureFramePool::Outcome::delivered);
    EXPECT_EQ(again.picture.get(), heldBuffer);
}

TEST(X11FrameHandOff, ChangedRectanglesKeepTheirPlaces) {
    const auto rects = changedRectsOf({DisplayRect{1, 2, 30, 40}, DisplayRect{100, 0, 8, 8}});
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0], (PixelRect{1, 2, 30, 40}));
    EXPECT_EQ(rects[1], (PixelRect{100, 0, 8, 8}));
}
