// The 60 Hz switch of the built-in panel against a panel in memory, with the
// retries on a manual clock.

#include <gtest/gtest.h>

#include "builtin/BuiltinRefresh.hpp"
#include "builtin/fake/FakeBuiltinPanel.hpp"
#include "platform/PumpedQueue.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

// Holds all that the switch under test touches: the panel, the queue that carries time, the marker
// file, the lid and the log. make() hands out lambdas that point into the rig, so the rig must
// outlive the switch; the tests declare it first. Fields such as the mode list can be changed
// before make().
struct RefreshRig {
    testing::TempDir dir;
    std::shared_ptr<FakeBuiltinPanel> panel = std::make_shared<FakeBuiltinPanel>();
    std::shared_ptr<PumpedQueue> queue = std::make_shared<PumpedQueue>("main", true);
    // Built from `dir`, which therefore has to be declared above it. The switch gets a copy, but
    // both use the same file, so the rig sees what the switch records.
    PanelSettingMarker marker{dir / "builtin-panel.json"};
    bool lidClosed = false;
    std::vector<std::string> lines;

    std::shared_ptr<BuiltinRefresh> make() {
        BuiltinRefresh::Parts parts;
        parts.panel = panel;
        parts.marker = marker;
        parts.mainQueue = queue;
        parts.lidClosed = [this] { return lidClosed; };
        parts.log = [this](const std::string& l) { lines.push_back(l); };
        return BuiltinRefresh::make(std::move(parts));
    }
};

TEST(ChooseSixtyHertz, SameSizeWithinHalfAHertz) {
    const PanelMode current{1440, 900, 120};
    // 59.94 and 60 both lie within 0.5 Hz of 60, and the one listed first is expected. 1920x1080
    // is out because its size differs.
    EXPECT_EQ(chooseSixtyHertz(current, {{1920, 1080, 60}, {1440, 900, 59.94}, {1440, 900, 60}}),
              (PanelMode{1440, 900, 59.94}));
    // 59.4 is 0.6 Hz away, just outside the limit, so there is no choice at all.
    EXPECT_EQ(chooseSixtyHertz(current, {{1440, 900, 59.4}, {1440, 900, 120}}), std::nullopt);
}

TEST(BuiltinRefresh, StreamingSwitchesTo60AndStoppingPutsTheModeBack) {
    RefreshRig rig;
    auto refresh = rig.make();
    // The first argument says whether a stream runs, the second whether the setting is on. The
    // switch happens only with both true.
    refresh->update(true, true);
    EXPECT_EQ(rig.panel->setting.mode, (PanelMode{1440, 900, 60}));
    EXPECT_EQ(rig.lines.at(0), "Tarnwick: built-in 1 refresh switch 120.00 -> 60.00 Hz, mode 0 -> 1, result 0");
    ASSERT_TRUE(rig.marker.exists()) << "what the switch replaced is recorded before it";
    EXPECT_EQ(rig.marker.read()->mode, (PanelMode{1440, 900, 120}));

    refresh->update(false, true);
    EXPECT_EQ(rig.panel->setting.mode, (PanelMode{1440, 900, 120}));
    EXPECT_EQ(rig.lines.back(), "Tarnwick: built-in 1 refresh restore (streaming stopped) to 120.00 Hz, mode 0, result 0, verified");
    // The marker goes once the old mode is back; while it exists, a mode is still owed to the
    // panel.
    EXPECT_FALSE(rig.marker.exists());
}

TEST(BuiltinRefresh, WithoutA60HzModeThreeAttemptsEndInGivingUp) {
    RefreshRig rig;
    // The only 60 Hz mode left has another size, so no attempt can find a match.
    rig.panel->modeList = {{1440, 900, 120}, {1920, 1080, 60}};
    auto refresh = rig.make();
    refresh->update(true, true);
    // The attempts fall at 0, 1 and 2 s. The further 5 s show that no fourth one was scheduled.
    EXPECT_EQ(refresh->attempts(), 1);
    rig.queue->advance(1.0);
    EXPECT_EQ(refresh->attempts(), 2);
    rig.queue->advance(1.0);
    EXPECT_EQ(refresh->attempts(), 3);
    rig.queue->advance(5.0);
    EXPECT_EQ(refresh->attempts(), 3);
    // Single failures are not logged, only the end of the series. No marker is left, as no mode
    // was replaced.
    EXPECT_EQ(rig.lines, std::vector<std::string>{"Tarnwick: built-in refresh switch gave up after 3 attempts"});
    EXPECT_FALSE(rig.marker.exists());
}

TEST(BuiltinRefresh, TurningTheSettingOffAndQuittingRestore) {
    const struct {
        std::function<void(BuiltinRefresh&)> act;
        const char* reason;
    } cases[] = {
        {[](BuiltinRefresh& r) { r.update(true, false); }, "switch turned off"},
        {[](BuiltinRefresh& r) { r.applicationWillTerminate(); }, "application will terminate"},
    };
    for (const auto& c : cases) {
        RefreshRig rig;
        auto refresh = rig.make();
        refresh->update(true, true);
        c.act(*refresh);
        EXPECT_FALSE(refresh->switched()) << c.reason;
        // The restore line carries its cause in brackets, which tells apart the two ways that lead
        // to the same restore.
        EXPECT_NE(rig.lines.back().find(std::string("(") + c.reason + ")"), std::string::npos) << rig.lines.back();
    }
}

