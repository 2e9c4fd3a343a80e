// The lid watch's supervision of the tool, with recorded hooks and ticks run by hand.

#include <gtest/gtest.h>

#include <optional>

#include "builtin/LidClamshellWatch.hpp"

namespace tarnwick {
namespace {

// Runs the lid watch against hooks that only count calls and hand back what a test has set. make()
// wires the hooks to the rig's fields: a test changes available, enabled, toolRunning or
// exitStatus, calls hold, release or tick, and then reads the counters and lines. The timer hook
// drops the callback it is given, so time passes only where a test calls tick(). The hooks capture
// the rig by pointer, so the rig must outlive the watch; the tests declare it first for that
// reason.
struct LidWatchRig {
    bool available = true;
    bool enabled = true;
    int launches = 0, beats = 0, clears = 0, releases = 0, terminations = 0;
    bool toolRunning = true;
    std::optional<int> exitStatus;  // of the tool once it ended by itself
    bool timerRunning = false;
    std::vector<std::string> lines;

    std::shared_ptr<LidClamshellWatch> make() {
        LidClamshellWatch::Hooks h;
        h.available = [this] { return available; };
        h.enabled = [this] { return enabled; };
        h.launch = [this] {
            ++launches;
            // A launch brings the tool back to life, so a test that wants the next tick to find it
            // ended must clear toolRunning again before that tick.
            toolRunning = true;
            auto p = std::make_shared<LidWatchProcess>();
            p->isRunning = [this] { return toolRunning; };
            p->terminate = [this] { ++terminations; };
            // The status stays hidden while the tool runs, so a test may set exitStatus early and
            // the watch sees it only once toolRunning is false.
            p->exitStatus = [this] { return toolRunning ? std::optional<int>() : exitStatus; };
            return p;
        };
        h.beat = [this] { ++beats; };
        h.clearBeat = [this] { ++clears; };
        h.allowSleep = [this] { ++releases; };
        h.every = [this](double, std::function<void()>) -> std::shared_ptr<void> {
            timerRunning = true;
            // A shared_ptr made from null with a deleter still runs that deleter when its last
            // copy goes, so timerRunning falls exactly when the watch lets go of its timer.
            return std::shared_ptr<void>(nullptr, [this](void*) { timerRunning = false; });
        };
        h.log = [this](const std::string& l) { lines.push_back(l); };
        return LidClamshellWatch::make(h);
    }
};

TEST(LidClamshellWatch, TwoOwnersShareOneToolUntilTheLastLetsGo) {
    LidWatchRig rig;
    auto watch = rig.make();
    watch->hold("a");
    watch->hold("b");
    EXPECT_EQ(rig.launches, 1);
    // No tick has run yet, so this one beat comes from the start itself; the second hold adds
    // none.
    EXPECT_EQ(rig.beats, 1);
    EXPECT_TRUE(rig.timerRunning);
    EXPECT_EQ(rig.lines, std::vector<std::string>{"[lid] the watch started"});
    watch->release("a");
    EXPECT_EQ(rig.terminations, 0);
    watch->release("b");
    EXPECT_EQ(rig.terminations, 1);
    EXPECT_EQ(rig.clears, 1);
    EXPECT_EQ(rig.releases, 1);
    EXPECT_FALSE(rig.timerRunning);
}

TEST(LidClamshellWatch, AnEndedToolIsStartedAgainTenTimesAtMost) {
    LidWatchRig rig;
    auto watch = rig.make();
    watch->hold("a");
    // The first launch plus ten restarts make 11 launches. Ticks 11 and 12 find the tool ended and
    // start nothing, yet they still beat: 1 at the start plus 12 ticks make 13.
    for (int i = 0; i < 12; ++i) {
        rig.toolRunning = false;
        watch->tick();
    }
    EXPECT_EQ(rig.launches, 11);
    EXPECT_EQ(rig.lines[1], "[lid] the watch ended while streaming: started again (1 of 10)");
    EXPECT_EQ(rig.lines.back(), "[lid] the watch ended while streaming: started again (10 of 10)");
    EXPECT_EQ(rig.beats, 13) << "the heartbeat is touched on every tick";
}

// A tool that cannot hold the lid here (no system bus) says so by its status:
// one line, no restart, and no start at the next holds of the run; a tool
// that ended otherwise (killed, or any other status) is started again.
TEST(LidClamshellWatch, AToolThatCannotRunIsToldOnceAndNotStartedAgain) {
    const std::string cannotRun =
        "[lid] the lid watch cannot run: logind would not hold the lid (no system bus, or a refusal), so a closed lid is "
        "the system's to handle";
    struct Case {
        std::optional<int> status;
        bool startedAgain;
    };
    // Only the one status stops the restarts. No status, as after a signal, a plain 0 and 64 all
    // lead to a restart.
    for (const Case c : {Case{LidClamshellWatch::kCannotRunStatus, false}, Case{std::nullopt, true}, Case{0, true},
                         Case{64, true}}) {
        SCOPED_TRACE(c.status.value_or(-1));
        LidWatchRig rig;
        auto watch = rig.make();
        watch->hold("a");
        rig.exitStatus = c.status;
        for (int i = 0; i < 3; ++i) {
            rig.toolRunning = false;  // each start ends at once
            watch->tick();
        }
        // One launch from hold and one from each of the three ticks make 4.
        if (c.startedAgain) {
            EXPECT_EQ(rig.launches, 4);
            continue;
        }
        EXPECT_EQ(rig.launches, 1);
        EXPECT_EQ(rig.lines, (std::vector<std::string>{"[lid] the watch started", cannotRun}));
        EXPECT_EQ(rig.clears, 1) << "no heartbeat is left behind";
        watch->release("a");
        // The last owner has let go and a new one comes, which would otherwise start the tool; the
        // finding that it cannot run outlives the release.
        watch->hold("b");  // the next stream start
        watch->tick();
        EXPECT_EQ(rig.launches, 1);
        EXPECT_EQ(rig.lines.size(), 2u);
    }
}

TEST(LidClamshellWatch, LidModeOffStopsTheToolAndOnStartsItAgain) {
    LidWatchRig rig;
    auto watch = rig.make();
    watch->hold("a");
    rig.enabled = false;
    // The mode is looked at on a tick. Owner "a" keeps its hold throughout, so the later tick can
    // start the tool again without a new hold.
    watch->tick();
    EXPECT_EQ(rig.lines.back(), "[lid] the lid mode is off: the watch stops");
    EXPECT_EQ(rig.releases, 1);
    rig.enabled = true;
    watch->tick();
    EXPECT_EQ(rig.lines.back(), "[lid] the watch started");
    EXPECT_EQ(rig.launches, 2);
}

TEST(LidClamshellWatch, WithoutTheToolNothingRuns) {
    LidWatchRig rig;
    rig.available = false;
    auto watch = rig.make();
    watch->prepareAtLaunch();
    watch->hold("a");
    watch->release("a");
    watch->releaseAll();
    // The counters only grow, so a sum of 0 means that both are 0.
    EXPECT_EQ(rig.launches + rig.releases, 0);
    rig.available = true;
    watch->releaseAll();  // quitting while idle with the tool present
    EXPECT_EQ(rig.releases, 1);
}

}  // namespace
}  // namespace tarnwick
