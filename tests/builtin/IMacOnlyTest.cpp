// iMac-only mode against a panel in memory: the marker comes before any
// change, a turn-off puts the panel back and removes it, an unconfirmed
// restore keeps it and is checked again on the next display change, route
// off, the lid, the hot key, the panel setting the display server keeps and
// the backlight a dimming goes to.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>

#include "builtin/IMacOnly.hpp"
#include "builtin/LidState.hpp"
#include "builtin/PanelSettingMarker.hpp"
#include "builtin/fake/FakeBuiltinPanel.hpp"
#include "display/fake/ScriptedDisplayConfiguration.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

using IMacOnlyCore::Route;

// Runs the mode from turnOn to turnOff against a panel made of plain fields, while the marker is a
// real file in a temporary folder. Rig::make wires the mode's callbacks to those fields, so a test
// changes a field to play an outside event, then reads the panel, the marker and the log. The
// later tests go one level down: onLinux builds the display functions over a fake panel and a
// scripted layout, where a second marker file holds the panel's setting from before the change.
constexpr uint32_t kPanel = 1, kIMac = 2;

// A built-in panel (1) and the iMac's display (2) with a backlight.
struct Rig {
    testing::TempDir dir;
    double brightness = 0.5;
    bool backlightWorks = true;                    // false: a set takes, yet the panel stays dark
    std::optional<std::string> brightnessRefusal;  // a set that does not take, with its reason
    bool panelOn = true;
    // A panel switched on shows as active only this long after (a real wait: the default one).
    std::chrono::milliseconds panelWakes{0};
    // Stays at the clock's epoch until the panel is switched on again, so a panel that was on from
    // the start counts as awake for long enough.
    std::chrono::steady_clock::time_point panelOnSince;
    bool realWait = false;     // the restore waits as the app's does
    uint64_t waitedMicroseconds = 0;
    bool mirrored = false;
    bool imacAwake = true;
    bool lidClosed = false;
    bool watchdog = true;
    Route route = Route::mirror;
    // The marker file's text at the moment of mirroring, which shows that the record was written
    // before the panel changed.
    std::string markerAtMirror;
    std::vector<std::string> lines;
    // Set while the hot key is grabbed and empty after its release, so it serves both as the key
    // press and as a sign of the grab.
    std::function<void()> hotKeyPressed;
    // Created by make, so it is null before that. After changing lidClosed a test calls
    // refreshSnapshot to pass the change on.
    std::shared_ptr<LidState> lid;
    // Built from dir, so it must stay declared after it.
    IMacOnlyMarkerFile marker{dir / "imac-only.json"};

    // The callbacks point back at the rig and read its fields when called. Tests can therefore
    // change the fields after make, but the rig must outlive the mode.
    IMacOnlySystemDisplay display() {
        IMacOnlySystemDisplay d;
        d.isCustom = true;
        d.builtinID = [] { return std::optional<uint32_t>(kPanel); };
        d.activeDisplays = [this] {
            std::vector<uint32_t> list;
            // The panel is listed only once it has been on for panelWakes. The iMac is listed even
            // while asleep, so sleep shows only through isDisplayAsleep.
            if (panelOn && std::chrono::steady_clock::now() - panelOnSince >= panelWakes) list.push_back(kPanel);
            list.push_back(kIMac);
            return std::optional(list);
        };
        d.isDisplayActive = [](uint32_t) { return true; };
        d.isDisplayAsleep = [this](uint32_t id) { return id == kIMac && !imacAwake; };
        d.brightnessProvider = [this](uint32_t) { return std::optional(brightness); };
        // There are three outcomes: a refusal returns its reason and changes nothing, a dead
        // backlight reports success and changes nothing, and otherwise the level is taken. Only
        // reading the brightness back tells the last two apart.
        d.setBrightnessAction = [this](uint32_t, double level) -> BrightnessResult {
            if (brightnessRefusal) return BrightnessFailure{*brightnessRefusal};
            if (backlightWorks) brightness = level;
            return std::nullopt;
        };
        d.isMirroredCheck = [this](uint32_t) { return mirrored; };
        // Enabled follows panelOn at once and ignores panelWakes, so a panel that is slow to wake
        // is seen only in the list of active displays.
        d.assertionProvider = [this](uint32_t, std::optional<double> expected) {
            return BuiltinRestore::Assertion{true, panelOn, isLit(brightness, expected)};
        };
        d.mirrorBuiltin = [this](uint32_t, uint32_t) {
            markerAtMirror = testing::readFile(marker.url());
            mirrored = true;
        };
        d.unmirror = [this](uint32_t) { mirrored = false; };
        d.setDisplayEnabled = [this](uint32_t, bool on) {
            // Only a change from off to on starts the wake time; a repeated switch-on during a
            // restore must not push it back.
            if (on && !panelOn) panelOnSince = std::chrono::steady_clock::now();
            panelOn = on;
        };
        return d;
    }

