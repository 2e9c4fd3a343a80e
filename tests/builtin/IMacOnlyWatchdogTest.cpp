// The watchdog's loop with its parent, its clock and the lid scripted: it
// waits while the app lives and restores once it has ended.

#include <gtest/gtest.h>

#include <fstream>

#include "builtin/IMacOnlyWatchdog.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

using Args = std::vector<std::string>;

// Runs the watchdog's loop inside the test, with no process and no real waiting. WatchdogRig::run
// wires the loop's callbacks to the rig's fields and returns its exit code: 0 when nothing is owed
// any more, 1 when it gives up. A test writes the marker before run, and since time passes only in
// the sleep callback, onSleep is where it removes the marker or opens the lid at a chosen count.
TEST(IMacOnlyWatchdog, OnlyADecimalParentMakesAWatchdog) {
    // One leading sign is accepted, a second sign or a leading space is not, and the first flag
    // wins when it is given twice. 2147483648 is one more than a signed 32-bit number holds, so it
    // makes no watchdog.
    const struct {
        Args args;
        std::optional<int32_t> parent;
    } cases[] = {
        {{"tarnwick", "--imac-only-watchdog", "812"}, 812},
        {{"tarnwick", "--imac-only-watchdog", "+812"}, 812},
        {{"tarnwick", "--imac-only-watchdog", "-3"}, -3},
        {{"tarnwick", "--imac-only-watchdog", "1", "--imac-only-watchdog", "2"}, 1},
        {{"tarnwick", "--imac-only-watchdog"}, std::nullopt},
        {{"tarnwick", "--imac-only-watchdog", "abc"}, std::nullopt},
        {{"tarnwick", "--imac-only-watchdog", "++1"}, std::nullopt},
        {{"tarnwick", "--imac-only-watchdog", " 1"}, std::nullopt},
        {{"tarnwick", "--imac-only-watchdog", "2147483648"}, std::nullopt},
        {{"tarnwick"}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(watchdogParent(c.args), c.parent) << c.args.back();
}

// A panel with a backlight, a parent that lives for a number of polls, and a lid.
struct WatchdogRig {
    testing::TempDir dir;
    IMacOnlyMarkerFile marker{dir / "imac-only.json"};
    // With the default of 0 the parent has already ended at the first look.
    int parentPolls = 0;  // how many more polls the parent lives
    std::optional<uint32_t> builtin = 1;
    bool panelOn = true;
    bool lidClosed = false;
    double brightness = 0;
    int sets = 0;
    int sleeps = 0;
    std::function<void()> onSleep = [] {};
    int putBacks = 0;
    std::vector<std::string> lines;

    std::optional<int> run() {
        IMacOnlyWatchdogParts p;
        p.marker = marker;
        p.display.isCustom = true;
        p.display.builtinID = [this] { return builtin; };
        p.display.activeDisplays = [this] {
            // An empty list means that the displays were read and none is active, which differs
            // from a list that could not be read.
            return panelOn ? std::optional(std::vector<uint32_t>{1}) : std::optional(std::vector<uint32_t>{});
        };
        p.display.isDisplayActive = [](uint32_t) { return true; };
        p.display.brightnessProvider = [this](uint32_t) { return std::optional(brightness); };
        p.display.setBrightnessAction = [this](uint32_t, double level) -> BrightnessResult {
            ++sets;
            // With the lid closed the set is counted and reports success but changes nothing, so a
            // restore cannot be confirmed until the lid opens.
            if (!lidClosed) brightness = level;
            return std::nullopt;
        };
        p.display.assertionProvider = [this](uint32_t, std::optional<double> expected) {
            return BuiltinRestore::Assertion{builtin.has_value(), panelOn, isLit(brightness, expected)};
        };
        p.display.setDisplayEnabled = [this](uint32_t, bool on) {
            if (!lidClosed) panelOn = on;
        };
        p.display.putBackPanelSetting = [this](std::string* line) {
            ++putBacks;
            *line = "[builtin-restore] eDP-1 put back";
            return true;
        };
        p.lidClosed = [this] { return lidClosed; };
        // The value is tested before it is lowered: 2 answers alive twice, then ended. The pid is
        // ignored here and matters only for the log text.
        p.parentAlive = [this](int32_t) { return parentPolls-- > 0; };
        p.sleep = [this](uint32_t) {
            // Counted before onSleep runs, so a test that compares with 3 acts during the third
            // sleep.
            ++sleeps;
            onSleep();
        };
        p.log = [this](const std::string& l) { lines.push_back(l); };
        return imacOnlyWatchdogRun({"tarnwick", "--imac-only-watchdog", "4242"}, std::move(p));
    }
};

TEST(IMacOnlyWatchdog, MarkerRemovedByTheAppEndsItWithZero) {
    WatchdogRig rig;
    rig.marker.write({0.5, 1, std::nullopt});
    // Far more polls than the test needs, so the loop ends because the marker is gone and not
    // because the parent is.
    rig.parentPolls = 100;
    rig.onSleep = [&] {
        if (rig.sleeps == 3) rig.marker.remove();
    };
    EXPECT_EQ(rig.run(), 0);
    EXPECT_EQ(rig.sleeps, 3);
    EXPECT_EQ(rig.sets, 0);
    EXPECT_EQ(rig.putBacks, 0) << "nothing is touched while the app lives";
}

TEST(IMacOnlyWatchdog, MirrorMarkerOfALitPanelSetsNothingAndIsRemoved) {
    WatchdogRig rig;
    rig.marker.write({0.5, 1, std::nullopt});
    // Already at the saved level, so the panel counts as lit and the restore needs no set.
    rig.brightness = 0.5;
    EXPECT_EQ(rig.run(), 0);
    EXPECT_EQ(rig.sets, 0);
    EXPECT_FALSE(rig.marker.exists());
    EXPECT_EQ(rig.putBacks, 1) << "the panel setting the display server kept is put back first";
    EXPECT_EQ(rig.lines, (std::vector<std::string>{"[builtin-restore] eDP-1 put back",
                             "[imac-only] watchdog: Tarnwick (4242) ended with iMac only on; built-in 1 brightness -> "
                             "0.50 (reads 0.50)",
                             "[imac-only] watchdog restore: online=true enabled=true lit=true, asserted"}));
}

TEST(IMacOnlyWatchdog, DarkPanelIsBroughtBackToItsSavedLevel) {
    WatchdogRig rig;
    rig.marker.write({0, 1, std::nullopt});  // restored as 0.25
    rig.parentPolls = 2;
    EXPECT_EQ(rig.run(), 0);
    // The saved 0 is raised to the lowest restore level, so the dark panel ends at 0.25 and not at
    // 0.
    EXPECT_DOUBLE_EQ(rig.brightness, 0.25);
    EXPECT_FALSE(rig.marker.exists());
}

TEST(IMacOnlyWatchdog, RouteOffWaitsForTheLidThenSwitchesThePanelOn) {
    WatchdogRig rig;
    rig.marker.write({0.5, 1, IMacOnlyCore::Route::off});
    rig.panelOn = false;
    // While the lid is closed, switching the panel on has no effect, so the restore can succeed
    // only after the fifth sleep.
    rig.lidClosed = true;
    rig.onSleep = [&] {
        if (rig.sleeps == 5) rig.lidClosed = false;
    };
    EXPECT_EQ(rig.run(), 0);
    // Only a lower bound, as the loop may sleep again after the lid has opened.
    EXPECT_GE(rig.sleeps, 5);
    EXPECT_TRUE(rig.panelOn);
    EXPECT_FALSE(rig.marker.exists());
    EXPECT_EQ(rig.lines.back(), "[imac-only] built-in 1 back (active, awake) after Tarnwick (4242) ended");
}

TEST(IMacOnlyWatchdog, UnreadableMarkerWithoutAPanelWaitsForTheLidThenGivesUp) {
    WatchdogRig rig;
    std::filesystem::create_directories(rig.dir.path());
    // The file exists but does not decode, so a restore is owed without a known level or display
    // id.
    std::ofstream(rig.marker.url()) << "{broken";
    rig.builtin.reset();
    rig.lidClosed = true;
    rig.onSleep = [&] {
        if (rig.sleeps == 4) rig.lidClosed = false;
    };
    EXPECT_EQ(rig.run(), 1);
    // The loop gives up at its first look after the lid opens, with no further sleep. The marker
    // stays, since nothing was restored.
    EXPECT_EQ(rig.sleeps, 4);
    EXPECT_TRUE(rig.marker.exists());
    EXPECT_EQ(rig.lines.back(), "[imac-only] watchdog restore NOT ASSERTED: no built-in display; marker retained");
}

}  // namespace
}  // namespace tarnwick
