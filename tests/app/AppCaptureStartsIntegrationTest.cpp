// The capture's starts and restarts through `tarnwick` as a person meets
// them, on a desktop with a window manager, a tray and the receiver peer:
//  - on an X server without MIT-SHM the capture cannot start: the terminal,
//    the home window and the panel say why, the link ends, and nothing is
//    left connecting over a capture that does not run;
//  - a live switch of the display mode rebuilds the capture with the link
//    kept: no surface says it connects meanwhile, and the garden goes on
//    counting the seconds the iMac shows this computer;
//  - a dial nobody answers over the network says so, with no cable and no
//    lost picture, and the diagnostics awaits no profile of a link that is gone;
//  - a link that ends while a switch of the display mode restarts the capture
//    leaves no restart behind: the next link's capture that cannot start (the
//    X server has no room for its connection) says why in its own words.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <QImage>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>
#include <thread>

#include "DisplayShared/LocalizationStore.hpp"
#include "tests/app/AccessibleTree.hpp"
#include "tests/app/DesktopRig.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/ReadAloudRig.hpp"
#include "tests/app/StoredSettings.hpp"
#include "tests/support/TextTail.hpp"

namespace tarnwick::testing {
namespace {

using namespace std::chrono_literals;

std::string english(const std::string& key, const LocalizationArguments& arguments = {}) {
    return LocalizationStore::shared().text(key, DisplaySenderLanguage::english, arguments);
}

std::vector<std::string> connectArguments() {
    return {"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport", "network"};
}

// The last line of the app's log beginning with `prefix`, from `from` on; empty when there is none.
std::string lastLine(const DesktopRig& rig, const std::string& prefix, size_t from = 0) {
    return lastLineFrom(rig.app->standardError(), prefix, from);
}

// Seconds of light the garden holds, as the settings file keeps them.
double gardenSeconds(const DesktopRig& rig) {
    const auto settings = storedSettings(rig.folder.path());
    double seconds = 0;
    for (const char* key : {"app.tarnwick.preferences.wick.sunlightSeconds", "app.tarnwick.preferences.wick.moonlightSeconds"})
        if (settings.is_object() && settings.contains(key) && settings[key].contains("double"))
            seconds += settings[key]["double"].get<double>();
    return seconds;
}

// The desktop, the peer with a 1280 × 800 display and the app streaming to it
// in Mirror, URLs from this machine trusted; `environment` for the app.
void streamInMirror(DesktopRig& rig, std::map<std::string, std::string> environment = {}) {
    rig.startDesktop();
    if (::testing::Test::HasFatalFailure()) return;
    rig.startPeer({"Loopback peer", 1280, 800, 0});
    if (::testing::Test::HasFatalFailure()) return;
    rig.writeSettings({{"app.tarnwick.preferences.firstRunDone", boolean(true)},
                       {"app.tarnwick.preferences.urlTrusted.127.0.0.1", boolean(true)}});
    rig.startApp(connectArguments(), std::move(environment));
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(rig.app->waitForError("tarnwick: 127.0.0.1: Streaming: Mirror desktop", 40s)) << rig.tail();
}

TEST(AppCaptureStarts, ACaptureThatCannotStartSaysWhyEverywhereAndEndsTheLink) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    DesktopRig rig("capture-starts", "-extension MIT-SHM");
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    rig.startDesktop();
    if (HasFatalFailure()) return;
    rig.startPeer();
    if (HasFatalFailure()) return;
    rig.writeSettings({{"app.tarnwick.preferences.firstRunDone", boolean(true)}});
    rig.startApp(connectArguments());
    if (HasFatalFailure()) return;

    const std::string why = "the X server lacks MIT-SHM";
    const std::string said = english("sender.status.capture_desktop_error", {{"error", why}});
    ASSERT_TRUE(rig.app->waitForError("tarnwick: 127.0.0.1: " + said, 40s)) << rig.tail();
    ASSERT_TRUE(rig.app->waitForError("connect: teardown reason=sender_internal_stop", 5s)) << rig.tail();
    const size_t failed = rig.app->standardError().find("tarnwick: 127.0.0.1: " + said);
    // Past the first picture's 4 s: the link stays ended and says why.
    std::this_thread::sleep_for(5s);
    const std::string after = rig.app->standardError().substr(failed);
    EXPECT_EQ(after.find(" is connecting"), std::string::npos) << "the panel connects again\n" << rig.tail();
    EXPECT_EQ(after.find("the heading reads " + english("sender.panel.connecting")), std::string::npos) << rig.tail();
    EXPECT_NE(lastLine(rig, "[panel] session ").find(" is problem"), std::string::npos) << rig.tail();
    EXPECT_EQ(lastLine(rig, "[home] the heading reads "), "[home] the heading reads " + english("sender.panel.attention"))
        << rig.tail();
    EXPECT_EQ(lastLine(rig, "[home] display header: "), "[home] display header: " + said) << rig.tail();
    const auto main = rig.waitForRole("main");
    ASSERT_TRUE(main) << rig.person->titles();
    rig.shoot(*main, "capture-refused-home.png");

