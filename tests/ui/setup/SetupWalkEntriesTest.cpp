/*
 * Drives the entry points that open the setup walk against a fake world, then checks what was
 * opened, which keys count as active and what was stored in the defaults. Each test sets the
 * iMacs, their facts and the flags, calls an entry point such as a tick, a launch or the guide,
 * and reads back the recorded opens. The entries hold callbacks into the fake, so the fake is
 * declared first and outlives them, and a change to it shows at the next call. No timer runs: time
 * passes when a test moves the clock and ticks again.
 */
#include "ui/setup/SetupWalkEntries.hpp"

#include <gtest/gtest.h>

#include "platform/UserDefaults.hpp"
#include "ui/setup/SetupAssistant.hpp"

namespace tarnwick {
namespace {

using S = OnboardingStep;
using SetupResume::IMac;
using SetupResume::Plan;

// A World the test sets by hand, recording every open.
struct FakeWorld {
    std::shared_ptr<UserDefaults> defaults = UserDefaults::ephemeral();
    // In seconds, and moved by the tests alone: 100 to 108 covers the finish check's 8 s wait.
    double clock = 100;
    std::vector<IMac> imacs;
    std::map<std::string, SetupResume::Facts> facts;
    // Opening a walk leaves `visible` as it is; a test that needs the walk on screen sets it
    // itself.
    bool live = false, visible = false;
    struct Opened {
        std::optional<IMac> imac;
        std::optional<Plan> plan;
    };
    std::vector<Opened> opened;
    int raised = 0;

