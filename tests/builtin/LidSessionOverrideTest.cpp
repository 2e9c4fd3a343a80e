// A session's lid override against a scripted session and lid.

#include <gtest/gtest.h>

#include <set>

#include "builtin/LidClamshellWatch.hpp"
#include "builtin/LidSessionOverride.hpp"
#include "tests/builtin/ScriptedLid.hpp"

namespace tarnwick {
namespace {

using testing::ScriptedLid;

// Plays a session and a lid against the lid override and records what it asks for.
// sessionStreamingChanged begins and ends the override's work, the scripted lid passes on each
// change, and the override answers through the actions, which write into the rig. Owners are kept
// in a set, so a second hold by the same owner would not show in the count. The actions capture
// the rig by pointer, so it has to outlive the override.
struct Holds : LidAwakeHolding {
    std::set<std::string> owners;
    void hold(const std::string& o) override { owners.insert(o); }
    void release(const std::string& o) override { owners.erase(o); }
};

struct OverrideRig {
    std::shared_ptr<ScriptedLid> lid = std::make_shared<ScriptedLid>();
    std::shared_ptr<Holds> holds = std::make_shared<Holds>();
    DisplayMode mode = DisplayMode::extend;
    InputControlRole role = InputControlRole::off;
    int roleSends = 0;
    std::vector<std::pair<bool, std::optional<DisplayMode>>> lidStates;
    std::vector<std::string> lines;

    std::shared_ptr<LidSessionOverride> make() {
        SessionLidActions a;
        a.currentDisplayMode = [this] { return mode; };
        a.inputControlRole = [this] { return role; };
        // The role is stored as well as counted: the next inputControlRole call sees what was set,
        // and roleSends shows whether anything was sent even where the role ends up the same.
        a.setInputControlRole = [this](InputControlRole r) {
            role = r;
            ++roleSends;
        };
        a.applyLidState = [this](bool closed, std::optional<DisplayMode> m) { lidStates.emplace_back(closed, m); };
        return LidSessionOverride::make(a, lid, holds, "session 1", [this](const std::string& l) { lines.push_back(l); });
    }
};

TEST(LidSessionOverride, ClosingTakesTheIMacsInputAndOpeningGivesItBack) {
    OverrideRig rig;
    auto lo = rig.make();
    lo->sessionStreamingChanged(true, false);
    EXPECT_EQ(rig.holds->owners.count("session 1"), 1u);
    rig.lid->set(true, false);
    EXPECT_TRUE(lo->isActive());
    EXPECT_EQ(rig.role, InputControlRole::receiverMaster);
    EXPECT_EQ(rig.lines.back(), "[lid] closed (clamshell sleep: no) — iMac only; input → iMac");
    rig.lid->set(true, false);  // a second closed snapshot changes nothing
    // The one line is from the first closing, so the repeat was neither logged nor acted on.
    EXPECT_EQ(rig.lines.size(), 1u);
    rig.lid->set(false);
    EXPECT_FALSE(lo->isActive());
    EXPECT_EQ(rig.role, InputControlRole::off);
    EXPECT_EQ(rig.lines.back(), "[lid] open — Extend; input → off");
    // While streaming goes on, opening hands the session its current display mode along with the
    // open lid; after a stop it hands over none.
    EXPECT_EQ(rig.lidStates.back(), (std::pair<bool, std::optional<DisplayMode>>{false, DisplayMode::extend}));
}

TEST(LidSessionOverride, LidAlreadyClosedAtStreamingStartAndUnknownSleep) {
    OverrideRig rig;
    rig.role = InputControlRole::senderMaster;
    // The state is written directly, without set(), so no change is told. The override can learn
    // of the closed lid only by reading the snapshot when streaming starts.
    rig.lid->now = {true, std::nullopt};
    auto lo = rig.make();
    lo->sessionStreamingChanged(true, false);
    EXPECT_TRUE(lo->isActive());
    EXPECT_EQ(rig.roleSends, 0) << "a role other than off is left alone";
    EXPECT_EQ(rig.lines.back(), "[lid] closed (clamshell sleep: unknown) — iMac only; input → Mac");
}

TEST(LidSessionOverride, StreamingStopWithTheLidClosedPutsTheRoleBackAndReleases) {
    OverrideRig rig;
    rig.mode = DisplayMode::imacOnly;
    auto lo = rig.make();
    lo->sessionStreamingChanged(true, false);
    rig.lid->set(true);
    // The second argument marks the stop as part of a restart: the override stays active and the
    // owner keeps its hold, so the lid is not let go between the two captures.
    lo->sessionStreamingChanged(false, true);  // a capture restart changes nothing
    EXPECT_TRUE(lo->isActive());
    EXPECT_EQ(rig.holds->owners.size(), 1u);
    // A real stop ends the override with the lid still closed: the role returns to off and the
    // hold goes, without waiting for the lid to open.
    lo->sessionStreamingChanged(false, false);
    EXPECT_FALSE(lo->isActive());
    EXPECT_TRUE(rig.holds->owners.empty());
    EXPECT_EQ(rig.role, InputControlRole::off);
    // The lid opening later only tells the session that it opened.
    const size_t lines = rig.lines.size();
    rig.lid->set(false);
    // No display mode comes with the open lid here, as streaming is over.
    EXPECT_EQ(rig.lidStates.back(), (std::pair<bool, std::optional<DisplayMode>>{false, std::nullopt}));
    EXPECT_EQ(rig.lines.size(), lines);
}

}  // namespace
}  // namespace tarnwick