    std::shared_ptr<IMacOnly> make() {
        lid = std::make_shared<LidState>([this] { return std::optional(LidSnapshot{lidClosed, std::nullopt}); });
        IMacOnlyParts parts;
        parts.display = display();
        parts.markerStore = marker;
        parts.startWatchdog = [this] { return watchdog; };
        parts.log = [this](const std::string& l) { lines.push_back(l); };
        parts.lidClosed = [this] { return lidClosed; };
        parts.route = [this] { return route; };
        parts.lid = lid;
        parts.hotKey.grab = [this](std::function<void()> pressed) { hotKeyPressed = std::move(pressed); };
        parts.hotKey.release = [this] { hotKeyPressed = nullptr; };
        // The replaced wait returns at once and only adds up the time, which keeps retries from
        // slowing the tests. With realWait the part is left unset and the mode uses its default
        // sleep.
        if (!realWait) parts.wait = [this](uint32_t us) { waitedMicroseconds += us; };
        return IMacOnly::make(std::move(parts));
    }

    // The whole line has to match, at whatever position it was logged.
    bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

TEST(IMacOnly, MirrorWritesTheMarkerFirstAndTurnOffPutsTheBrightnessBack) {
    Rig rig;
    auto mode = rig.make();
    mode->turnOn(kIMac, "s1");
    // A mirror record carries no route key, and its level is the one from before the dimming to 0.
    EXPECT_EQ(rig.markerAtMirror, R"({"brightness":0.5,"builtin":1})");
    EXPECT_TRUE(mode->isOn.get());
    EXPECT_EQ(mode->sessionID.get(), std::optional<std::string>("s1"));
    EXPECT_DOUBLE_EQ(rig.brightness, 0);
    EXPECT_TRUE(rig.logged("[imac-only] on: built-in 1 mirrors the iMac's display 2, brightness 0.50 -> 0"));
    EXPECT_TRUE(rig.hotKeyPressed);

    EXPECT_TRUE(mode->turnOff("Stop"));
    EXPECT_DOUBLE_EQ(rig.brightness, 0.5);
    EXPECT_FALSE(rig.mirrored);
    EXPECT_FALSE(rig.marker.exists());
    EXPECT_FALSE(mode->isOn.get());
    EXPECT_FALSE(rig.hotKeyPressed);
}

TEST(IMacOnly, ABrightnessChangeThatDoesNotTakeIsLoggedWithItsReason) {
    Rig rig;
    // The refusal stays in place for the whole test, so it meets the dimming and later the restore
    // as well.
    rig.brightnessRefusal = "logind refused SetBrightness: Session is not in foreground, refusing.";
    auto mode = rig.make();
    mode->turnOn(kIMac, "s1");
    EXPECT_TRUE(mode->isOn.get()) << "the mirror holds without the dimming";
    EXPECT_TRUE(rig.logged("[imac-only] on: built-in 1 mirrors the iMac's display 2, brightness 0.50 NOT set to 0: "
                           "logind refused SetBrightness: Session is not in foreground, refusing."));
    EXPECT_FALSE(rig.logged("[imac-only] on: built-in 1 mirrors the iMac's display 2, brightness 0.50 -> 0"));
    EXPECT_DOUBLE_EQ(rig.brightness, 0.5);

    // The refused dimming left the panel at 0.5, so there is little to undo. The stop still
    // succeeds, and the second refusal is logged with its reason.
    EXPECT_TRUE(mode->turnOff("Stop"));
    EXPECT_TRUE(rig.logged("[imac-only] built-in 1 brightness NOT set to 0.50: "
                           "logind refused SetBrightness: Session is not in foreground, refusing."));
}

TEST(IMacOnly, UnconfirmedRestoreKeepsTheMarkerAndIsCheckedOnTheNextDisplayChange) {
    Rig rig;
    auto mode = rig.make();
    mode->turnOn(kIMac, "s1");
    // Turned off only after the dimming has brought the panel to 0. The restore's set then reports
    // success while the reading stays at 0, which gives lit=false.
    rig.backlightWorks = false;
    EXPECT_TRUE(mode->turnOff("Stop"));  // the stop goes on
    EXPECT_TRUE(rig.logged("[imac-only] restore NOT ASSERTED: online=true enabled=true lit=false; marker retained"));
    EXPECT_TRUE(rig.marker.exists());

    mode->displaysChanged();  // still dark
    EXPECT_TRUE(rig.marker.exists());
    // Set directly, because backlightWorks is still false and the mode could not raise the level
    // itself. The next check reads 0.5, matches it with the saved level and removes the marker.
    rig.brightness = 0.5;  // the panel lit up later
    mode->displaysChanged();
    EXPECT_FALSE(rig.marker.exists());
    // Emptied so that the check below covers the third call alone.
    rig.lines.clear();
    mode->displaysChanged();
    EXPECT_TRUE(rig.lines.empty()) << "nothing owed any more";
}

TEST(IMacOnly, RefusalsLeaveThePanelAlone) {
    const struct {
        const char* name;
        std::function<void(Rig&)> arrange;
        const char* line;
    } cases[] = {
        {"lid closed, route off", [](Rig& r) { r.lidClosed = true; r.route = Route::off; },
         "[imac-only] route off refused: lid closed; slice 4 owns clamshell"},
        {"no watchdog", [](Rig& r) { r.watchdog = false; }, "[imac-only] not turned on: no watchdog"},
    };
    // Each case gets its own rig, arranged before make, so no marker or log line carries over.
    for (const auto& c : cases) {
        Rig rig;
        c.arrange(rig);
        auto mode = rig.make();
        mode->turnOn(kIMac, "s1");
        EXPECT_FALSE(mode->isOn.get()) << c.name;
        EXPECT_FALSE(rig.mirrored) << c.name;
        EXPECT_FALSE(rig.marker.exists()) << c.name;
        EXPECT_TRUE(rig.logged(c.line)) << c.name;
    }
}

TEST(IMacOnly, RouteOffFallsBackToMirrorWhenTheIMacSleeps) {
    Rig rig;
    rig.route = Route::off;
    // The iMac still counts as active here and is only asleep. Switching the panel off would leave
    // no screen awake, so the mode mirrors instead and leaves the panel on.
    rig.imacAwake = false;
    auto mode = rig.make();
    mode->turnOn(kIMac, "s1");
    EXPECT_TRUE(rig.logged("[imac-only] route off refused: iMac display not active and awake; staying on mirror"));
    EXPECT_TRUE(rig.mirrored);
    EXPECT_TRUE(rig.panelOn);
}

TEST(IMacOnly, RouteOffSwitchesThePanelOffAndBackOn) {
    Rig rig;
    rig.route = Route::off;
    auto mode = rig.make();
    mode->turnOn(kIMac, "s1");
    EXPECT_FALSE(rig.panelOn);
    // The route is recorded so that whoever restores later knows the panel must be switched on,
    // not just brightened.
    EXPECT_EQ(testing::readFile(rig.marker.url()), R"({"brightness":0.5,"builtin":1,"route":"off"})");
    EXPECT_TRUE(rig.logged("[imac-only] built-in 1 off (route off)"));
    EXPECT_TRUE(mode->offRouteInForce());
    // This is the display that stays in use, not the panel that was switched off; it is empty
    // again after turnOff.
    EXPECT_EQ(mode->offDisplay(), std::optional<uint32_t>(kIMac));

    EXPECT_TRUE(mode->turnOff("Stop"));
    EXPECT_TRUE(rig.panelOn);
    EXPECT_FALSE(rig.marker.exists());
    EXPECT_TRUE(rig.logged("[imac-only] built-in 1 back (active, awake) after Stop"));
    EXPECT_FALSE(mode->offDisplay());
}

// A panel switched back on that takes a moment to show as active: the
// restore waits for it (a plain sleep, as in the app) and confirms it; the
// wait ends at once when the panel is back.
TEST(IMacOnly, RouteOffRestoreWaitsForAPanelThatComesBackLate) {
    Rig rig;
    rig.route = Route::off;
    // panelWakes is measured on the real clock, so a wait that returned at once would use up the
    // attempts before the 600 ms had passed.
    rig.realWait = true;
    rig.panelWakes = std::chrono::milliseconds(600);
    auto mode = rig.make();
    mode->turnOn(kIMac, "s1");
    ASSERT_FALSE(rig.panelOn);
    // Taken before turnOff switches the panel on, so the measured time cannot come out shorter
    // than the wake time.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(mode->turnOff("Stop"));
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_TRUE(rig.logged("[imac-only] built-in 1 back (active, awake) after Stop"));
    EXPECT_FALSE(rig.marker.exists());
    EXPECT_GE(took, std::chrono::milliseconds(600));
    EXPECT_LT(took, std::chrono::seconds(3)) << "the wait ends once the panel is back";
}

TEST(IMacOnly, ClosedLidRestoreWaitsForTheLidToOpen) {
    Rig rig;
    auto mode = rig.make();
    mode->turnOn(kIMac, "s1");
    rig.lidClosed = true;
    // LidState must learn of the closed lid before turnOff, which then suspends the restore
    // instead of reporting a failed one.
    rig.lid->refreshSnapshot();
    rig.backlightWorks = false;  // a closed lid keeps the panel dark
    EXPECT_TRUE(mode->turnOff("Stop"));
    EXPECT_TRUE(mode->suspendedForLid());
    // The mode is already off while the restore is still owed; only suspendedForLid and the marker
    // tell of the debt.
    EXPECT_FALSE(mode->isOn.get());
    EXPECT_TRUE(rig.marker.exists());

    rig.lidClosed = false;
    // Must come before the refresh, since the refresh itself runs the restore and needs a
    // backlight that works.
    rig.backlightWorks = true;
    rig.lid->refreshSnapshot();  // the lid opens
    EXPECT_FALSE(mode->suspendedForLid());
    EXPECT_FALSE(rig.marker.exists());
    EXPECT_DOUBLE_EQ(rig.brightness, 0.5);
}

TEST(IMacOnly, HotKeyEndsTheMode) {
    Rig rig;
    auto mode = rig.make();
    mode->turnOn(kIMac, "s1");
    // Calling an empty std::function would throw, so the test stops here if the key was not
    // grabbed.
    ASSERT_TRUE(rig.hotKeyPressed);
    rig.hotKeyPressed();
    EXPECT_FALSE(mode->isOn.get());
    EXPECT_FALSE(rig.marker.exists());
    EXPECT_TRUE(rig.logged(
        "[imac-only] off (Ctrl+Alt+Super+B): built-in 1 brightness -> 0.50 (reads 0.50), unmirrored, restore asserted"));
}

TEST(IMacOnly, TurnOffWithNothingOwedOnlyClearsThePending) {
    Rig rig;
    auto mode = rig.make();
    // A session is waiting but the mode was never turned on, so there is no marker and nothing to
    // restore; turnOff clears the wait and logs nothing.
    mode->pendingFor.set("s2");
    EXPECT_TRUE(mode->turnOff("Stop"));
    EXPECT_FALSE(mode->pendingFor.get());
    EXPECT_TRUE(rig.lines.empty());
}

// The display server keeps a changed panel setting after the app: the change
// is recorded first and put back from that record.
struct PanelRig {
    testing::TempDir dir;
    std::shared_ptr<FakeBuiltinPanel> panel = std::make_shared<FakeBuiltinPanel>();
    std::shared_ptr<ScriptedDisplayConfiguration> config = std::make_shared<ScriptedDisplayConfiguration>();
    PanelSettingMarker marker{dir / "builtin-panel.json"};

