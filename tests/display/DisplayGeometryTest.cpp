// Where a display may stand among the person's screens without covering one:
// where it is asked to when nothing is in its way, else slid along its row to
// the nearer free side.

#include <gtest/gtest.h>

#include <vector>

#include "display/DisplayGeometry.hpp"

namespace tarnwick {
namespace {

TEST(DisplayGeometry, OverlapIsSharedAreaNotATouchingEdge) {
    const DisplayRect screen{0, 0, 1920, 1080};
    struct Case {
        const char* name;
        DisplayRect other;
        bool overlaps;
    };
    const Case cases[] = {
        {"beside it, edges touching", {1920, 0, 1280, 800}, false},
        {"below it, edges touching", {0, 1080, 1280, 800}, false},
        {"one pixel onto it", {1919, 0, 1280, 800}, true},
        {"on it whole (a mirror)", {0, 0, 1920, 1080}, true},
        {"inside it", {100, 100, 10, 10}, true},
        {"an empty rectangle", {100, 100, 0, 10}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(overlaps(screen, c.other), c.overlaps) << c.name;
        EXPECT_EQ(overlaps(c.other, screen), c.overlaps) << c.name;
    }
}

TEST(DisplayGeometry, ADisplayInTheWayOfAScreenSlidesToTheNearerFreeSide) {
    // The main screen at +0+0 and a second one at +1920+0, each 1920 × 1080.
    const std::vector<DisplayRect> screens = {{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}};
    struct Case {
        const char* name;
        DisplayRect wanted;
        DisplayPoint place;
    };
    const Case cases[] = {
        {"beside both: it stays", {3840, 0, 1280, 800}, {3840, 0}},
        {"left of both: it stays", {-1280, 200, 1280, 800}, {-1280, 200}},
        {"below them: it stays", {500, 1080, 1280, 800}, {500, 1080}},
        {"beside the main screen, where the second stands: right of the second", {1920, 0, 1280, 800}, {3840, 0}},
        {"on the main screen near its left edge: left of it", {100, 50, 1280, 800}, {-1280, 50}},
        {"across both, nearer the right: right of the second", {3000, 0, 1280, 800}, {3840, 0}},
        {"a tie: to the right", {960, 0, 1920, 1080}, {3840, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(nearestFreePlace(c.wanted, screens), c.place) << c.name;
}

TEST(DisplayGeometry, ASlidePassesEveryDisplayInItsWay) {
    // Screens with a gap too narrow for the display between them, and a
    // second iMac's display right beyond: the slide passes all of them.
    const std::vector<DisplayRect> taken = {{0, 0, 1920, 1080}, {2200, 0, 1920, 1080}, {4120, 0, 1280, 800}};
    EXPECT_EQ(nearestFreePlace({1800, 0, 1280, 800}, taken), (DisplayPoint{-1280, 0}));
    EXPECT_EQ(nearestFreePlace({2300, 0, 1280, 800}, taken), (DisplayPoint{5400, 0}));
    // A gap wide enough takes it.
    EXPECT_EQ(nearestFreePlace({2000, 0, 200, 800}, taken), (DisplayPoint{2000, 0}));
    EXPECT_EQ(nearestFreePlace({2100, 0, 200, 800}, taken), (DisplayPoint{2000, 0}));
}

}  // namespace
}  // namespace tarnwick