    // The panel names the refusal and says the iMac answered, with no cable
    // and no lost picture, and offers to try again.
    const auto panel = rig.openPanel();
    ASSERT_TRUE(panel) << rig.tail();
    const std::string answered = english("sender.panel.no_picture_advice", {{"name", "iMac 1"}});
    const std::string card = "[panel] the card reads " + said + " \u2014 " + answered + " [" +
                             english("sender.panel.try_again") + "]";
    EXPECT_TRUE(rig.waitFor([&] { return lastLine(rig, "[panel] the card reads ") == card; }, 5s))
        << lastLine(rig, "[panel] the card reads ") << "\n" << rig.tail();
    EXPECT_EQ(lastLine(rig, "[panel] the header reads "), "[panel] the header reads " + english("sender.panel.attention"));
    EXPECT_EQ(rig.app->standardError().find("is still plugged in"), std::string::npos);
    std::this_thread::sleep_for(1s);
    rig.shoot(*panel, "capture-refused-panel.png");
}

// Mirror first, then Extend chosen while it streams: the capture restarts
// with the link kept. The home window's heading and the panel stay live
// throughout, and the garden keeps counting after the switch (its credit
// comes once a minute).
TEST(AppCaptureStarts, ALiveSwitchKeepsTheLinkLiveAndTheGardenCounting) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    DesktopRig rig("capture-starts");
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    streamInMirror(rig);
    if (HasFatalFailure()) return;
    const auto main = rig.waitForRole("main");
    ASSERT_TRUE(main) << rig.person->titles();
    std::this_thread::sleep_for(5s);  // five seconds of the mirrored picture
    const std::string liveHeading = lastLine(rig, "[home] the heading reads ");
    ASSERT_NE(liveHeading, "") << rig.tail();

    const size_t before = rig.app->standardError().size();
    AppProcess chooser(rig.folder.path(), {"tarnwick://displaymode?mode=extend"},
                       {{"DISPLAY", rig.xvfb.display()}, {"DBUS_SESSION_BUS_ADDRESS", rig.bus.address()}});
    ASSERT_EQ(chooser.waitForExit(10s), 0) << chooser.standardError();
    ASSERT_TRUE(rig.app->waitForError("capture: restarting the X11 capture (after the display mode changed)", 10s))
        << rig.tail();
    ASSERT_TRUE(rig.app->waitForError("tarnwick: 127.0.0.1: Streaming: Extended desktop", 15s)) << rig.tail();
    // The switch's stopped capture was credited (whole seconds, day or night).
    ASSERT_TRUE(rig.waitFor([&] { return gardenSeconds(rig) >= 5; }, 5s)) << gardenSeconds(rig);
    const double atSwitch = gardenSeconds(rig);

    // A minute of the extended picture later the garden has counted it.
    EXPECT_TRUE(rig.waitFor([&] { return gardenSeconds(rig) >= atSwitch + 59; }, 75s))
        << "the garden stopped counting after the switch: " << atSwitch << " s then " << gardenSeconds(rig) << " s\n"
        << rig.tail();
    const std::string after = rig.app->standardError().substr(before);
    EXPECT_EQ(after.find(" is connecting"), std::string::npos) << "the panel read the restart as connecting\n" << after;
    EXPECT_EQ(after.find("the heading reads " + english("sender.panel.connecting")), std::string::npos) << after;
    EXPECT_EQ(after.find("connect: teardown"), std::string::npos) << "the switch ended the link\n" << after;
    EXPECT_EQ(lastLine(rig, "[home] the heading reads "), liveHeading);

