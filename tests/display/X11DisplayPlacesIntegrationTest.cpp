// Each iMac's display has a place of its own on a desk of the person's
// screens, and the screens never move for it unless it was put left of them:
// a private Xorg on the dummy driver, `xrandr` as the independent observer.
// - Three screens: Extend from Mirror puts the display right of all three,
//   names the screen it would have stood on where that screen stands, and
//   saves nothing (the place is no one's choice).
// - Two iMacs saved at one place: the one that comes second stands beside
//   the first, neither is read as mirroring the other, the first never moves,
//   and once the first ends the second closes up.
// - Left of the screens, then Mirror: the screens go back to their places and
//   the X screen shrinks to them.
// - A screen that grows or shrinks: the display beside it steps aside or
//   closes up. A display the person moves keeps that place.

#include <gtest/gtest.h>

#include <string>

#include "tests/display/X11DeskRig.hpp"

namespace tarnwick {
namespace {

using testing::deskProfile;
using testing::IMac;
using testing::said;
using testing::TwoScreens;

// The output a display of the app's took.
std::string outputOf(const TwoScreens& desk, DisplayID display) {
    const auto monitor = desk.server->monitor(display);
    if (!monitor || monitor->outputs.empty()) return {};
    return desk.server->outputName(monitor->outputs.front()).value_or("");
}

// Gives a screen of the dummy driver a mode of width × height, as the
// desktop's display settings do.
void giveMode(const TwoScreens& desk, const std::string& output, int width, int height) {
    const std::string name = "places-" + std::to_string(width) + "x" + std::to_string(height);
    desk.xrandr("--newmode " + name + " 0 " + std::to_string(width) + " " + std::to_string(width + 1) + " " +
                std::to_string(width + 2) + " " + std::to_string(width + 3) + " " + std::to_string(height) + " " +
                std::to_string(height + 1) + " " + std::to_string(height + 2) + " " + std::to_string(height + 3));
    desk.xrandr("--addmode " + output + " " + name);
    desk.xrandr("--output " + output + " --mode " + name);
}

TEST(X11DisplayPlaces, OnThreeScreensExtendFromMirrorStandsRightOfAllAndMovesNoScreen) {
    TwoScreens desk;
    if (auto why = desk.start(0, 1920); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(desk.xorg.lightOutput("DUMMY2", 3840, 0, 1920, 1080), "");
    const std::string screens = desk.monitors();
    ASSERT_EQ(screens, "DUMMY0 1920x1080+0+0\nDUMMY1 1920x1080+1920+0\nDUMMY2 1920x1080+3840+0\n");
    IMac den(desk.xorg.display(), desk.displays);
    ASSERT_TRUE(den.create());
    EXPECT_EQ(desk.monitors(), screens + "iMac · 1280 × 800 1280x800+5760+0\n");
    ASSERT_TRUE(den.switchTo(DisplayMode::mirror));
    EXPECT_EQ(desk.monitors(), screens + "iMac · 1280 × 800 1920x1080+0+0\n");

    testing::LogRecorder logs;
    ASSERT_TRUE(den.switchTo(DisplayMode::extend));
    EXPECT_EQ(desk.monitors(), screens + "iMac · 1280 × 800 1280x800+5760+0\n") << "the screens moved for the display";
    EXPECT_TRUE(logs.contains("Tarnwick: display " + std::to_string(den.id()) +
                              " would stand on the screen DUMMY1 (1920x1080+1920+0); it stands beside it at +5760+0"))
        << said(logs);
    EXPECT_TRUE(desk.displays->standsAside(den.id()));
    den.desktop->saveArrangement();
    EXPECT_FALSE(den.desktop->savedOrigin(deskProfile())) << "a place nobody chose was saved";
    den.session->destroyDisplay();
    EXPECT_EQ(desk.monitors(), screens);
}

TEST(X11DisplayPlaces, TwoIMacsSavedAtOnePlaceStandSideBySideAndTheFirstNeverMoves) {
    TwoScreens desk;
    if (auto why = desk.start(0, 1920); !why.empty()) GTEST_SKIP() << why;
    const std::string screens = desk.monitors();
    IMac den(desk.xorg.display(), desk.displays), loft(desk.xorg.display(), desk.displays);
    loft.request.identity = "service:Tarnwick Loft";
    den.saved(3840, 0);
    loft.saved(3840, 0);
    ASSERT_TRUE(den.create());
    ASSERT_TRUE(den.join());
    ASSERT_TRUE(loft.create());
    testing::LogRecorder logs;
    ASSERT_TRUE(loft.join());
    const std::string both = desk.monitors();
    EXPECT_EQ(both, screens + "iMac · 1280 × 800 (2) 1280x800+5120+0\niMac · 1280 × 800 1280x800+3840+0\n");
    EXPECT_FALSE(desk.displays->isInMirrorSet(den.id()));
    EXPECT_FALSE(desk.displays->isInMirrorSet(loft.id()));
    EXPECT_TRUE(logs.contains("would stand on the display \"iMac · 1280 × 800\" (1280x800+3840+0); it stands beside "
                              "it at +5120+0"))
        << said(logs);
    EXPECT_FALSE(logs.contains("is back at its saved place")) << said(logs);
    // Either join again, and each unmirroring, leaves both where they are.
    ASSERT_TRUE(den.join());
    ASSERT_TRUE(loft.join());
    den.desktop->unmirrorIfNeeded();
    loft.desktop->unmirrorIfNeeded();
    EXPECT_EQ(desk.monitors(), both);
    // The second one's place is nobody's choice: its own saved place stays.
    EXPECT_TRUE(desk.displays->standsAside(loft.id()));
    loft.desktop->extendedArrangementRecordingArmed = true;
    loft.desktop->saveArrangement();
    EXPECT_EQ(loft.desktop->savedOrigin(deskProfile()),
              (SavedDisplayPlacement{SavedDisplayPlacement::Kind::relativeOffset, 3840, 0}));

    den.session->destroyDisplay();
    EXPECT_EQ(desk.monitors(), screens + "iMac · 1280 × 800 (2) 1280x800+3840+0\n");
    EXPECT_FALSE(desk.displays->standsAside(loft.id()));
    loft.session->destroyDisplay();
    EXPECT_EQ(desk.monitors(), screens);
}

TEST(X11DisplayPlaces, LeftOfTheScreensThenMirrorGivesTheScreensTheirPlacesBack) {
    TwoScreens desk;
    if (auto why = desk.start(0, 1920); !why.empty()) GTEST_SKIP() << why;
    const std::string screens = desk.monitors();
    IMac den(desk.xorg.display(), desk.displays);
    ASSERT_TRUE(den.create());
    den.saved(-1280, 0);
    ASSERT_TRUE(den.join());
    EXPECT_EQ(desk.monitors(), "DUMMY0 1920x1080+1280+0\nDUMMY1 1920x1080+3200+0\niMac · 1280 × 800 1280x800+0+0\n");
    ASSERT_TRUE(den.switchTo(DisplayMode::mirror));
    EXPECT_EQ(desk.monitors(), screens + "iMac · 1280 × 800 1920x1080+0+0\n") << "a strip no screen shows";
    EXPECT_EQ(desk.screenSize(), "current 3840 x 1080");
    // Extend again: back left of them, as the person chose.
    ASSERT_TRUE(den.switchTo(DisplayMode::extend));
    EXPECT_EQ(desk.monitors(), "DUMMY0 1920x1080+1280+0\nDUMMY1 1920x1080+3200+0\niMac · 1280 × 800 1280x800+0+0\n");
    den.session->destroyDisplay();
    EXPECT_EQ(desk.monitors(), screens);
    EXPECT_EQ(desk.screenSize(), "current 3840 x 1080");
}

TEST(X11DisplayPlaces, AScreenThatGrowsOrShrinksMovesTheDisplayBesideIt) {
    TwoScreens desk;
    if (auto why = desk.start(0, 1920); !why.empty()) GTEST_SKIP() << why;
    IMac den(desk.xorg.display(), desk.displays);
    ASSERT_TRUE(den.create());
    ASSERT_EQ(desk.displays->bounds(den.id()), (DisplayRect{3840, 0, 1280, 800}));
    struct Case {
        const char* name;
        int width, height;
        std::string expected;
    };
    const Case cases[] = {
        {"the second screen grown: the display steps aside", 2560, 1440,
         "DUMMY0 1920x1080+0+0\nDUMMY1 2560x1440+1920+0\niMac · 1280 × 800 1280x800+4480+0\n"},
        {"shrunk: it closes up", 1280, 1024,
         "DUMMY0 1920x1080+0+0\nDUMMY1 1280x1024+1920+0\niMac · 1280 × 800 1280x800+3200+0\n"},
    };
    for (const auto& c : cases) {
        giveMode(desk, "DUMMY1", c.width, c.height);
        desk.displays->arrangeDisplays();
        EXPECT_EQ(desk.monitors(), c.expected) << c.name;
    }
    // The screen just held the screens and the display (as xrandr left it):
    // no strip is left where the display stood.
    EXPECT_EQ(desk.screenSize(), "current 4480 x 1080");
    // Laid out again with nothing changed, nothing moves.
    const std::string settled = desk.monitors();
    desk.displays->arrangeDisplays();
    EXPECT_EQ(desk.monitors(), settled);
    den.session->destroyDisplay();
}

TEST(X11DisplayPlaces, ADisplayThePersonMovesKeepsThatPlace) {
    TwoScreens desk;
    if (auto why = desk.start(0, 1920); !why.empty()) GTEST_SKIP() << why;
    IMac den(desk.xorg.display(), desk.displays);
    ASSERT_TRUE(den.create());
    const std::string output = outputOf(desk, den.id());
    ASSERT_EQ(output.rfind("DUMMY", 0), 0u) << desk.monitors();
    desk.xrandr("--output " + output + " --below DUMMY0");
    testing::LogRecorder logs;
    desk.displays->arrangeDisplays();
    EXPECT_EQ(desk.displays->bounds(den.id()), (DisplayRect{0, 1080, 1280, 800})) << desk.monitors();
    EXPECT_TRUE(logs.contains("Tarnwick: display " + std::to_string(den.id()) + " was put at +0+1080; it keeps that place"))
        << said(logs);
    EXPECT_FALSE(desk.displays->standsAside(den.id()));
    den.desktop->extendedArrangementRecordingArmed = true;
    den.desktop->saveArrangement();
    EXPECT_EQ(den.desktop->savedOrigin(deskProfile()),
              (SavedDisplayPlacement{SavedDisplayPlacement::Kind::relativeOffset, 0, 1080}));
    // The second screen grows below the main one's row: the display stays below the main screen.
    giveMode(desk, "DUMMY1", 2560, 1440);
    desk.displays->arrangeDisplays();
    EXPECT_EQ(desk.displays->bounds(den.id()), (DisplayRect{0, 1080, 1280, 800})) << desk.monitors();
    den.session->destroyDisplay();
}

}  // namespace
}  // namespace tarnwick