TEST(BuiltinRefresh, ClosedLidWaitsAndARefusedRestoreIsTriedAgain) {
    RefreshRig rig;
    auto refresh = rig.make();
    refresh->update(true, true);
    rig.lidClosed = true;
    // The stream ends with the lid closed, so the restore is owed but not tried yet.
    refresh->update(false, true);
    EXPECT_TRUE(refresh->switched()) << "nothing happens while the lid is closed";
    rig.lidClosed = false;
    rig.panel->refuse = true;
    // Opening the lid triggers the restore, which the panel refuses. The switch must keep the
    // original mode, or the retry below would have nothing to go back to.
    refresh->lidChanged(false);
    EXPECT_NE(rig.lines.back().find("pending (original mode retained)"), std::string::npos);
    rig.panel->refuse = false;
    // An event retries at once, without the clock moving, and the log now gives the pending
    // restore as the cause.
    refresh->reconcile(BuiltinRefresh::Trigger::event);
    EXPECT_EQ(rig.lines.back(), "Tarnwick: built-in 1 refresh restore (pending restore) to 120.00 Hz, mode 0, result 0, verified");
    EXPECT_FALSE(refresh->switched());
}

TEST(BuiltinRefresh, APanelAt60IsLeftAlone) {
    RefreshRig rig;
    rig.panel->setting.mode = {1440, 900, 60};
    auto refresh = rig.make();
    refresh->update(true, true);
    EXPECT_TRUE(rig.lines.empty());
    // Checks the calls as well as the log: setting 60 Hz again would leave the mode equal and
    // otherwise go unnoticed.
    EXPECT_TRUE(rig.panel->applied.empty());
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// A virtual display's creation that drops the panel to 60 Hz behind the switch's back.
void createDroppingThePanel(RefreshRig& rig, BuiltinRefresh& refresh, const std::string& key) {
    // The mode seen here, before the drop, is the one to heal back to, so the panel may change
    // only between the two calls. Writing to the panel directly keeps the switch from counting the
    // drop as its own.
    refresh.displayWillBeCreated(key);
    rig.panel->setting.mode = {1440, 900, 60};
    refresh.displayCreationFinished(key);
}

TEST(BuiltinRefreshHealing, ADropNotMadeByTheSwitchIsSetBackOnceASecondUntilItHolds) {
    RefreshRig rig;
    auto refresh = rig.make();
    rig.panel->refuse = true;
    // The first healing attempt is made as the creation finishes and is refused, which leaves the
    // healing open.
    createDroppingThePanel(rig, *refresh, "session 1");
    ASSERT_TRUE(refresh->healing());
    EXPECT_EQ(rig.lines.back(), "Tarnwick: built-in refresh healing to 120.00 Hz failed, result 1000 (original mode retained)");
    // The panel would accept now, so only the one-second spacing can hold the next attempt back.
    rig.panel->refuse = false;
    refresh->displayReconfigured();
    EXPECT_TRUE(refresh->healing()) << "no second attempt within a second";
    EXPECT_EQ(rig.panel->setting.mode.refresh, 60);
    rig.queue->advance(1.0);
    refresh->displayReconfigured();
    EXPECT_FALSE(refresh->healing());
    EXPECT_EQ(rig.panel->setting.mode, (PanelMode{1440, 900, 120}));
    EXPECT_EQ(rig.lines.back(), "Tarnwick: built-in refresh healed: 60.00 -> 120.00 Hz (saved display set)");
}

TEST(BuiltinRefreshHealing, LeavesTheSwitchesOwnDropsAndOtherResolutionsAlone) {
    {
        RefreshRig rig;  // the switch itself moved the panel to 60 Hz while streaming
        auto refresh = rig.make();
        refresh->displayWillBeCreated("session 1");
        refresh->displayCreationFinished("session 1");
        // Streaming starts after the creation has finished, so this drop to 60 Hz is the switch's
        // own and must not be healed away.
        refresh->update(true, true);
        EXPECT_EQ(rig.panel->setting.mode.refresh, 60);
        refresh->displayReconfigured();
        EXPECT_FALSE(refresh->healing());
        EXPECT_EQ(rig.panel->setting.mode.refresh, 60);
    }
    {
        RefreshRig rig;  // the person chose another size meanwhile
        auto refresh = rig.make();
        // The refusal keeps the healing open, so that the change of size below meets one that is
        // still waiting.
        rig.panel->refuse = true;
        createDroppingThePanel(rig, *refresh, "session 1");
        ASSERT_TRUE(refresh->healing());
        // With the panel accepting again and a second passed, a wrong attempt to restore 1440x900
        // would succeed and show in the mode.
        rig.panel->refuse = false;
        rig.panel->setting.mode = {1920, 1080, 60};
        rig.queue->advance(1.0);
        refresh->displayReconfigured();
        // The size no longer matches the remembered one, so the healing is dropped for good
        // instead of overriding the new choice.
        EXPECT_FALSE(refresh->healing());
        EXPECT_EQ(rig.panel->setting.mode, (PanelMode{1920, 1080, 60}));
    }
}

}  // namespace
}  // namespace tarnwick
