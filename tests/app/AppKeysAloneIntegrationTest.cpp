// The running `tarnwick` worked with the keys alone (XTest presses through
// the X server, no mouse) under Xvfb with openbox while an iMac (the
// receiver peer) streams, read back by a screen reader's view over AT-SPI.
// Every window and every page of the home window takes Tab, Shift+Tab,
// Space and Return (each choice and switch pressed and put back, each menu
// opened and closed) without the app ending, the stream going on; the app
// then quits with Ctrl+Q, or ends on SIGTERM, with status 0. The menu bar
// opens by F10 and by Alt with its titles' mnemonics, its items go by the
// arrows and Return (Help › Diagnostics opens its window, Help › Set-up
// Check shows the check on the connection page, Tarnwick › Quit ends the
// app); the sidebar's set-up check line is a button Tab reaches and a
// screen reader presses. Pictures, trees and logs go to test-artifacts/keysalone.

#include <gtest/gtest.h>
#include <X11/keysym.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/AccessibleTree.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/ReaderKeysSteps.hpp"
#include "tests/app/SolidWindow.hpp"
#include "tests/support/TextTail.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* kPictures = "keysalone";

// The desktop, the peer and the app dialling it with the first run done,
// until the first picture arrives.
void startKeysDesk(DesktopRig& rig, std::map<std::string, std::string> environment = {}) {
    rig.startDesktop();
    if (::testing::Test::HasFatalFailure()) return;
    rig.startPeer();
    if (::testing::Test::HasFatalFailure()) return;
    rig.writeSettings({{"app.tarnwick.preferences.firstRunDone", {{"bool", true}}}});
    rig.startApp({"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport", "network"},
                 std::move(environment));
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(rig.peer->waitUntil([&] { return rig.peer->picture().appliedPackets() > 0; }, 30s))
        << "nothing streamed\n" << rig.tail();
}

// The app streaming to the peer, run as a screen reader has it run.
struct StreamingKeys {
    ReadAloudRig rig{kPictures};
    std::string skip;

    StreamingKeys() {
        if (auto why = enterPrivateNetwork(); !why.empty()) {
            skip = why;
            return;
        }
        skip = rig.skipReason();
    }

    void start() { startKeysDesk(rig, {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}}); }

    bool alive() { return rig.app && !rig.app->waitForExit(0ms); }
    // Whether the screen's pictures still reach the peer: a window of one
    // colour shown in a corner of the screen reaches it within 15 s.
    bool streams() {
        const size_t applied = rig.peer->picture().appliedPackets();
        SolidWindow corner(rig.xvfb.display(), 1500, 940, 80, 40);
        return rig.peer->waitUntil([&] { return rig.peer->picture().appliedPackets() != applied; }, 15s);
    }
    // The whole screen's picture, kept as `name`.
    void shootScreen(const std::string& name) const {
        const auto shots = testArtifacts(kPictures);
        std::filesystem::create_directories(shots);
        commandOutput("timeout 10 import -display " + rig.xvfb.display() + " -window root " + (shots / name).string() +
                      " 2>/dev/null");
    }
    // The app's exit status once it ends (within 15 s).
    std::optional<int> ends() { return rig.app->waitForExit(15s); }
};

// The titles of the menu bar, as a screen reader says them.
bool isBarTitle(const std::string& name) {
    return name == saidMenuTitle(say("sender.menu.app")) || name == saidMenuTitle(say("sender.menu.help"));
}

// The item of an open menu of the app that is highlighted now.
std::optional<AccessibleNode> highlightedMenuItem(ReadAloudRig& rig) {
    const auto app = rig.reader->application("tarnwick");
    if (!app) return std::nullopt;
    std::vector<const AccessibleNode*> found;
    collectNodes(*app, [](const AccessibleNode& n) {
        return n.role == "menu item" && n.showing && n.has(AccessibleState::focused) && !isBarTitle(n.name);
    }, found);
    if (found.empty()) return std::nullopt;
    return *found.front();
}

