// The virtual displays on a desk of two screens: a private Xorg on the dummy
// driver with two lit outputs (the main screen DUMMY0 and a second one,
// DUMMY1), in both layouts (main left, main right), `xrandr` as the
// independent observer. A display never stands on one of the person's
// screens (made, from Mirror, at a saved place a screen took since), a place
// left of both keeps the screens apart and each goes back to its own place
// when the display ends, two iMacs of one name get a monitor each, another
// program's monitor stays where it is, and on a screen that cannot grow
// Mirror needs no room.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "display/DisplayModeController.hpp"
#include "display/ReceiverBackedVirtualDisplaySession.hpp"
#include "display/SenderExtendedDesktop.hpp"
#include "display/VirtualDisplayModeMemory.hpp"
#include "display/x11/X11DisplayConfiguration.hpp"
#include "display/x11/X11VirtualDisplayPlatform.hpp"
#include "platform/Clock.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/x11/X11ScreenChangeRecord.hpp"
#include "platform/x11/X11Server.hpp"
#include "tests/display/DisplayTestSupport.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/XScreenSize.hpp"
#include "tests/support/XorgDummyServer.hpp"
#include "tests/support/XvfbServer.hpp"

namespace tarnwick {
namespace {

// An iMac of 1280 × 800, named as the peer's stand-in receivers are.
MonitorDisplayProfile deskProfile() {
    MonitorDisplayProfile p = testing::studioProfile();
    p.computerName.reset();
    p.panelWidth = p.modeWidth = 1280;
    p.panelHeight = p.modeHeight = 800;
    p.hiDPI = false;
    return p;
}

std::string said(const testing::LogRecorder& logs) {
    std::string text;
    for (const auto& line : logs.lines()) text += line + "\n";
    return text;
}

// One iMac's display and the join that places it, over the server's displays.
struct IMac {
    IMac(const std::string& display, std::shared_ptr<X11DisplayConfiguration> configuration)
        : platform(X11VirtualDisplayPlatform::connect(display)), displays(std::move(configuration)) {
        services.platform = platform;
        services.clock = {[] { return uptimeSeconds(); }, [](double, std::function<void()>) {}};
        services.defaults = UserDefaults::ephemeral();
        services.modeMemory = &memory;
        session = std::make_shared<ReceiverBackedVirtualDisplaySession>(services);
        request.profile = deskProfile();
        request.identity = "service:Tarnwick Den";
        DisplaySessionContext context;
        context.captureSource = [this] { return source; };
        context.isStreaming = [] { return true; };
        context.lidOverrideActive = [] { return false; };
        context.activeProfile = [] { return std::optional(deskProfile()); };
        context.virtualDisplayID = [this] { return session->displayID(); };
        context.pinReceiverDisplayIdentity = [](const MonitorDisplayProfile&) { return std::string("Den"); };
        context.receiverDefaults = defaults;
        desktop = std::make_shared<SenderExtendedDesktop>(context, displays, clock.clock());
    }
    bool create() {
        testing::TestHostOff real;
        request.mirrorsMainDisplay = source == DisplayCaptureSource::desktopMirror;
        return session->createDisplay(request);
    }
    DisplayID id() const { return session->displayID(); }
    // Saves a place dx, dy from the main display, as a session before this one did.
    void saved(int dx, int dy) {
        const std::string text = "{\"dx\":" + std::to_string(dx) + ",\"dy\":" + std::to_string(dy) + "}";
        defaults->set(desktop->extendedArrangementKey(deskProfile()), DefaultsValue(Bytes(text.begin(), text.end())));
    }
    bool switchTo(DisplayMode mode) {
        testing::TestHostOff real;
        source = mode == DisplayMode::mirror ? DisplayCaptureSource::desktopMirror : DisplayCaptureSource::extendedDesktop;
        const DisplayID main = displays->mainDisplayID();
        DisplayModeController controller(displays, DisplayModeController::appLog(), nullptr, [main] { return main; });
        DisplayModeRepoint repoint;
        return switchDisplayMode(*desktop, mode, controller, repoint);
    }
    // The join's placement at the start of an Extend session.
    bool join() {
        std::optional<bool> placed;
        desktop->forceExtendedDesktop(id(), [&](bool ok) { placed = ok; });
        clock.runAll();
        return placed.value_or(false);
    }

