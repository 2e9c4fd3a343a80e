// Where the app's displays stand among the person's screens, worked out anew
// after each change of the desk: right of everything on the main screen's
// row unless a place was chosen, never on a screen or on another display of
// the app's, the one that came first keeping its place, no gap left beside
// a display, and the screens moved only by as much as a display chosen left
// of (above) them needs.

#include <gtest/gtest.h>

#include <vector>

#include "display/DisplayLayout.hpp"

namespace tarnwick {
namespace {

constexpr DisplayID kMain = 1, kSecond = 2, kThird = 3, kDen = 10, kLoft = 11;

// The main screen at +0+0 and the person's other screens right of it, each 1920 × 1080.
std::vector<LayoutScreen> screensInARow(int count) {
    std::vector<LayoutScreen> screens;
    for (int i = 0; i < count; ++i) screens.push_back({DisplayID(kMain + i), {1920.0 * i, 0, 1920, 1080}});
    return screens;
}

LayoutDisplay iMac(DisplayID id, AskedPlace asked, double width = 1280, double height = 800) {
    return {id, width, height, asked};
}

AskedPlace chosen(double x, double y, double width = 1280, double height = 800) {
    return AskedPlace::chosenAt({x, y, width, height}, {0, 0, 1920, 1080});
}

TEST(DisplayLayout, AChosenPlaceKeepsTheSideAndTheEdgeThatFacesTheMainScreen) {
    const DisplayRect main{1920, 0, 1920, 1080};
    struct Case {
        const char* name;
        DisplayRect display;
        AskedPlace place;
    };
    const Case cases[] = {
        {"right of it, lower", {3840, 200, 1280, 800}, {AskedPlace::Kind::chosen, DisplaySide::right, 1920, 200, 0}},
        {"left of it, beyond a screen", {-1280, 0, 1280, 800}, {AskedPlace::Kind::chosen, DisplaySide::left, -1920, 0, 0}},
        {"below it", {2000, 1080, 1280, 800}, {AskedPlace::Kind::chosen, DisplaySide::below, 1080, 80, 0}},
        {"above it", {1920, -800, 1280, 800}, {AskedPlace::Kind::chosen, DisplaySide::above, 0, 0, 0}},
        {"on it: beside it", {2000, 100, 1280, 800}, AskedPlace::beside()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AskedPlace::chosenAt(c.display, main), c.place) << c.name;
        const DisplayRect start = c.place.kind == AskedPlace::Kind::beside ? DisplayRect{3840, 0, 1280, 800} : c.display;
        EXPECT_EQ(c.place.start(c.display.width, c.display.height, main), start) << c.name;
    }
    // Grown, a display left of the main screen keeps its right edge where it was.
    EXPECT_EQ(cases[1].place.start(2560, 1600, main), (DisplayRect{-2560, 0, 2560, 1600}));
}

TEST(DisplayLayout, EachDisplayFindsItsPlaceAndOnlyALeftPlaceMovesTheScreens) {
    struct Case {
        const char* name;
        int screens;
        std::vector<LayoutDisplay> displays;
        DisplayLayout layout;
    };
    const Case cases[] = {
        {"three screens, beside: right of all three, past the second",
         3,
         {iMac(kDen, AskedPlace::beside())},
         {{0, 0}, {{kDen, {5760, 0, 1280, 800}, true, kSecond}}}},
        {"one screen, beside: right of it",
         1,
         {iMac(kDen, AskedPlace::beside())},
         {{0, 0}, {{kDen, {1920, 0, 1280, 800}, false, std::nullopt}}}},
        {"two iMacs whose places are one: the one that came later stands beside the other",
         1,
         {iMac(kDen, chosen(1920, 0)), iMac(kLoft, chosen(1920, 0))},
         {{0, 0}, {{kDen, {1920, 0, 1280, 800}, false, std::nullopt}, {kLoft, {3200, 0, 1280, 800}, true, kDen}}}},
        {"the first of them gone: the other back at its place",
         1,
         {iMac(kLoft, chosen(1920, 0))},
         {{0, 0}, {{kLoft, {1920, 0, 1280, 800}, false, std::nullopt}}}},
        {"left of the screens: they move right by its width",
         2,
         {iMac(kDen, chosen(-1280, 0))},
         {{1280, 0}, {{kDen, {0, 0, 1280, 800}, false, std::nullopt}}}},
        {"above the main screen: everything moves down",
         1,
         {iMac(kDen, chosen(0, -800))},
         {{0, 800}, {{kDen, {0, 0, 1280, 800}, false, std::nullopt}}}},
        {"left of the screens, then a mirror: the screens stay moved and the mirror is on the main one",
         2,
         {iMac(kDen, chosen(-1280, 0)), iMac(kLoft, AskedPlace::mirrorOf(0))},
         {{1280, 0},
          {{kDen, {0, 0, 1280, 800}, false, std::nullopt}, {kLoft, {1280, 0, 1920, 1080}, false, std::nullopt}}}},
        {"only a mirror: nothing moves",
         3,
         {iMac(kDen, AskedPlace::mirrorOf(0))},
         {{0, 0}, {{kDen, {0, 0, 1920, 1080}, false, std::nullopt}}}},
        {"chosen right of the third screen, the third gone: it closes up",
         2,
         {iMac(kDen, chosen(5760, 0))},
         {{0, 0}, {{kDen, {3840, 0, 1280, 800}, true, std::nullopt}}}},
        {"chosen below the second screen, at the main screen's corner: it stays",
         2,
         {iMac(kDen, chosen(1920, 1080))},
         {{0, 0}, {{kDen, {1920, 1080, 1280, 800}, false, std::nullopt}}}},
        {"chosen left, grown onto the main screen: further left, keeping clear of it",
         1,
         {iMac(kDen, chosen(-1280, 0), 2560, 1600)},
         {{2560, 0}, {{kDen, {0, 0, 2560, 1600}, false, std::nullopt}}}},
    };
    for (const auto& c : cases) EXPECT_EQ(layOutDisplays(screensInARow(c.screens), kMain, c.displays), c.layout) << c.name;
}

TEST(DisplayLayout, AScreenThatGrowsOrShrinksMovesTheDisplaysBesideIt) {
    // The main screen and a second one right of it; two iMacs beside them.
    const std::vector<LayoutDisplay> both = {iMac(kDen, AskedPlace::beside()), iMac(kLoft, AskedPlace::beside())};
    struct Case {
        const char* name;
        double secondWidth;
        double den;
        double loft;
    };
    const Case cases[] = {
        {"as it was", 1920, 3840, 5120},
        {"the second grown: both step aside", 2560, 4480, 5760},
        {"the second shrunk: both close up", 1280, 3200, 4480},
    };
    for (const auto& c : cases) {
        const std::vector<LayoutScreen> screens = {{kMain, {0, 0, 1920, 1080}}, {kSecond, {1920, 0, c.secondWidth, 1080}}};
        const auto layout = layOutDisplays(screens, kMain, both);
        ASSERT_EQ(layout.displays.size(), 2u);
        EXPECT_EQ(layout.displays[0].rect.x, c.den) << c.name;
        EXPECT_EQ(layout.displays[1].rect.x, c.loft) << c.name;
        EXPECT_EQ(layout.shift, (DisplayPoint{0, 0})) << c.name;
    }
    // A screen lit where the display stood, on the main screen's right: the display steps aside.
    const std::vector<LayoutScreen> lit = {{kMain, {0, 0, 1920, 1080}}, {kThird, {1920, 0, 1280, 1024}}};
    const auto layout = layOutDisplays(lit, kMain, {iMac(kDen, chosen(1920, 0))});
    EXPECT_EQ(layout.displays.front(), (LaidOutDisplay{kDen, {3200, 0, 1280, 800}, true, kThird}));
}

TEST(DisplayLayout, ADisplayThatCameEarlierKeepsItsPlace) {
    // Both asked for +1920+0: the one listed first has it, whichever it is.
    const auto den = iMac(kDen, chosen(1920, 0)), loft = iMac(kLoft, chosen(1920, 0));
    const auto denFirst = layOutDisplays(screensInARow(1), kMain, {den, loft});
    const auto loftFirst = layOutDisplays(screensInARow(1), kMain, {loft, den});
    EXPECT_EQ(denFirst.displays[0].rect.x, 1920);
    EXPECT_EQ(loftFirst.displays[0].rect.x, 1920);
    EXPECT_EQ(loftFirst.displays[1], (LaidOutDisplay{kDen, {3200, 0, 1280, 800}, true, kLoft}));
    // Laid out again from where they stand, nothing moves.
    std::vector<LayoutDisplay> again;
    for (const auto& out : loftFirst.displays)
        again.push_back(iMac(out.id, AskedPlace::chosenAt(out.rect, {0, 0, 1920, 1080})));
    const auto twice = layOutDisplays(screensInARow(1), kMain, again);
    EXPECT_EQ(twice.displays[0].rect, loftFirst.displays[0].rect);
    EXPECT_EQ(twice.displays[1].rect, loftFirst.displays[1].rect);
}

}  // namespace
}  // namespace tarnwick