bool highlights(ReadAloudRig& rig, const std::string& item) {
    return rig.waitFor([&] {
        const auto now = highlightedMenuItem(rig);
        return now && now->name == item;
    }, 2s);
}

// Presses `keysym` where the keyboard goes (an open menu) until the menu
// highlights `item`, at most `most` times.
bool arrowTo(ReadAloudRig& rig, uint32_t keysym, const std::string& item, int most = 14) {
    const auto named = [&] {
        const auto now = highlightedMenuItem(rig);
        return now ? now->name : std::string();
    };
    for (int i = 0; i < most; ++i) {
        const std::string before = named();
        if (before == item) return true;
        rig.person->press(keysym);
        rig.waitFor([&] { return named() != before; }, 1s);
    }
    return highlights(rig, item);
}

// The controls the keys change and that the walk puts back: a choice (a
// radio button, the one chosen put back after), a switch (a check box,
// pressed twice), a menu (opened with Space and closed with Escape). The
// iMac-only choice is left alone: it turns this computer's own panel off.
bool walkPresses(const AccessibleNode& n) {
    if (n.role == "radio button") return n.name != say("sender.panel.imac_only");
    return n.role == "check box" || n.role == "combo box";
}

// Whether the focus is on the control `take` finds (once the page has settled).
bool keepsFocus(ReadAloudRig& rig, xcb_window_t window, const NodeTest& take) {
    return rig.waitFor([&] {
        const auto at = focusedIn(rig, window);
        return at && take(*at);
    }, 3s);
}

// Puts the control `take` finds back in its state (`checked`) with Tab and
// Space, once the page has settled after the press before (a page built
// afresh as its state changes may be built again as the app follows).
bool putBack(ReadAloudRig& rig, xcb_window_t window, const NodeTest& take, bool checked, const std::string& what) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::this_thread::sleep_for(1500ms);
        if (comesTo(rig, window, take, AccessibleState::checked, checked, 100ms)) return true;
        if (tabOnto(rig, window, take, what)) pressKey(rig, window, XK_space);
        if (comesTo(rig, window, take, AccessibleState::checked, checked)) return true;
    }
    return false;
}

// Walks `window` with the keys: Tab once round (every control reached, in
// the order seen), Shift+Tab once round, then each choice, switch and menu
// pressed and put back.
void walkWindow(StreamingKeys& s, xcb_window_t window, const std::string& name) {
    ReadAloudRig& rig = s.rig;
    rig.shoot(window, name + ".png");
    const auto round = tabRound(rig, window, name);
    for (size_t i = 0; i < round.size(); ++i) {
        rig.person->pressWithShiftIn(window, XK_Tab);
        std::this_thread::sleep_for(150ms);
    }
    ASSERT_TRUE(s.alive()) << name << ": the app ended under Tab and Shift+Tab\n" << rig.tail();
    std::vector<AccessibleNode> pressed;
    for (const auto& n : keyControls(rig, window))
        if (walkPresses(n)) pressed.push_back(n);
    const auto checkedChoices = [&] {
        return nodesIn(rig, window, [](const AccessibleNode& n) {
            return n.role == "radio button" && n.has(AccessibleState::checked);
        });
    };
    for (const auto& control : pressed) {
        const NodeTest same = named(control.role, control.name);
        const std::string what = name + ": " + said(control);
        const auto at = tabOnto(rig, window, same, what);
        if (!at) continue;
        const bool checked = at->has(AccessibleState::checked);
        if (control.role == "combo box") {
            pressKey(rig, window, XK_space);
            rig.person->press(XK_Escape);
            std::this_thread::sleep_for(300ms);
        } else if (control.role == "check box") {
            // A switch: Space turns it, and again puts it back (one the app
            // turns back itself, as the drive's off the cable, stays).
            pressKey(rig, window, XK_space);
            if (comesTo(rig, window, same, AccessibleState::checked, !checked, 2s)) {
                EXPECT_TRUE(keepsFocus(rig, window, same)) << what << ": the focus left it as it turned";
                EXPECT_TRUE(putBack(rig, window, same, checked, what)) << what << ": not put back";
            }
        } else if (!checked) {
            // A choice: Space chooses it (the page may be built afresh under
            // the focus), then the choice it replaced is chosen again.
            const auto before = checkedChoices();
            pressKey(rig, window, XK_space);
            ASSERT_TRUE(s.alive()) << what << ": the app ended on Space\n" << rig.tail();
            EXPECT_TRUE(comesTo(rig, window, same, AccessibleState::checked)) << what << ": Space did not choose it";
            EXPECT_TRUE(keepsFocus(rig, window, same)) << what << ": the focus left it as it was chosen";
            for (const auto& earlier : before) {
                const NodeTest again = named(earlier.role, earlier.name);
                if (comesTo(rig, window, again, AccessibleState::checked, true, 500ms)) continue;  // another group's
                EXPECT_TRUE(putBack(rig, window, again, true, what + ", then " + said(earlier)))
                    << said(earlier) << " not chosen again";
            }
        }
        ASSERT_TRUE(s.alive()) << what << ": the app ended\n" << rig.tail();
    }
}

}  // namespace