    std::shared_ptr<X11VirtualDisplayPlatform> platform;
    std::shared_ptr<X11DisplayConfiguration> displays;
    VirtualDisplayModeMemory memory{UserDefaults::ephemeral()};
    VirtualDisplayServices services;
    std::shared_ptr<ReceiverBackedVirtualDisplaySession> session;
    ReceiverBackedVirtualDisplaySession::CreateRequest request;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::ephemeral();
    DisplayCaptureSource source = DisplayCaptureSource::extendedDesktop;
    ManualClock clock;
    std::shared_ptr<SenderExtendedDesktop> desktop;
};

// The dummy driver's server with the person's two 1920 × 1080 screens.
struct TwoScreens {
    testing::XorgDummyServer xorg{8192, 4096};
    std::unique_ptr<testing::XScreenSize> first;
    std::shared_ptr<x11::Server> server;
    std::shared_ptr<X11DisplayConfiguration> displays;

    // Empty once both screens are lit, the main one at `mainX` and the second at `secondX`.
    std::string start(int mainX, int secondX) {
        if (!xorg.started()) return xorg.failure();
        if (!testing::hasProgram("xrandr")) return "xrandr is not installed";
        first = std::make_unique<testing::XScreenSize>(xorg.display(), 1920, 1080);
        if (!first->ok()) return first->failure();
        if (auto why = xorg.lightOutput("DUMMY1", 3840, 0, 1920, 1080); !why.empty()) return why;
        xrandr("--output DUMMY0 --pos " + std::to_string(mainX) + "x0 --output DUMMY1 --pos " + std::to_string(secondX) +
               "x0 --fb 3840x1080");
        server = x11::Server::connect(xorg.display());
        displays = X11DisplayConfiguration::connect(xorg.display(), X11DisplayConfiguration::Changes::allowed);
        if (!server || !displays) return "no RandR 1.5 connection";
        return {};
    }
    std::string xrandr(const std::string& arguments) const {
        return testing::commandOutput("DISPLAY=" + xorg.display() + " xrandr " + arguments + " 2>&1");
    }
    // Where each monitor stands, as `xrandr --listmonitors` says it: "NAME
    // WxH+X+Y" lines, sorted (the server's order is none of the person's).
    std::string monitors() const {
        const std::string listed = xrandr("--listmonitors");
        static const std::regex line(R"(\d+: [+*]*(.+?) (\d+)/\d+x(\d+)/\d+\+(\d+)\+(\d+))");
        std::vector<std::string> lines;
        for (std::sregex_iterator it(listed.begin(), listed.end(), line), end; it != end; ++it)
            lines.push_back((*it)[1].str() + " " + (*it)[2].str() + "x" + (*it)[3].str() + "+" + (*it)[4].str() + "+" +
                            (*it)[5].str() + "\n");
        std::sort(lines.begin(), lines.end());
        std::string text;
        for (const auto& l : lines) text += l;
        return text;
    }
    std::string screenSize() const {
        std::smatch current;
        const std::string all = xrandr("");
        return std::regex_search(all, current, std::regex("current [0-9]+ x [0-9]+")) ? current.str() : all;
    }
};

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
// neither (there is no room at the top left for it, so right of both).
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
    EXPECT_EQ(desk.monitors(), "DUMMY0 1920x1080+3200+0\nDUMMY1 1920x1080+1280+0\niMac · 2560 × 1600 2560x1600+5120+0\n");
    EXPECT_TRUE(logs.contains("at its new size 2560x1600 would stand on another display at +0+0; it stands at +5120+0"))
        << said(logs);
    den.session->destroyDisplay();
    EXPECT_EQ(desk.monitors(), "DUMMY0 1920x1080+1920+0\nDUMMY1 1920x1080+0+0\n");
}

// Two iMacs whose displays have one name ("iMac · 1280 × 800"): a monitor
// each, side by side; the first one's end leaves the second where it is.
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
    EXPECT_EQ(desk.monitors(), before + "iMac · 1280 × 800 (2) 1280x800+5120+0\n");
    EXPECT_TRUE(desk.server->monitor(loft.id()));
    // The name is free again for the next display.
    ASSERT_TRUE(den.create());
    EXPECT_NE(desk.monitors().find("iMac · 1280 × 800 1280x800+6400+0\n"), std::string::npos) << desk.monitors();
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