    IMacOnlySystemDisplay display() {
        // The panel lies at the origin and is 1440 wide, so the iMac to its right starts at x =
        // 1440.
        config->add(kPanel, {0, 0, 1440, 900}, true);
        config->add(kIMac, {1440, 0, 1920, 1080});
        return IMacOnlySystemDisplay::onLinux({config, panel, dir.path(), marker.url(), false, {}, {}});
    }
};

TEST(IMacOnlyPanelSetting, MirrorTakesTheIMacsPlaceAndIsPutBack) {
    PanelRig rig;
    const auto d = rig.display();
    const PanelSetting before = rig.panel->setting;
    d.mirrorBuiltin(kPanel, kIMac);
    // The panel takes over the iMac's size and place: 1920x1080 at 1440,0. The record keeps the
    // setting from before the change, which unmirror puts back before removing the file.
    EXPECT_EQ(rig.panel->setting, (PanelSetting{"eDP-1", true, {1920, 1080, 60}, 1440, 0}));
    EXPECT_EQ(rig.marker.read(), before);
    d.unmirror(kPanel);
    EXPECT_EQ(rig.panel->setting, before);
    EXPECT_FALSE(rig.marker.exists());
}

TEST(IMacOnlyPanelSetting, SwitchedOffPanelComesBackInItsOwnMode) {
    PanelRig rig;
    // Differs from the iMac's size, so coming back in the wrong mode would show.
    rig.panel->setting = {"eDP-1", true, {1440, 900, 60}, 0, 0};
    const auto d = rig.display();
    d.setDisplayEnabled(kPanel, false);
    EXPECT_FALSE(rig.panel->setting.enabled);
    ASSERT_TRUE(rig.marker.exists());
    // A later run (or the watchdog) puts it back from the record.
    std::string line;
    EXPECT_TRUE(d.putBackPanelSetting(&line));
    EXPECT_EQ(rig.panel->setting, (PanelSetting{"eDP-1", true, {1440, 900, 60}, 0, 0}));
    EXPECT_EQ(line, "[builtin-restore] eDP-1 put back to 1440x900 at 60.00 Hz, 0,0 (on)");
    EXPECT_FALSE(rig.marker.exists());
}

TEST(IMacOnlyPanelSetting, RefusedChangesLeaveNoRecord) {
    PanelRig rig;
    // Every change of the panel now fails. The record made before the change has to go again, or a
    // later run would put back a setting that was never replaced.
    rig.panel->refuse = true;
    const auto d = rig.display();
    EXPECT_THROW(d.mirrorBuiltin(kPanel, kIMac), MirrorError);
    EXPECT_THROW(d.setDisplayEnabled(kPanel, false), IMacOnlyDisplayError);
    EXPECT_FALSE(rig.marker.exists());
    // The panel accepts changes again below, so the missing 800x600 mode is the only cause left
    // for the error.
    rig.config->displays[kIMac].bounds = {1440, 0, 800, 600};  // no mode of that size
    rig.panel->refuse = false;
    EXPECT_THROW(d.mirrorBuiltin(kPanel, kIMac), MirrorError);
    EXPECT_FALSE(rig.marker.exists());
}

// Dimming goes to the interface that drives the panel, the platform one before
// the raw one that sorts first by name, and the log names it once.
TEST(IMacOnlyPanelSetting, DimmingGoesToThePreferredBacklightAndTheLogNamesIt) {
    testing::TempDir dir;
    // By name alone intel_backlight would come first, so this pair shows that the type decides.
    for (const auto& [name, type] : {std::pair{"intel_backlight", "raw"}, std::pair{"thinkpad_screen", "platform"}}) {
        std::filesystem::create_directories(dir / "backlight" / name);
        std::ofstream(dir / "backlight" / name / "brightness") << "50\n";
        std::ofstream(dir / "backlight" / name / "max_brightness") << "100\n";
        std::ofstream(dir / "backlight" / name / "type") << type << "\n";
    }
    auto panel = std::make_shared<FakeBuiltinPanel>();
    auto config = std::make_shared<ScriptedDisplayConfiguration>();
    std::vector<std::string> asked, lines;
    IMacOnlySystemDisplay::Sources sources{config, panel, dir / "backlight", dir / "builtin-panel.json", false, {}, {}};
    // Reports success without writing the brightness file. The value arrives in the device's own
    // units, not as a share of 1.
    sources.sessionBrightness = [&](const std::string& device, uint32_t value) {
        asked.push_back(device + "=" + std::to_string(value));
        return SessionBrightnessAnswer{SessionBrightnessAnswer::Kind::set, {}};
    };
    sources.log = [&](const std::string& line) { lines.push_back(line); };
    const auto d = IMacOnlySystemDisplay::onLinux(std::move(sources));
    EXPECT_EQ(d.setBrightnessAction(kPanel, 0), std::nullopt);
    // The file still holds 50 of 100, hence 0.5. This second call also uses the backlight, yet the
    // log below has just one line.
    EXPECT_EQ(d.brightnessProvider(kPanel), std::optional<double>(0.5));
    EXPECT_EQ(asked, std::vector<std::string>{"thinkpad_screen=0"});
    EXPECT_EQ(lines, std::vector<std::string>{"[imac-only] the panel's backlight is thinkpad_screen (platform)"});
}

}  // namespace
}  // namespace tarnwick