// Every page of the home window, reached by its sidebar row with Space or
// Return, then walked with the keys; the iMac streams on; Ctrl+Q quits.
TEST(AppKeysAlone, EveryHomePageTakesTheKeysWhileStreamingAndCtrlQQuits) {
    StreamingKeys s;
    if (!s.skip.empty()) GTEST_SKIP() << s.skip;
    s.start();
    if (HasFatalFailure()) return;
    ReadAloudRig& rig = s.rig;
    const xcb_window_t main = roleWindow(rig, "main");
    ASSERT_NE(main, 0u);

    // The rows of the sidebar: This Mac, the iMac itself, then its pages.
    const auto imacRow = nodeOnceShown(rig, main, [](const AccessibleNode& n) {
        return n.role == "push button" && n.name.find(", live") != std::string::npos;
    });
    ASSERT_TRUE(imacRow) << "no live iMac in the sidebar\n" << rig.tail();
    const std::string imac = imacRow->name.substr(0, imacRow->name.find(", live"));
    struct Page {
        std::string name;
        NodeTest row;
    };
    const std::string thisMacSummary = say("sender.home.sending_to", {{"count", "1"}});
    std::vector<Page> pages{
        {"this-computer", [&](const AccessibleNode& n) {
             return n.role == "push button" && n.name.size() > thisMacSummary.size() &&
                    n.name.compare(n.name.size() - thisMacSummary.size(), std::string::npos, thisMacSummary) == 0;
         }},
        {"imac-status", [&](const AccessibleNode& n) { return n.role == "push button" && n.name.rfind(imac + ", ", 0) == 0; }},
    };
    for (const char* page : {"display", "sound", "keyboard", "camera", "drive", "connection"})
        pages.push_back({std::string("page-") + page, named("push button", say(std::string("sender.v4.tab.") + page))});
    bool useReturn = false;
    for (const auto& page : pages) {
        SCOPED_TRACE(page.name);
        if (!tabOnto(rig, main, page.row, "the row of " + page.name)) continue;
        pressKey(rig, main, (useReturn = !useReturn) ? XK_Return : XK_space);
        std::this_thread::sleep_for(1500ms);  // the page's blocks have arrived
        walkWindow(s, main, "home-" + page.name);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(s.alive()) << "the app ended on the " << page.name << " page\n" << rig.tail();
    }
    EXPECT_TRUE(s.streams()) << "the stream ended under the keys\n" << rig.tail();

    ASSERT_TRUE(rig.person->pressWithControlIn(main, XK_q));
    EXPECT_EQ(s.ends(), 0) << "Ctrl+Q did not end the app cleanly\n" << rig.tail();
}