    // The connection page: the link's time counts from its start, not from
    // the switch, and its Restart Capture rebuilds the capture the same way.
    ASSERT_TRUE(rig.person->clickIn(*main, 100, 348));
    std::this_thread::sleep_for(1500ms);
    rig.shoot(*main, "live-switch-connection-page.png");
    const size_t restart = rig.app->standardError().size();
    const auto size = rig.person->sizeOf(*main);
    ASSERT_TRUE(size);
    ASSERT_TRUE(rig.person->clickIn(*main, size->first - 66, 495));  // Restart Capture
    ASSERT_TRUE(rig.app->waitForError("capture: restarting the X11 capture (manual restart)", 5s)) << rig.tail();
    ASSERT_TRUE(rig.waitFor(
        [&] { return rig.app->standardError().find("tarnwick: 127.0.0.1: streaming", restart) != std::string::npos; }, 10s))
        << rig.tail();
    std::this_thread::sleep_for(1500ms);
    const std::string restarted = rig.app->standardError().substr(restart);
    EXPECT_EQ(restarted.find(" is connecting"), std::string::npos) << restarted;
    EXPECT_EQ(restarted.find("connect: teardown"), std::string::npos) << restarted;
    EXPECT_EQ(lastLine(rig, "[home] the heading reads "), liveHeading);
    rig.shoot(*main, "restart-capture-connection-page.png");
}

// No receiver listens: the dial is refused and gives up. The panel tells a
// dial nobody answered on the network, and Help › Diagnostics shows the
// receiver as not connected.
TEST(AppCaptureStarts, ADialNobodyAnswersSaysSoOnItsLink) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    DesktopRig rig("capture-starts");
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    AccessibleTree tree;
    if (auto why = tree.start(rig.bus.address()); !why.empty()) GTEST_SKIP() << why;
    rig.startDesktop();
    if (HasFatalFailure()) return;
    rig.writeSettings({{"app.tarnwick.preferences.firstRunDone", boolean(true)}});
    rig.startApp(connectArguments());
    if (HasFatalFailure()) return;
    ASSERT_TRUE(rig.app->waitForError("connect: teardown reason=sender_internal_stop", 30s)) << rig.tail();
    ASSERT_TRUE(rig.waitForRole("main")) << rig.person->titles();

    const auto panel = rig.openPanel();
    ASSERT_TRUE(panel) << rig.tail();
    const std::string unreached = english("sender.panel.unreached_network_advice", {{"name", "iMac 1"}});
    EXPECT_TRUE(rig.waitFor([&] { return lastLine(rig, "[panel] the card reads ").find(unreached) != std::string::npos; }, 5s))
        << lastLine(rig, "[panel] the card reads ");
    EXPECT_EQ(rig.app->standardError().find("is still plugged in"), std::string::npos);
    std::this_thread::sleep_for(1s);
    rig.shoot(*panel, "refused-dial-panel.png");
    rig.person->pressIn(*panel, XK_Escape);

    // Help › Diagnostics in the home window's menu bar: the receiver row.
    std::vector<AccessibleTree::Node> nodes;
    const auto find = [&](const std::function<bool(const AccessibleTree::Node&)>& pick) {
        return tree.waitFor("tarnwick", nodes, pick, 10s);
    };
    const auto clickNamed = [&](const std::string& name) {
        const auto at = find([&](const auto& n) { return n.role == "menu item" && n.name == name && n.showing; });
        if (at) rig.person->clickAtScreen(nodes[*at].centreX(), nodes[*at].centreY());
        return at.has_value();
    };
    ASSERT_TRUE(clickNamed(saidMenuTitle(english("sender.menu.help")))) << rig.tail();
    ASSERT_TRUE(clickNamed(english("sender.help.diagnostics_menu"))) << rig.tail();
    const auto window = rig.waitForRole("diagnostics");
    ASSERT_TRUE(window) << rig.person->titles();
    const std::string title = english("sender.label.receiver");
    const auto row = find([&](const auto& n) { return n.role == "filler" && n.name == title; });
    ASSERT_TRUE(row) << rig.tail();
    std::string value;
    for (const auto& n : nodes)
        if (n.parent == static_cast<int>(*row) && !n.name.empty() && n.name != title) value = n.name;
    EXPECT_EQ(value, english("sender.panel.not_connected"));
    std::this_thread::sleep_for(1s);
    rig.shoot(*window, "refused-dial-diagnostics.png");
}

