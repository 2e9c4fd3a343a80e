// Capture host times on the wall clock, and plane views that keep their pixels.
#include <gtest/gtest.h>

#include "pipeline/CaptureClock.hpp"
#include "pipeline/CapturedFrame.hpp"

using namespace tarnwick;

TEST(CaptureClockTest, HostTimesWithinASecondMapToTheWallClock) {
    const uint64_t host = 50'000'000'000;
    const uint64_t wall = 1'700'000'000'000'000'000;
    struct Case {
        std::optional<uint64_t> hostTime;
        uint64_t expected;
    };
    // The offset between host time and host now is carried over to the wall clock in either
    // direction. Exactly one second back still counts as near; a missing or distant time falls
    // back to now.
    const Case cases[] = {
        {std::nullopt, wall},
        {host - 500'000'000, wall - 500'000'000},  // half a second ago
        {host + 250'000'000, wall + 250'000'000},  // shown a quarter second from now
        {host - 1'000'000'000, wall - 1'000'000'000},
        {host - 2'000'000'000, wall},  // more than a second away: now
        {host + 2'000'000'000, wall},
    };
    for (const auto& c : cases) EXPECT_EQ(CaptureClock::wallClockNs(c.hostTime, host, wall), c.expected);
}

TEST(CaptureClockTest, PlaneViewsKeepTheirPixelsAlive) {
    std::weak_ptr<const FramePixels> watch;
    NV12BufferView view;
    {
        auto buffer = std::make_shared<FramePixels>();
        buffer->width = 4;
        buffer->height = 2;
        buffer->format = CapturePixelFormat::nv12;
        // NV12 at 4 × 2 takes 12 bytes: two luma rows of 4, then one row of 4 with two interleaved
        // chroma pairs, which starts at offset 8.
        buffer->storage.assign(12, 7);
        buffer->planes = {FramePlane{0, 4, 4, 2}, FramePlane{8, 4, 2, 1}};
        watch = buffer;
        view = nv12Planes(buffer);
    }
    // The local pointer is gone by now, so the view alone must be keeping the storage alive.
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(view.luma[0], 7);
    EXPECT_EQ(view.chroma - view.luma, 8);
    EXPECT_EQ(view.chromaHeight, 1);
    // Clearing the view drops the last reference; a leaked one would leave the weak pointer valid.
    view = NV12BufferView{};
    EXPECT_TRUE(watch.expired());

    // A packed frame has no separate luma and chroma planes, so the result is an empty view that
    // callers can recognise by its null pointer and zero width.
    const auto onePlane = nv12Planes(FramePixels::packed(4, 2));
    EXPECT_EQ(onePlane.luma, nullptr);
    EXPECT_EQ(onePlane.width, 0);
}