// The settings window's panes, the about window, the panel and the
// diagnostics window, each walked with the keys while the iMac streams;
// then Disconnect by the keys and the setup walk (which waits for a stream
// to end); the app then ends on SIGTERM.
TEST(AppKeysAlone, EveryOtherWindowTakesTheKeysWhileStreamingAndSigtermEndsTheApp) {
    StreamingKeys s;
    if (!s.skip.empty()) GTEST_SKIP() << s.skip;
    s.start();
    if (HasFatalFailure()) return;
    ReadAloudRig& rig = s.rig;
    ASSERT_NE(roleWindow(rig, "main"), 0u);

    rig.open("tarnwick://settings?tab=general");
    if (const xcb_window_t settings = titledWindow(rig, say("sender.settings.general"))) {
        const auto tabs = nodesIn(rig, settings, [](const AccessibleNode& n) { return n.role == "page tab"; });
        EXPECT_GE(tabs.size(), 2u) << "the settings window shows no tabs";
        for (const auto& tab : tabs) {
            SCOPED_TRACE(tab.name);
            if (!tabOnto(rig, settings, named("page tab", tab.name), "the " + tab.name + " tab")) continue;
            pressKey(rig, settings, XK_space);
            EXPECT_TRUE(rig.waitForTitle(settings, tab.name)) << "Space did not show the " << tab.name << " pane";
            std::this_thread::sleep_for(700ms);
            walkWindow(s, settings, "settings-" + tab.name);
            if (HasFatalFailure()) return;
        }
        rig.person->close(settings);
    }
    rig.open("tarnwick://about");
    if (const xcb_window_t about = titledWindow(rig, say("sender.v4.about_title"))) {
        walkWindow(s, about, "about");
        if (HasFatalFailure()) return;
        rig.person->close(about);
    }
    rig.open("tarnwick://panel");
    if (const xcb_window_t panel = roleWindow(rig, "panel")) {
        walkWindow(s, panel, "panel");
        if (HasFatalFailure()) return;
        pressKey(rig, panel, XK_Escape);
    }
    // Help › Diagnostics, by the keys.
    const xcb_window_t main = roleWindow(rig, "main");
    ASSERT_TRUE(rig.person->pressWithAltIn(main, XK_h));
    EXPECT_TRUE(arrowTo(rig, XK_Down, say("sender.help.diagnostics_menu"))) << "the Help menu does not reach Diagnostics";
    rig.person->press(XK_Return);
    if (const auto diagnostics = rig.waitForRole("diagnostics", 10s)) {
        std::this_thread::sleep_for(1500ms);
        walkWindow(s, *diagnostics, "diagnostics");
        if (HasFatalFailure()) return;
        rig.person->close(*diagnostics);
    } else {
        ADD_FAILURE() << "Help › Diagnostics did not open its window\n" << rig.tail();
    }
    EXPECT_TRUE(s.streams()) << "the stream ended under the keys\n" << rig.tail();

    // The setup walk waits for the stream to end: Disconnect, by the keys, then the walk.
    const NodeTest disconnect = named("push button", say("sender.button.stop"));
    if (tabOnto(rig, main, disconnect, "Disconnect")) pressKey(rig, main, XK_space);
    ASSERT_TRUE(rig.waitFor([&] { return nodesIn(rig, main, disconnect).empty(); }, 15s))
        << "Space on Disconnect did not stop the iMac\n" << rig.tail();
    rig.open("tarnwick://setup");
    if (const xcb_window_t walk = roleWindow(rig, "mac-setup")) {
        std::this_thread::sleep_for(1000ms);
        walkWindow(s, walk, "walk");
        if (HasFatalFailure()) return;
        pressKey(rig, walk, XK_Escape);
    }

    ASSERT_EQ(::kill(rig.app->pid(), SIGTERM), 0);
    EXPECT_EQ(s.ends(), 0) << "SIGTERM did not end the app cleanly\n" << rig.tail();
}

