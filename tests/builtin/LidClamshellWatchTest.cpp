// The lid watch's supervision of the tool, with recorded hooks and ticks run by hand.

#include <gtest/gtest.h>

#include "builtin/LidClamshellWatch.hpp"

namespace tarnwick {
namespace {

struct LidWatchRig {
    bool available = true;
    bool enabled = true;
    int launches = 0, beats = 0, clears = 0, releases = 0, terminations = 0;
    bool toolRunning = true;
    bool timerRunning = false;
    std::vector<std::string> lines;

    std::shared_ptr<LidClamshellWatch> make() {
        LidClamshellWatch::Hooks h;
        h.available = [this] { return available; };
        h.enabled = [this] { return enabled; };
        h.launch = [this] {
            ++launches;
            toolRunning = true;
            auto p = std::make_shared<LidWatchProcess>();
            p->isRunning = [this] { return toolRunning; };
            p->terminate = [this] { ++terminations; };
            return p;
        };
        h.beat = [this] { ++beats; };
        h.clearBeat = [this] { ++clears; };
        h.allowSleep = [this] { ++releases; };
        h.every = [this](double, std::function<void()>) -> std::shared_ptr<void> {
            timerRunning = true;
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
    for (int i = 0; i < 12; ++i) {
        rig.toolRunning = false;
        watch->tick();
    }
    EXPECT_EQ(rig.launches, 11);
    EXPECT_EQ(rig.lines[1], "[lid] the watch ended while streaming: started again (1 of 10)");
    EXPECT_EQ(rig.lines.back(), "[lid] the watch ended while streaming: started again (10 of 10)");
    EXPECT_EQ(rig.beats, 13) << "the heartbeat is touched on every tick";
}

TEST(LidClamshellWatch, LidModeOffStopsTheToolAndOnStartsItAgain) {
    LidWatchRig rig;
    auto watch = rig.make();
    watch->hold("a");
    rig.enabled = false;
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
    EXPECT_EQ(rig.launches + rig.releases, 0);
    rig.available = true;
    watch->releaseAll();  // quitting while idle with the tool present
    EXPECT_EQ(rig.releases, 1);
}

}  // namespace
}  // namespace tarnwick
