#include "session/VirtualClockGuard.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

namespace tarnwick {
namespace {

namespace VDC = VirtualDisplayClock;

// Scripted measurements on a manual clock: each takes 10 s and answers the
// next scripted verdict (the last repeats).
struct ScriptedGuard {
    ManualClock clock;
    VirtualClockRecord record;
    std::deque<VirtualClockSample> samples;
    bool valid = true;
    double idleSeconds = 100;
    bool switchOn = false;
    std::optional<double> builtInRate = 60.0;
    std::vector<std::string> logs;
    std::vector<std::pair<double, std::string>> relocks;
    std::shared_ptr<VirtualClockGuard> guard;

    void makeGuard() {
        VirtualClockGuardServices s;
        s.clock = clock.clock();
        s.stillValid = [this] { return valid; };
        s.measure = [this](std::function<void(VirtualClockSample)> done) {
            VirtualClockSample sample = samples.front();
            if (samples.size() > 1) samples.pop_front();
            clock.schedule(10.0, [done, sample] { done(sample); });
        };
        s.builtInRefreshRate = [this] { return builtInRate; };
        s.secondsSinceLastInput = [this] { return idleSeconds; };
        s.relockSwitch = [this] { return switchOn; };
        s.relock = [this](const std::string& reason) { relocks.emplace_back(clock.now(), reason); };
        s.log = [this](const std::string& line) { logs.push_back(line); };
        guard = VirtualClockGuard::make(std::move(s), record);
    }
    int count(const std::string& prefix) const {
        return static_cast<int>(std::count_if(logs.begin(), logs.end(),
                                              [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
};

const VirtualClockSample kForcedFree{VDC::forcedFreeRunningVerdict(), 0};
const VirtualClockSample kLocked{VDC::Locked{}, 0};

TEST(VirtualClockGuardTest, ForcedFreeRunningRelocksAtSessionStartThenTheNextSessionFindsItFutile) {
    ScriptedGuard g;
    g.samples = {kForcedFree};
    g.makeGuard();
    g.guard->start();
    g.clock.advance(4.0 + 10.0 + 1.0 + 10.0);  // wait, measure, confirm pause, second measure
    ASSERT_EQ(g.relocks.size(), 1u);
    EXPECT_EQ(g.relocks[0].second, "free-running at session start");
    EXPECT_EQ(g.count("Tarnwick: relocking the virtual display's clock (free-running at session start): reconnecting"),
              1);
    EXPECT_TRUE(g.record.policy.judgingRelock);
    EXPECT_FALSE(g.guard->running());

    // The reconnect builds a new guard over the same record: its first pass
    // finds the clock free-running again, so the relock was futile.
    g.makeGuard();
    g.guard->start();
    g.clock.advance(25.0);
    EXPECT_EQ(g.relocks.size(), 1u);
    EXPECT_TRUE(g.record.policy.futile);
    EXPECT_FALSE(g.record.policy.judgingRelock);
    g.clock.advance(3000.0);  // within the futile cooldown: still no relock
    EXPECT_EQ(g.relocks.size(), 1u);
}

TEST(VirtualClockGuardTest, UnconfirmedSampleIsIgnoredAndLockedClocksAreLeftAlone) {
    ScriptedGuard g;
    g.samples = {kForcedFree, kLocked};
    g.makeGuard();
    g.guard->start();
    g.clock.advance(25.0);
    EXPECT_EQ(g.count("Tarnwick: virtual display clock: one loose sample not confirmed (locked"), 1);
    EXPECT_EQ(g.count("Tarnwick: virtual display clock unknown (not confirmed)"), 1);
    EXPECT_EQ(g.count("Tarnwick: virtual display clock: the built-in's mode runs at 60.00 Hz, so its rate is fixed"),
              1);
    g.clock.advance(130.0);  // a later pass: locked
    EXPECT_EQ(g.count("Tarnwick: virtual display clock locked"), 1);
    EXPECT_EQ(g.count("Tarnwick: virtual display clock: the built-in's mode"), 1);  // first passes only
    EXPECT_TRUE(g.relocks.empty());
}

TEST(VirtualClockGuardTest, TwoStrikesWaitForIdleAndASwitchChangeDropsTheRelock) {
    ScriptedGuard g;
    g.record.policy.lastRelock = g.clock.now();  // cooldown running: the first pass only strikes
    g.samples = {kForcedFree};
    g.makeGuard();
    g.guard->start();
    g.clock.advance(25.0);
    EXPECT_EQ(g.record.policy.freeInARow, 1);
    g.record.policy.lastRelock = g.clock.now() - 700.0;  // cooldown over
    g.idleSeconds = 3;  // the person keeps typing
    g.clock.advance(141.0);  // second strike: waits for idle
    EXPECT_TRUE(g.relocks.empty());
    g.idleSeconds = 25;
    g.clock.advance(2.0);
    ASSERT_EQ(g.relocks.size(), 1u);
    EXPECT_EQ(g.relocks[0].second, "free-running for two checks in a row");

    // The same two strikes, with the relock switch turned on while the relock waits.
    ScriptedGuard toggled;
    toggled.record.policy.lastRelock = toggled.clock.now();
    toggled.samples = {kForcedFree};
    toggled.makeGuard();
    toggled.guard->start();
    toggled.clock.advance(25.0);
    toggled.record.policy.lastRelock = toggled.clock.now() - 700.0;
    toggled.idleSeconds = 3;
    toggled.clock.advance(141.0);
    ASSERT_EQ(toggled.record.policy.freeInARow, 2);
    toggled.switchOn = true;
    toggled.idleSeconds = 25;
    toggled.clock.advance(2.0);
    EXPECT_TRUE(toggled.relocks.empty());
    EXPECT_EQ(toggled.count("Tarnwick: virtual display clock: the relock waiting for idle is dropped"), 1);
    EXPECT_EQ(toggled.record.policy.freeInARow, 0);
}

TEST(VirtualClockGuardTest, EarlyCheckAndLostValidity) {
    ScriptedGuard g;
    g.samples = {kLocked};
    g.makeGuard();
    g.guard->start();
    g.clock.advance(24.0);  // first pass done at 14 s
    EXPECT_EQ(g.count("Tarnwick: virtual display clock locked"), 1);
    g.guard->requestCheckSoon();  // a wake: check 5 s from now instead of 120 s
    g.clock.advance(6.0 + 10.0);
    EXPECT_EQ(g.count("Tarnwick: virtual display clock locked"), 2);
    g.valid = false;  // streaming ended: the guard ends without a line
    g.clock.advance(500.0);
    EXPECT_EQ(g.count("Tarnwick: virtual display clock locked"), 2);
}

}  // namespace
}  // namespace tarnwick
