// Where a display may stand among the person's screens without covering one:
// where it is asked to when nothing is in its way, else slid away from the
// main screen (never back over the screens, which would move them all), and
// how it closes up over a gap beside it.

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

TEST(DisplayGeometry, ADisplayInTheWayOfAScreenSlidesAwayFromTheMainScreen) {
    // The main screen at +0+0 and a second one at +1920+0, each 1920 × 1080.
    const std::vector<DisplayRect> screens = {{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}};
    struct Case {
        const char* name;
        DisplayRect wanted;
        DisplaySide away;
        DisplayPoint place;
    };
    const Case cases[] = {
        {"beside both: it stays", {3840, 0, 1280, 800}, DisplaySide::right, {3840, 0}},
        {"left of both: it stays", {-1280, 200, 1280, 800}, DisplaySide::left, {-1280, 200}},
        {"below them: it stays", {500, 1080, 1280, 800}, DisplaySide::below, {500, 1080}},
        {"beside the main screen, where the second stands: right of the second", {1920, 0, 1280, 800},
         DisplaySide::right, {3840, 0}},
        // The left slide is the shorter one, yet it would move both screens.
        {"on the main screen near its left edge, asked right: right of both", {100, 50, 1280, 800}, DisplaySide::right,
         {3840, 50}},
        {"on the main screen near its left edge, asked left: left of it", {100, 50, 1280, 800}, DisplaySide::left,
         {-1280, 50}},
        {"across both: right of the second", {3000, 0, 1280, 800}, DisplaySide::right, {3840, 0}},
        {"on the main screen, asked below: below it", {960, 0, 1920, 1080}, DisplaySide::below, {960, 1080}},
        {"on the main screen, asked above: above it", {960, 500, 1920, 1080}, DisplaySide::above, {960, -1080}},
    };
    for (const auto& c : cases) EXPECT_EQ(freePlaceTowards(c.wanted, screens, c.away), c.place) << c.name;
}

TEST(DisplayGeometry, ASlidePassesEveryDisplayInItsWay) {
    // Screens with a gap too narrow for the display between them, and a
    // second iMac's display right beyond: the slide passes all of them.
    const std::vector<DisplayRect> taken = {{0, 0, 1920, 1080}, {2200, 0, 1920, 1080}, {4120, 0, 1280, 800}};
    EXPECT_EQ(freePlaceTowards({1800, 0, 1280, 800}, taken, DisplaySide::right), (DisplayPoint{5400, 0}));
    EXPECT_EQ(freePlaceTowards({2300, 0, 1280, 800}, taken, DisplaySide::right), (DisplayPoint{5400, 0}));
    EXPECT_EQ(freePlaceTowards({1800, 0, 1280, 800}, taken, DisplaySide::left), (DisplayPoint{-1280, 0}));
    // A gap wide enough takes it.
    EXPECT_EQ(freePlaceTowards({2000, 0, 200, 800}, taken, DisplaySide::right), (DisplayPoint{2000, 0}));
    EXPECT_EQ(freePlaceTowards({2100, 0, 200, 800}, taken, DisplaySide::left), (DisplayPoint{2000, 0}));
    EXPECT_EQ(freePlaceTowards({2100, 0, 200, 800}, taken, DisplaySide::right), (DisplayPoint{5400, 0}));
}

TEST(DisplayGeometry, ADisplayClosesUpOverTheGapOnItsRow) {
    // The main screen, a second screen beyond a gap, and a display below the main screen.
    const std::vector<DisplayRect> taken = {{0, 0, 1920, 1080}, {2400, 0, 1280, 1024}, {0, 1080, 1280, 800}};
    struct Case {
        const char* name;
        DisplayRect display;
        DisplaySide towards;
        DisplayPoint place;
    };
    const Case cases[] = {
        {"right of both beyond a gap: beside the second", {5000, 0, 1280, 800}, DisplaySide::left, {3680, 0}},
        {"touching the second already: it stays", {3680, 100, 1280, 800}, DisplaySide::left, {3680, 100}},
        {"lower on its row than the second: beside the main screen", {3000, 1040, 1280, 800}, DisplaySide::left,
         {1920, 1040}},
        {"nothing left of it on its row: it stays", {-3000, 2000, 1280, 800}, DisplaySide::left, {-3000, 2000}},
        {"left of everything beyond a gap: beside the main screen", {-2000, 0, 1280, 800}, DisplaySide::right,
         {-1280, 0}},
        {"far below: up against the display below the main screen", {100, 4000, 1280, 800}, DisplaySide::above,
         {100, 1880}},
        {"above beyond a gap: down against the main screen", {500, -2000, 1280, 800}, DisplaySide::below,
         {500, -800}},
    };
    for (const auto& c : cases) EXPECT_EQ(closedUpPlace(c.display, taken, c.towards), c.place) << c.name;
}

}  // namespace
}  // namespace tarnwick