// Connections to the X server until it takes no more, as on a desktop whose
// clients have used up the server's room; given back when it goes.
struct XServerFull {
    std::vector<xcb_connection_t*> held;
    explicit XServerFull(const std::string& display) {
        for (int i = 0; i < 4096; ++i) {
            xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
            if (xcb_connection_has_error(c)) {
                xcb_disconnect(c);
                break;
            }
            held.push_back(c);
        }
    }
    void release() {
        for (auto* c : held) xcb_disconnect(c);
        held.clear();
    }
    ~XServerFull() { release(); }
};

// Streaming in Mirror, the X server pauses (SIGSTOP) while the person chooses
// Extend and the iMac goes away; the server goes on: the switch restarts the
// capture and the link ends during it. The next link's capture cannot start,
// as the X server has no room left for its connection: the terminal, the
// status page and the panel say why, as for a first start, and name no restart.
TEST(AppCaptureStarts, ALinkThatEndsDuringARestartLeavesTheNextStartItsOwnWords) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    ReadAloudRig rig("capture-starts", "-maxclients 64");
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    streamInMirror(rig, {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}});
    if (HasFatalFailure()) return;
    const auto main = rig.waitForRole("main");
    ASSERT_TRUE(main) << rig.person->titles();
    std::this_thread::sleep_for(2s);

    // The switch is handed over and the iMac goes while the X server is paused.
    const std::map<std::string, std::string> noDisplay{{"DBUS_SESSION_BUS_ADDRESS", rig.bus.address()}};
    const size_t before = rig.app->standardError().size();
    ASSERT_EQ(::kill(rig.xvfb.pid(), SIGSTOP), 0);
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{rig.xvfb.pid()};
    AppProcess chooser(rig.folder.path(), {"tarnwick://displaymode?mode=extend"}, noDisplay);
    std::this_thread::sleep_for(2s);
    rig.peer->stop();
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(::kill(rig.xvfb.pid(), SIGCONT), 0);
    const std::string restarting = "capture: restarting the X11 capture (after the display mode changed)";
    const std::string teardown = "connect: teardown reason=";
    ASSERT_TRUE(rig.waitFor([&] { return rig.app->standardError().find(teardown, before) != std::string::npos; }, 20s))
        << rig.tail();
    std::this_thread::sleep_for(1s);
    const std::string during = rig.app->standardError().substr(before);
    ASSERT_NE(during.find(restarting), std::string::npos) << "the switch restarted no capture\n" << during;
    ASSERT_LT(during.find(restarting), during.find(teardown)) << "the link ended before the restart began\n" << during;
    EXPECT_EQ(during.find("Streaming: Extended desktop"), std::string::npos) << "the restart finished first\n" << during;

    // The next link, while the X server takes no more connections.
    XServerFull full(rig.xvfb.display());
    ASSERT_FALSE(full.held.empty()) << "the X server took no connection";
    rig.startPeer({"Loopback peer", 1280, 800, 0});
    if (HasFatalFailure()) return;
    const size_t next = rig.app->standardError().size();
    AppProcess again(rig.folder.path(), connectArguments(), noDisplay);
    EXPECT_EQ(again.waitForExit(20s), 0) << again.standardError();
    const std::string why = "the X server cannot be reached";
    const std::string said = english("sender.status.capture_desktop_error", {{"error", why}});
    EXPECT_TRUE(rig.waitFor([&] { return rig.app->standardError().find("tarnwick: 127.0.0.1: " + said, next) != std::string::npos; },
                            40s))
        << rig.tail();
    full.release();
    const std::string after = rig.app->standardError().substr(next);
    EXPECT_EQ(after.find("capture restart"), std::string::npos) << after;
    EXPECT_EQ(after.find("soft restart"), std::string::npos) << after;

    // Where the person reads it: the iMac's status page and the panel.
    ASSERT_TRUE(rig.person->clickIn(*main, 100, 173));
    std::this_thread::sleep_for(1500ms);
    rig.hear(*main, "restart-ended-next-start-status-page", {{said, true}});
    const auto panel = rig.openPanel();
    ASSERT_TRUE(panel) << rig.tail();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(lastLine(rig, "[panel] the card reads ", next).find("restart"), std::string::npos)
        << lastLine(rig, "[panel] the card reads ", next);
    rig.hear(*panel, "restart-ended-next-start-panel", {{said}, {english("sender.panel.try_again")}});
}

}  // namespace
}  // namespace tarnwick::testing