// The settings window open and one Tab in it, with no screen reader (no
// accessibility bus on the desktop): the app ends cleanly on Ctrl+Q and on
// SIGTERM alike.
TEST(AppKeysAlone, WithTheSettingsWindowTabbedTheAppEndsCleanly) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    for (const bool byKeys : {true, false}) {
        SCOPED_TRACE(byKeys ? "Ctrl+Q" : "SIGTERM");
        DesktopRig rig(kPictures);
        if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
        startKeysDesk(rig);
        if (HasFatalFailure()) return;
        AppProcess copy(rig.folder.path(), {"tarnwick://settings?tab=general"},
                        {{"DISPLAY", rig.xvfb.display()}, {"QT_QPA_PLATFORM", "xcb"},
                         {"DBUS_SESSION_BUS_ADDRESS", rig.bus.address()}});
        ASSERT_EQ(copy.waitForExit(20s), 0) << copy.standardError();
        std::optional<xcb_window_t> settings;
        ASSERT_TRUE(rig.waitFor([&] { return (settings = rig.person->windowTitled(say("sender.settings.general"))).has_value(); }, 20s))
            << rig.person->titles() << rig.tail();
        std::this_thread::sleep_for(700ms);
        ASSERT_TRUE(rig.person->pressIn(*settings, XK_Tab));
        std::this_thread::sleep_for(500ms);
        if (byKeys) ASSERT_TRUE(rig.person->pressWithControlIn(*settings, XK_q));
        else ASSERT_EQ(::kill(rig.app->pid(), SIGTERM), 0);
        EXPECT_EQ(rig.app->waitForExit(15s), 0) << rig.tail();
    }
}

