// The `tarnwick` program streaming in Extend to the receiver peer, with the
// private X server's one output named as this computer's panel
// ("TK_BUILTIN_PANEL_OUTPUT") and a backlight under a temporary folder
// ("TK_BACKLIGHT_ROOT"): iMac only, chosen through a URL, turns the panel's
// output off and writes the recovery marker; Ctrl+Alt+Super+B pressed through XTest
// turns iMac only off again: the output comes back, the backlight is as it
// was and the marker goes. Chosen again, Extend chosen after it ends it too.

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <fstream>

#include "builtin/x11/RandRBuiltinPanel.hpp"
#include "tests/app/ExtendStreamingRig.hpp"
#include "tests/app/OwnNetwork.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

// Keycodes of the X server's default keymap.
constexpr uint8_t kControl = 37, kAlt = 64, kSuper = 133, kB = 56;

void pressChord(const std::string& display, std::initializer_list<uint8_t> chord) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    for (auto key : chord) xcb_test_fake_input(c, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    for (auto it = std::rbegin(chord); it != std::rend(chord); ++it)
        xcb_test_fake_input(c, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

// Whether the X server's output "screen" drives a picture; none when unreadable.
std::optional<bool> panelEnabled(const std::string& display) {
    auto panel = RandRBuiltinPanel::connect(display, [](const PanelOutputFacts& facts) { return facts.name == "screen"; });
    const auto setting = panel ? panel->current("screen") : std::nullopt;
    if (!setting) return std::nullopt;
    return setting->enabled;
}

// Waits until the app's log holds `text` twice.
bool occursTwice(AppProcess& app, const std::string& text) {
    for (const auto end = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < end;) {
        const std::string log = app.standardError();
        const size_t first = log.find(text);
        if (first != std::string::npos && log.find(text, first + 1) != std::string::npos) return true;
        if (app.waitForExit(50ms)) return false;
    }
    return false;
}

TEST(AppIMacOnly, TheHotKeyTurnsIMacOnlyOffInTheRunningApp) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    ExtendStreamingRig rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    const auto home = rig.folder.path();
    const auto backlight = home / "backlight" / "panel0";
    std::filesystem::create_directories(backlight);
    std::ofstream(backlight / "max_brightness") << "100\n";
    std::ofstream(backlight / "brightness") << "60\n";
    // URLs may act on the receiver at 127.0.0.1; iMac only turns the panel off
    // (the X server's one output has no mode of the iMac's size to mirror in);
    // no lid answers (no system bus).
    rig.start("\t\"app.tarnwick.preferences.urlTrusted.127.0.0.1\": {\"bool\": true},\n"
              "\t\"app.tarnwick.preferences.iMacOnlyRoute\": {\"string\": \"off\"}",
              {{"TK_BUILTIN_PANEL_OUTPUT", "screen"},
               {"TK_BACKLIGHT_ROOT", (home / "backlight").string()},
               {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket"}});
    ASSERT_TRUE(rig.app);
    ASSERT_TRUE(rig.app->waitForError("127.0.0.1: streaming", 30s)) << rig.tail();

    const auto marker = home / ".local" / "share" / "tarnwick" / "imac-only.json";
    EXPECT_FALSE(std::filesystem::exists(marker));
    // A second copy hands the running one the person's choice.
    const auto choose = [&](const std::string& mode) {
        AppProcess chooser(home, {"tarnwick://displaymode?mode=" + mode},
                           {{"DISPLAY", rig.xvfb.display()},
                            {"DBUS_SESSION_BUS_ADDRESS", rig.bus.address()},
                            {"TK_APP_LOCK_WAIT", "1"}});
        EXPECT_EQ(chooser.waitForExit(10s), 0) << chooser.standardError();
    };
    choose("imaconly");
    ASSERT_TRUE(rig.app->waitForError(" off (route off)", 15s)) << rig.tail();
    EXPECT_TRUE(std::filesystem::exists(marker));
    EXPECT_EQ(panelEnabled(rig.xvfb.display()), std::optional<bool>(false)) << "the panel's output still shows";

    // Control+Alt without Super is not the chord: iMac only stays on.
    pressChord(rig.xvfb.display(), {kControl, kAlt, kB});
    EXPECT_FALSE(rig.app->waitForError("[imac-only] off (", 500ms)) << rig.tail();
    pressChord(rig.xvfb.display(), {kControl, kAlt, kSuper, kB});
    ASSERT_TRUE(rig.app->waitForError(" back (active, awake) after Ctrl+Alt+Super+B", 10s)) << rig.tail();
    EXPECT_EQ(panelEnabled(rig.xvfb.display()), std::optional<bool>(true)) << "the panel did not come back";
    EXPECT_EQ(readFile(backlight / "brightness"), "60\n");
    EXPECT_FALSE(std::filesystem::exists(marker)) << "the recovery marker outlived the restore";

    // Chosen again, then Extend chosen: Extend ends it as the hot key did.
    choose("imaconly");
    ASSERT_TRUE(occursTwice(*rig.app, " off (route off)")) << rig.tail();
    EXPECT_EQ(panelEnabled(rig.xvfb.display()), std::optional<bool>(false));
    choose("extend");
    EXPECT_TRUE(rig.app->waitForError(" back (active, awake) after chose Extend", 10s)) << rig.tail();
    EXPECT_EQ(panelEnabled(rig.xvfb.display()), std::optional<bool>(true)) << "Extend left the panel off";
}

}  // namespace
