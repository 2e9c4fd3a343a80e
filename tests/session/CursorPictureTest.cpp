// The pointer's picture at the receiver's size, and the cursor type read off
// a picture's geometry.
#include <gtest/gtest.h>

#include "session/CursorPicture.hpp"

using namespace tarnwick;

namespace {

TEST(CursorPicture, ASixteenByTwentyFourCursorGoesAsThirtyTwoByFortyEightWithItsHotSpotDoubled) {
    SessionCursorImage image{9, 16, 24, 3, 5, std::vector<uint32_t>(16 * 24, 0xFF336699u)};
    const auto doubled = doubledCursorImage(image);
    EXPECT_EQ(doubled.width, 32);
    EXPECT_EQ(doubled.height, 48);
    EXPECT_EQ(doubled.hotX, 6);
    EXPECT_EQ(doubled.hotY, 10);
    EXPECT_EQ(doubled.serial, 9u);
    EXPECT_EQ(doubled.argb, std::vector<uint32_t>(32 * 48, 0xFF336699u));
}

TEST(CursorPicture, NewPixelsMixTheirNeighboursSmoothly) {
    // Transparent then opaque white: the edge softens over the two middle pixels.
    SessionCursorImage image{1, 2, 1, 0, 0, {0x00000000u, 0xFFFFFFFFu}};
    const auto doubled = doubledCursorImage(image);
    const std::vector<uint32_t> row = {0x00000000u, 0x40404040u, 0xBFBFBFBFu, 0xFFFFFFFFu};
    ASSERT_EQ(doubled.argb.size(), 8u);
    EXPECT_EQ(std::vector<uint32_t>(doubled.argb.begin(), doubled.argb.begin() + 4), row);
    EXPECT_EQ(std::vector<uint32_t>(doubled.argb.begin() + 4, doubled.argb.end()), row);
}

TEST(CursorPicture, AnInconsistentPictureComesBackEmpty) {
    EXPECT_TRUE(doubledCursorImage(SessionCursorImage{1, 2, 2, 0, 0, {1u, 2u, 3u}}).argb.empty());
    EXPECT_EQ(doubledCursorImage(SessionCursorImage{1, 0, 2, 0, 0, {}}).width, 0);
}

TEST(CursorPicture, TypeFromGeometry) {
    struct Case {
        double w, h, hx, hy;
        int type;
    };
    const std::vector<Case> cases = {
        {8, 8, 4, 4, 3},    // middle of a square: left-right resize
        {8, 16, 4, 8, 1},   // middle of a tall one: I-beam
        {8, 16, 3, 0, 2},   // top row, a little right of the corner: pointing hand
        {16, 16, 0, 0, 0},  // the corner: arrow
        {16, 16, 10, 0, 0},
        {0, 16, 0, 8, 0},
        {24, 8, 13.9, 4, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cursorTypeFromGeometry(c.w, c.h, c.hx, c.hy), c.type) << c.w << "x" << c.h << " @" << c.hx << "," << c.hy;
}

}  // namespace