// The menu bar by the keys alone, and the sidebar's set-up check button.
TEST(AppKeysAlone, EveryCommandHasAKeyboardPath) {
    StreamingKeys s;
    if (!s.skip.empty()) GTEST_SKIP() << s.skip;
    s.start();
    if (HasFatalFailure()) return;
    ReadAloudRig& rig = s.rig;
    const xcb_window_t main = roleWindow(rig, "main");
    ASSERT_NE(main, 0u);
    const std::string checkRuns = "[home] connection: the set-up check runs";

    // F10 opens the first menu, its first item highlighted; Right goes to
    // Help, Down to Diagnostics, Return opens its window.
    ASSERT_TRUE(rig.person->pressIn(main, XK_F10));
    ASSERT_TRUE(rig.waitFor([&] { return highlightedMenuItem(rig).has_value(); }, 3s)) << "F10 opened no menu\n" << rig.tail();
    std::this_thread::sleep_for(300ms);
    s.shootScreen("menu-f10.png");
    rig.person->press(XK_Right);
    EXPECT_TRUE(arrowTo(rig, XK_Down, say("sender.help.diagnostics_menu"))) << "Right and Down do not reach Help › Diagnostics";
    rig.person->press(XK_Return);
    const auto diagnostics = rig.waitForRole("diagnostics", 10s);
    ASSERT_TRUE(diagnostics) << "F10, Right, Down and Return did not open the diagnostics window\n" << rig.tail();
    rig.person->close(*diagnostics);
    ASSERT_TRUE(rig.waitFor([&] { return !rig.person->windowWithRole("diagnostics"); }, 5s));

    // Alt+H opens Help at its first item, Set-up Check; Down and Up move,
    // Return takes Diagnostics.
    ASSERT_TRUE(rig.person->pressWithAltIn(main, XK_h));
    EXPECT_TRUE(highlights(rig, say("sender.v4.help_setup_check"))) << "Alt+H did not open Help at Set-up Check";
    s.shootScreen("menu-alt-h.png");
    EXPECT_TRUE(arrowTo(rig, XK_Down, say("sender.help.diagnostics_menu")));
    EXPECT_TRUE(arrowTo(rig, XK_Up, say("sender.v4.help_setup_check")));
    EXPECT_TRUE(arrowTo(rig, XK_Down, say("sender.help.diagnostics_menu")));
    rig.person->press(XK_Return);
    const auto again = rig.waitForRole("diagnostics", 10s);
    ASSERT_TRUE(again) << "Alt+H, Down and Return did not open the diagnostics window\n" << rig.tail();
    rig.person->close(*again);
    ASSERT_TRUE(rig.waitFor([&] { return !rig.person->windowWithRole("diagnostics"); }, 5s));

    // Help › Set-up Check from the display page, once the check has run for
    // the connection page: that page shows the check, run again for the request.
    ASSERT_TRUE(readerPress(rig, main, named("push button", say("sender.v4.tab.connection"))));
    EXPECT_TRUE(rig.waitFor([&] { return timesIn(rig.app->standardError(), checkRuns) > 0; }, 10s))
        << "the connection page ran no check of its own\n" << rig.tail();
    ASSERT_TRUE(readerPress(rig, main, named("push button", say("sender.v4.tab.display"))));
    ASSERT_TRUE(rig.waitForTitle(main, say("sender.v4.tab.display"), 10s));
    const size_t runsBefore = timesIn(rig.app->standardError(), checkRuns);
    ASSERT_TRUE(rig.person->pressWithAltIn(main, XK_h));
    ASSERT_TRUE(highlights(rig, say("sender.v4.help_setup_check")));
    rig.person->press(XK_Return);
    EXPECT_TRUE(rig.waitForTitle(main, say("sender.v4.tab.connection"), 10s))
        << "Set-up Check did not open the connection page; the window reads " << rig.person->title(main);
    EXPECT_TRUE(rig.waitFor([&] { return timesIn(rig.app->standardError(), checkRuns) > runsBefore; }, 10s))
        << "Set-up Check did not run the check\n" << rig.tail();
    const auto result = nodeOnceShown(rig, main, named("push button", say("sender.settings.run_again")));
    EXPECT_TRUE(result) << "the connection page shows no check result";
    rig.hear(main, "menu-setup-check-result", keysShown({"sender.home.setup_check", "sender.settings.run_again"}));

    // The sidebar's set-up check line: a button that Tab reaches (wearing
    // the ring) and a screen reader presses, which runs the check again.
    const std::string setupLine = say("sender.home.setup_check") + " \u00B7 ";
    const NodeTest checkButton = [&](const AccessibleNode& n) {
        return n.role == "push button" && n.name.rfind(setupLine, 0) == 0;
    };
    ASSERT_TRUE(readerPress(rig, main, named("push button", say("sender.v4.tab.display"))));
    ASSERT_TRUE(rig.waitForTitle(main, say("sender.v4.tab.display"), 10s));
    const auto button = tabOnto(rig, main, checkButton, "the sidebar's set-up check button");
    ASSERT_TRUE(button);
    std::this_thread::sleep_for(300ms);
    const QImage ringed = rig.shoot(main, "sidebar-setup-check-focused.png");
    const auto tree = rig.windowTree(main);
    ASSERT_TRUE(tree);
    pressKey(rig, main, XK_Tab);
    const QImage after = rig.shoot(main, "sidebar-setup-check-after.png");
    EXPECT_GT(changedAround(ringed, after, *button, tree->x, tree->y), 60) << "no focus ring around the set-up check button";
    const size_t runsThen = timesIn(rig.app->standardError(), checkRuns);
    ASSERT_TRUE(readerPress(rig, main, checkButton)) << "the set-up check button has no action";
    EXPECT_TRUE(rig.waitForTitle(main, say("sender.v4.tab.connection"), 10s)) << "the button did not open the connection page";
    EXPECT_TRUE(rig.waitFor([&] { return timesIn(rig.app->standardError(), checkRuns) > runsThen; }, 10s))
        << "the button did not run the check\n" << rig.tail();

    // Tarnwick › Quit Tarnwick, by F10 and Up (round to the last item) and Return.
    ASSERT_TRUE(rig.person->pressIn(main, XK_F10));
    EXPECT_TRUE(arrowTo(rig, XK_Up, say("sender.menu.quit"))) << "the first menu does not reach Quit";
    EXPECT_TRUE(s.streams()) << rig.tail();
    rig.person->press(XK_Return);
    EXPECT_EQ(s.ends(), 0) << "Quit from the menu by the keys did not end the app cleanly\n" << rig.tail();
}