    // The callbacks capture `this`, so the fake must stay where it is while the entries live. The
    // defaults are handed over as a shared pointer: values written later are seen on both sides,
    // but a newly assigned store would not be.
    SetupWalkEntries::World world() {
        SetupWalkEntries::World w;
        w.defaults = defaults;
        w.now = [this] { return clock; };
        w.imacs = [this] { return imacs; };
        // An iMac without an entry gets default facts; the count check keeps the lookup from
        // adding one to the map.
        w.facts = [this](const IMac& m) { return facts.count(m.key) ? facts[m.key] : SetupResume::Facts{}; };
        w.liveStream = [this] { return live; };
        w.walkVisible = [this] { return visible; };
        // Every open reports the same key, which is why "pair-record-1" turns up in activeKeys()
        // beside the iMac's own key.
        w.open = [this](const std::optional<IMac>& m, const std::optional<Plan>& p) -> std::optional<std::string> {
            opened.push_back({m, p});
            return std::string("pair-record-1");
        };
        w.bringForward = [this] { ++raised; };
        return w;
    }
};

// Everything done but the display mode, optional pairing.
SetupResume::Facts needsMode() { return {true, true, true, true, PairingPolicy::optional, false, false}; }

IMac cableReceiver() { return IMac{"receiver:R7", "Studio", false, true, true, false, false}; }

TEST(SetupWalkEntriesTest, ArrivalsBeforeTheFirstRunAreRecordedNotOpened) {
    FakeWorld fake;
    SetupWalkEntries entries(fake.world());
    fake.imacs = {cableReceiver()};
    fake.facts["receiver:R7"] = needsMode();
    entries.tick();
    EXPECT_TRUE(fake.opened.empty());
    EXPECT_EQ(entries.seenOnCable(), std::set<std::string>{"receiver:R7"});
    fake.defaults->set(SetupKeys::firstRunDone, true);
    // The first run is now done, but the first tick already noted this key, so the second finds
    // nothing new on the cable.
    entries.tick();
    EXPECT_TRUE(fake.opened.empty()) << "seen already: no arrival";
}

TEST(SetupWalkEntriesTest, ACableArrivalOpensWithItsPluggedInWords) {
    FakeWorld fake;
    fake.defaults->set(SetupKeys::firstRunDone, true);
    SetupWalkEntries entries(fake.world());
    fake.imacs = {cableReceiver()};
    fake.facts["receiver:R7"] = needsMode();
    entries.tick();
    ASSERT_EQ(fake.opened.size(), 1u);
    EXPECT_EQ(fake.opened[0].plan, (Plan{{S::displayMode, S::ready}, {}, SetupResume::PluggedIn{"Studio", true}}));
    // Step 6 is displayMode, the first step of the plan just opened.
    EXPECT_EQ(fake.defaults->integerForKey(SetupKeys::firstRunStep), 6);
    EXPECT_EQ(entries.activeKeys(), (std::set<std::string>{"pair-record-1", "receiver:R7"}));
}

TEST(SetupWalkEntriesTest, ADismissedWalkReopensByTheGuideNotByTicks) {
    FakeWorld fake;
    fake.defaults->set(SetupKeys::firstRunDone, true);
    SetupWalkEntries entries(fake.world());
    fake.imacs = {cableReceiver()};
    fake.facts["receiver:R7"] = needsMode();
    entries.tick();
    entries.walkDismissed();
    EXPECT_TRUE(entries.activeKeys().empty());
    // The tick with an empty list lets the entries see the iMac gone; without it the next tick
    // would not be a replug and would prove nothing about the refusal.
    fake.imacs.clear();
    entries.tick();  // unplugged
    fake.imacs = {cableReceiver()};
    entries.tick();  // plugged in again: declined for this run
    EXPECT_EQ(fake.opened.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Plan>(entries.openGuide("receiver:R7")));
    EXPECT_EQ(fake.opened.size(), 2u);
    // With a walk on screen the guide raises it, so `raised` goes up and no third open is
    // recorded.
    fake.visible = true;
    EXPECT_TRUE(std::holds_alternative<SetupResume::BringForward>(entries.openGuide(std::nullopt)));
    EXPECT_EQ(fake.raised, 1);
    EXPECT_EQ(entries.unfinishedSetup(), std::nullopt);
}

TEST(SetupWalkEntriesTest, GuideWithoutIMacsOpensTheWholeWalkOrIsHeld) {
    FakeWorld fake;
    SetupWalkEntries entries(fake.world());
    EXPECT_TRUE(std::holds_alternative<SetupResume::OpenWholeWalk>(entries.openGuide(std::nullopt)));
    ASSERT_EQ(fake.opened.size(), 1u);
    EXPECT_FALSE(fake.opened[0].imac);
    EXPECT_FALSE(fake.opened[0].plan);
    fake.imacs = {IMac{"pair-2", "Den", true, true, false, true, false}};
    fake.facts["pair-2"] = needsMode();
    fake.live = true;
    EXPECT_TRUE(std::holds_alternative<SetupResume::HeldForStream>(entries.openGuide(std::nullopt)));
    EXPECT_EQ(fake.opened.size(), 1u);
    // Built without a World, the entries have nothing to open with, and the guide answers
    // StayClosed.
    SetupWalkEntries unwired;
    EXPECT_TRUE(std::holds_alternative<SetupResume::StayClosed>(unwired.openGuide(std::nullopt)));
}

TEST(SetupWalkEntriesTest, LaunchResumesTheStoredStepOnThePlan) {
    struct Case {
        int64_t stored;
        int expected;
    };
    // The plan is the same for all three, welcome 0, displayMode 6 and ready 7; only the opening
    // step differs. A stored 3 is not in the plan and moves on to 6, 0 stays on welcome, and 9
    // lies past the end and gives 7.
    for (const Case c : {Case{3, 6}, Case{0, 0}, Case{9, 7}}) {
        FakeWorld fake;
        fake.defaults->set(SetupKeys::firstRunStep, c.stored);
        fake.imacs = {IMac{"pair-2", "Den", false, true, false, false, false}};
        fake.facts["pair-2"] = needsMode();
        SetupWalkEntries entries(fake.world());
        entries.launchWalk();
        ASSERT_EQ(fake.opened.size(), 1u);
        EXPECT_EQ(fake.opened[0].plan->steps, (std::vector<S>{S::welcome, S::displayMode, S::ready}));
        // The walk opens on the step stored for it (a stored 9 is left as it is and read as ready).
        SetupAssistantHooks hooks;
        // Shares the store the entries used, so the assistant reads the step as launchWalk() left
        // it.
        hooks.defaults = fake.defaults;
        hooks.pairingPolicy = [] { return PairingPolicy::optional; };
        EXPECT_EQ(SetupAssistant(hooks, fake.opened[0].plan).step, c.expected) << c.stored;
    }
}

TEST(SetupWalkEntriesTest, FinishCheckSettlesWithoutWritingForADeclinedIMac) {
    FakeWorld fake;
    fake.defaults->set(SetupKeys::firstRunDone, true);
    IMac den{"pair-2", "Den", true, true, false, false, false};
    fake.imacs = {den};
    fake.facts["pair-2"] = needsMode();
    SetupWalkEntries entries(fake.world());
    entries.openGuide("pair-2");
    entries.walkDismissed();
    // Drops the guide's own open, so that whatever is recorded from here on comes from the ticks.
    fake.opened.clear();
    entries.tick();
    fake.clock += 8;
    entries.tick();
    EXPECT_TRUE(fake.opened.empty());
    // Asks whether the key exists at all, since reading it as an integer could not tell a missing
    // value from a stored 0.
    EXPECT_FALSE(fake.defaults->contains(SetupKeys::setupRequiredVersion));
}

TEST(SetupWalkEntriesTest, FinishCheckOpensForASetUpIMacWithSomethingMissing) {
    FakeWorld fake;
    fake.defaults->set(SetupKeys::firstRunDone, true);
    fake.imacs = {IMac{"pair-2", "Den", true, true, false, false, false}};
    fake.facts["pair-2"] = needsMode();
    SetupWalkEntries entries(fake.world());
    // This tick, at 100, starts the wait; the one at 108 ends it and opens the walk.
    entries.tick();
    EXPECT_TRUE(fake.opened.empty()) << "waits 8 s";
    fake.clock += 8;
    entries.tick();
    ASSERT_EQ(fake.opened.size(), 1u);
    EXPECT_EQ(fake.opened[0].plan, (Plan{{S::displayMode, S::ready}, std::string("Den"), SetupResume::FinishIntro{"Den"}}));
    // The key is written by the time the walk opens, yet displayMode stays in the plan because the
    // fake's facts are fixed by hand.
    EXPECT_EQ(fake.defaults->stringArrayForKey(SetupResume::kDisplayModeChosenKey),
              std::vector<std::string>{"pair-2"}) << "set-up iMacs migrate at once";
    entries.walkFinished();
    EXPECT_EQ(fake.defaults->integerForKey(SetupKeys::setupRequiredVersion), 1);
}

// Pair Again on a paired iMac's page while another iMac streams: the guide
// is held back for the stream (nothing is missing for that iMac), but the
// person's own ask opens the walk at pairing for that iMac, and for no other
// when the iMac is gone.
TEST(SetupWalkEntriesTest, PairAgainOpensAtPairingForItsIMacWhileAnotherStreams) {
    FakeWorld fake;
    fake.defaults->set(SetupKeys::firstRunDone, true);
    fake.live = true;
    fake.imacs = {IMac{"pair-1", "Studio", true, true, false, true, false}, IMac{"pair-2", "Den", true, true, false, false, false}};
    fake.facts["pair-1"] = fake.facts["pair-2"] = {true, true, true, true, PairingPolicy::mandatory, true, true};
    SetupWalkEntries entries(fake.world());
    // Shows that the stream does hold the guide back in this very world, so the open that follows
    // is due to openAtPairing() alone.
    EXPECT_TRUE(std::holds_alternative<SetupResume::HeldForStream>(entries.openGuide(std::string("pair-2"))));
    ASSERT_TRUE(fake.opened.empty());

    entries.openAtPairing("pair-2");
    ASSERT_EQ(fake.opened.size(), 1u);
    ASSERT_TRUE(fake.opened[0].imac);
    EXPECT_EQ(fake.opened[0].imac->key, "pair-2");
    EXPECT_EQ(fake.opened[0].plan, (Plan{{S::pairing}, {}, {}}));
    // Step 5 is pairing, the plan's only step.
    EXPECT_EQ(fake.defaults->integerForKey(SetupKeys::firstRunStep), 5);
    EXPECT_EQ(entries.activeKeys(), (std::set<std::string>{"pair-record-1", "pair-2"}));

    entries.openAtPairing("forgotten");
    EXPECT_EQ(fake.opened.size(), 1u) << "no walk for another iMac";
}

}  // namespace
}  // namespace tarnwick
