// The virtual displays on a desk of two screens: a private Xorg on the dummy
// driver with two lit outputs (the main screen DUMMY0 and a second one,
// DUMMY1), in both layouts (main left, main right), `xrandr` as the
// independent observer. A display never stands on one of the person's
// screens (made, from Mirror, at a saved place a screen took since), a place
// left of both keeps the screens apart and each goes back to its own place
// when the display ends, two iMacs of one name get a monitor each, another
// program's monitor stays where it is, and on a screen that cannot grow
// Mirror needs no room. A display that grows keeps its side, and one that
// ends leaves no gap.

#include <gtest/gtest.h>

#include <string>

#include "tests/display/X11DeskRig.hpp"
#include "tests/support/XvfbServer.hpp"

namespace tarnwick {
namespace {

using testing::deskProfile;
using testing::IMac;
using testing::said;
using testing::TwoScreens;

TEST(X11DisplayTwoScreens, ExtendPutsTheDisplayBesideBothScreensFromTheStartFromMirrorAndAtASavedPlace) {
    TwoScreens desk;
    if (auto why = desk.start(0, 1920); !why.empty()) GTEST_SKIP() << why;
    const std::string before = desk.monitors();
    ASSERT_EQ(before, "DUMMY0 1920x1080+0+0\nDUMMY1 1920x1080+1920+0\n");
    IMac den(desk.xorg.display(), desk.displays);
    ASSERT_TRUE(den.create());
    EXPECT_EQ(desk.monitors(), before + "iMac · 1280 × 800 1280x800+3840+0\n");

    testing::LogRecorder logs;
    ASSERT_TRUE(den.switchTo(DisplayMode::mirror));
    EXPECT_EQ(desk.monitors(), before + "iMac · 1280 × 800 1920x1080+0+0\n");
    ASSERT_TRUE(den.switchTo(DisplayMode::extend));
    EXPECT_EQ(desk.monitors(), before + "iMac · 1280 × 800 1280x800+3840+0\n") << "Extend put the display on a screen";
    EXPECT_TRUE(logs.contains("Tarnwick: display " + std::to_string(den.id()) +
                              " would stand on the screen DUMMY1 (1920x1080+1920+0); it stands beside it at +3840+0"))
        << said(logs);
    EXPECT_TRUE(logs.contains("is its own desktop again"));

    // A place saved before the second screen came, right of the main one:
    // the second screen stands there now.
    ASSERT_TRUE(den.switchTo(DisplayMode::mirror));
    den.source = DisplayCaptureSource::extendedDesktop;
    den.saved(1920, 0);
    logs.clear();
    ASSERT_TRUE(den.join());
    EXPECT_EQ(desk.monitors(), before + "iMac · 1280 × 800 1280x800+3840+0\n");
    EXPECT_TRUE(logs.contains("would stand on the screen DUMMY1 (1920x1080+1920+0); it stands beside it at +3840+0"))
        << said(logs);
    EXPECT_FALSE(logs.contains("is back at its saved place")) << "the log says the display is where it is not";

    den.session->destroyDisplay();
    EXPECT_EQ(desk.monitors(), before);
    EXPECT_EQ(desk.screenSize(), "current 3840 x 1080");
}

// The main screen right of the second; the iMac's place saved left of both.
TEST(X11DisplayTwoScreens, APlaceLeftOfBothScreensKeepsThemApartAndEachGoesBackToItsOwnPlace) {
    TwoScreens desk;
    if (auto why = desk.start(1920, 0); !why.empty()) GTEST_SKIP() << why;
    const std::string before = desk.monitors();
    ASSERT_EQ(before, "DUMMY0 1920x1080+1920+0\nDUMMY1 1920x1080+0+0\n");
    IMac den(desk.xorg.display(), desk.displays);
    ASSERT_TRUE(den.create());
    den.saved(-3200, 0);
    testing::LogRecorder logs;
    ASSERT_TRUE(den.join());
    const std::string leftOfBoth = "DUMMY0 1920x1080+3200+0\nDUMMY1 1920x1080+1280+0\niMac · 1280 × 800 1280x800+0+0\n";
    EXPECT_EQ(desk.monitors(), leftOfBoth) << "the screens folded onto one another";
    EXPECT_TRUE(logs.contains("is back at its saved place for this iMac (-3200,0 from the main display)")) << said(logs);
    den.session->destroyDisplay();
    EXPECT_EQ(desk.monitors(), before) << "the screens did not go back each to its own place";
    EXPECT_EQ(desk.screenSize(), "current 3840 x 1080");

    // The person puts the display left of both with xrandr (which moves the
    // screens right for it): they come back too.
    ASSERT_TRUE(den.create());
    const auto ours = desk.server->monitor(den.id());
    ASSERT_TRUE(ours && ours->outputs.size() == 1u);
    const std::string output = desk.server->outputName(ours->outputs.front()).value_or("");
    desk.xrandr("--output " + output + " --left-of DUMMY1");
    EXPECT_EQ(desk.displays->bounds(den.id()), (DisplayRect{0, 0, 1280, 800})) << desk.monitors();
    EXPECT_EQ(desk.monitors(), leftOfBoth);
    den.session->destroyDisplay();
    EXPECT_EQ(desk.monitors(), before);
}

// A display left of both screens that grows with its new mode: it stands on
// neither, and keeps its side: its right edge stays beside the second screen,
// and the screens step right by as much as it grew.
TEST(X11DisplayTwoScreens, ADisplayThatGrowsStandsOnNoScreen) {
    TwoScreens desk;
    if (auto why = desk.start(1920, 0); !why.empty()) GTEST_SKIP() << why;
    IMac den(desk.xorg.display(), desk.displays);
    den.request.profile.hiDPI = true;  // 1280 × 800 points, and its low-resolution twin
    den.request.profile.panelWidth = 2560;
    den.request.profile.panelHeight = 1600;
    ASSERT_TRUE(den.create());
    const DisplayModeInfo sharp{1280, 800, 2560, 1600, 60}, low{1280, 800, 1280, 800, 60};
    ASSERT_TRUE(den.platform->setDisplayMode(den.id(), low));
    den.saved(-3200, 0);
    ASSERT_TRUE(den.join());
    ASSERT_EQ(desk.displays->bounds(den.id()), (DisplayRect{0, 0, 1280, 800})) << desk.monitors();
    testing::LogRecorder logs;
    ASSERT_TRUE(den.platform->setDisplayMode(den.id(), sharp));
    EXPECT_EQ(desk.monitors(), "DUMMY0 1920x1080+4480+0\nDUMMY1 1920x1080+2560+0\niMac · 2560 × 1600 2560x1600+0+0\n");
    EXPECT_TRUE(logs.contains("Tarnwick: the screen DUMMY1 moves from +1280+0 to +2560+0")) << said(logs);
    EXPECT_EQ(desk.screenSize(), "current 6400 x 1600");
    // Back at its first size it is beside the second screen again, the screens back beside it.
    ASSERT_TRUE(den.platform->setDisplayMode(den.id(), low));
    EXPECT_EQ(desk.monitors(), "DUMMY0 1920x1080+3200+0\nDUMMY1 1920x1080+1280+0\niMac · 2560 × 1600 1280x800+0+0\n");
    EXPECT_EQ(desk.screenSize(), "current 5120 x 1080");
    den.session->destroyDisplay();
    EXPECT_EQ(desk.monitors(), "DUMMY0 1920x1080+1920+0\nDUMMY1 1920x1080+0+0\n");
}

// Two iMacs whose displays have one name ("iMac · 1280 × 800"): a monitor
// each, side by side; the first one's end leaves no gap: the second closes up
// beside the screens, and a display that comes next stands beside it.
TEST(X11DisplayTwoScreens, TwoIMacsOfOneNameGetAMonitorEach) {
    TwoScreens desk;
    if (auto why = desk.start(0, 1920); !why.empty()) GTEST_SKIP() << why;
    const std::string before = desk.monitors();
    IMac den(desk.xorg.display(), desk.displays), loft(desk.xorg.display(), desk.displays);
    loft.request.identity = "service:Tarnwick Loft";
    ASSERT_TRUE(den.create());
    ASSERT_TRUE(loft.create());
    EXPECT_NE(den.id(), loft.id());
    EXPECT_EQ(desk.monitors(),
              before + "iMac · 1280 × 800 (2) 1280x800+5120+0\niMac · 1280 × 800 1280x800+3840+0\n");
    const auto denMonitor = desk.server->monitor(den.id()), loftMonitor = desk.server->monitor(loft.id());
    ASSERT_TRUE(denMonitor && loftMonitor);
    ASSERT_EQ(denMonitor->outputs.size(), 1u);
    ASSERT_EQ(loftMonitor->outputs.size(), 1u);
    EXPECT_NE(denMonitor->outputs, loftMonitor->outputs) << "two displays on one output";

    den.session->destroyDisplay();
    EXPECT_EQ(desk.monitors(), before + "iMac · 1280 × 800 (2) 1280x800+3840+0\n") << "a gap where Den's display stood";
    EXPECT_EQ(desk.screenSize(), "current 5120 x 1080");
    EXPECT_TRUE(desk.server->monitor(loft.id()));
    // The name is free again for the next display.
    ASSERT_TRUE(den.create());
    EXPECT_NE(desk.monitors().find("iMac · 1280 × 800 1280x800+5120+0\n"), std::string::npos) << desk.monitors();
    den.session->destroyDisplay();
    loft.session->destroyDisplay();
    EXPECT_EQ(desk.monitors(), before);
}

// A monitor another program made (no output of its own) is neither moved
// nor recorded as the app's: it stays where it is through a placement left
// of the screens that moves them, and through the display's end.
TEST(X11DisplayTwoScreens, AnotherProgramsMonitorStaysWhereItIs) {
    TwoScreens desk;
    if (auto why = desk.start(0, 1920); !why.empty()) GTEST_SKIP() << why;
    desk.xrandr("--setmonitor half 960/254x1080/286+0+0 none");
    const std::string before = desk.monitors();
    ASSERT_NE(before.find("half 960x1080+0+0\n"), std::string::npos) << before;
    IMac den(desk.xorg.display(), desk.displays);
    ASSERT_TRUE(den.create());
    den.saved(-1280, 0);
    ASSERT_TRUE(den.join());
    const std::string during = desk.monitors();
    EXPECT_NE(during.find("DUMMY0 1920x1080+1280+0\n"), std::string::npos) << during;
    EXPECT_NE(during.find("half 960x1080+0+0\n"), std::string::npos) << "another program's monitor moved\n" << during;
    for (const auto& m : x11::ScreenChangeRecord(*desk.server).read().monitors) EXPECT_NE(m.name, "half");
    den.session->destroyDisplay();
    EXPECT_EQ(desk.monitors(), before);
}

// Plain Xvfb, its screen 1920 × 1080 and no bigger: Mirror makes its display
// on the main screen's rectangle; Extend, which needs room beside it, cannot.
TEST(X11DisplayTwoScreens, OnAScreenThatCannotGrowMirrorNeedsNoRoom) {
    testing::XvfbServer xvfb(1920, 1080);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    auto displays = X11DisplayConfiguration::connect(xvfb.display(), X11DisplayConfiguration::Changes::allowed);
    ASSERT_TRUE(displays);
    IMac den(xvfb.display(), displays);
    den.source = DisplayCaptureSource::extendedDesktop;
    EXPECT_FALSE(den.create());
    den.source = DisplayCaptureSource::desktopMirror;
    ASSERT_TRUE(den.create());
    EXPECT_EQ(displays->bounds(den.id()), (DisplayRect{0, 0, 1920, 1080}));
    EXPECT_EQ(displays->mirrorsDisplay(den.id()), displays->mainDisplayID());
    // Its own mode stays its own, for when it leaves the mirror.
    EXPECT_EQ(den.platform->currentMode(den.id()), (DisplayModeInfo{1280, 800, 1280, 800, 60}));
    den.session->destroyDisplay();
    EXPECT_EQ(displays->onlineDisplayIDs().size(), 1u);
}

}  // namespace
}  // namespace tarnwick
