/*
 * Pins down how facts about a setup become an ordered list of missing steps, how a trigger and
 * that list become a decision, and how moves within a plan land on planned steps. The checks call
 * free functions with plain values and compare whole results, so the order of steps counts as much
 * as their presence. Only the display mode check keeps state, in ephemeral defaults that it makes
 * itself and passes to each call.
 */
#include "ui/setup/SetupResume.hpp"

#include <gtest/gtest.h>

#include "platform/UserDefaults.hpp"

namespace tarnwick {
namespace {

using S = OnboardingStep;
using namespace SetupResume;

// The baseline in which only the policy can leave a step to plan. The flags are positional, so
// reordering the bool members of Facts would still compile and quietly change what the cases start
// from.
Facts allDone(PairingPolicy policy) {
    return Facts{true, true, true, true, policy, false, true};
}

TEST(SetupResumeTest, PlannedStepsFollowTheFacts) {
    EXPECT_TRUE(plannedSteps(allDone(PairingPolicy::optional)).empty());
    EXPECT_EQ(plannedSteps(allDone(PairingPolicy::mandatory)), std::vector<S>{S::pairing});
    // Starts from the facts that just planned pairing and changes one flag, so the empty result
    // can only come from the held PIN.
    Facts pinHeld = allDone(PairingPolicy::mandatory);
    pinHeld.holdsPin = true;
    EXPECT_TRUE(plannedSteps(pinHeld).empty());
    // Default facts plan all six steps, which also fixes their order. Welcome and ready are
    // missing here because decide is what adds them.
    Facts nothing;
    EXPECT_EQ(plannedSteps(nothing),
              (std::vector<S>{S::screenRecording, S::keyboardAndMouse, S::imacApp, S::cable, S::pairing, S::displayMode}));
}

struct DecideCase {
    const char* name;
    Trigger trigger;
    std::vector<S> steps;
    bool liveStream, walkVisible, declined;
    Decision expected;
};

// Each row sets at most one of the three flags, so its outcome has one cause. A visible walk is
// brought forward for a guide and left alone otherwise; a decline stops arrivals and finish checks
// but not a guide; a live stream blocks a plan of displayMode alone but not one with pairing in
// it.
TEST(SetupResumeTest, DecisionsInRuleOrder) {
    const std::optional<std::string> name = "Studio";
    const std::vector<DecideCase> cases = {
        {"visible guide", Trigger::guide, {S::cable}, false, true, false, BringForward{}},
        {"visible arrival", Trigger::arrival, {S::pairing}, false, true, false, StayClosed{}},
        {"visible launch", Trigger::launch, {}, false, true, false, StayClosed{}},
        {"declined arrival", Trigger::arrival, {S::pairing}, false, false, true, StayClosed{}},
        {"declined finish check", Trigger::finishCheck, {S::cable}, false, false, true, StayClosed{}},
        {"declined guide", Trigger::guide, {S::cable}, false, false, true, Plan{{S::cable, S::ready}, {}, {}}},
        {"stream holds guide", Trigger::guide, {S::displayMode}, true, false, false, HeldForStream{}},
        {"stream closes arrival", Trigger::arrival, {S::displayMode}, true, false, false, StayClosed{}},
        {"stream never holds pairing (guide)", Trigger::guide, {S::pairing, S::displayMode}, true, false, false,
         Plan{{S::pairing, S::displayMode, S::ready}, {}, {}}},
        {"stream never holds pairing (arrival)", Trigger::arrival, {S::pairing, S::displayMode}, true, false, false,
         Plan{{S::pairing, S::displayMode, S::ready}, {}, PluggedIn{"Studio", true}}},
        {"launch with nothing missing", Trigger::launch, {}, false, false, false, Plan{{S::welcome, S::ready}, {}, {}}},
        {"launch", Trigger::launch, {S::cable}, false, false, false, Plan{{S::welcome, S::cable, S::ready}, {}, {}}},
        {"arrival without pairing or mode", Trigger::arrival, {S::screenRecording}, false, false, false,
         Plan{{S::screenRecording, S::ready}, {}, {}}},
        {"arrival nothing to do", Trigger::arrival, {}, false, false, false, StayClosed{}},
        {"finish check", Trigger::finishCheck, {S::displayMode}, false, false, false,
         Plan{{S::displayMode, S::ready}, std::string("Studio"), FinishIntro{"Studio"}}},
        {"finish check nothing to do", Trigger::finishCheck, {}, false, false, false, StayClosed{}},
        {"guide nothing to do", Trigger::guide, {}, false, false, false, OpenWholeWalk{}},
    };
    // The name and the last flag are the same for all rows, so an empty intro comes from the
    // trigger and the steps: an arrival with only screenRecording gets none, while one with
    // pairing gets PluggedIn with both values.
    for (const auto& c : cases) {
        EXPECT_EQ(decide(c.trigger, c.steps, c.liveStream, c.walkVisible, c.declined, name, true), c.expected)
            << c.name;
    }
    // An arrival without a name still gets its plugged-in words.
    EXPECT_EQ(decide(Trigger::arrival, {S::cable, S::displayMode}, false, false, false, std::nullopt, false),
              Decision(Plan{{S::cable, S::displayMode, S::ready}, {}, PluggedIn{"", false}}));
}

TEST(SetupResumeTest, SnapKeepsMovesOnThePlan) {
    struct Case {
        int target, current;
        std::vector<S> plan;
        int expected;
    };
    const std::vector<S> plan = {S::screenRecording, S::displayMode, S::ready};
    // Moving forward takes the first planned step at or after the target, so 4 from 0 gives 6.
    // Moving back takes the nearest at or before it, so 3 from 6 gives 1, and 2 from 6 finds none
    // and gives 6. A target equal to the current step stays, even off the plan, as 5 does.
    const std::vector<Case> cases = {
        {4, 0, plan, 6}, {3, 6, plan, 1}, {2, 6, {S::displayMode, S::ready}, 6}, {5, 5, plan, 5},
        {7, 6, {S::displayMode}, 7},  // no planned step at or after: ready
    };
    for (const auto& c : cases) {
        EXPECT_EQ(snapStep(c.target, c.current, c.plan), c.expected) << c.target << " from " << c.current;
    }
    EXPECT_EQ(stepValues(plan), (std::vector<int>{1, 6, 7}));
}

TEST(SetupResumeTest, DisplayModeMemoryAndItsOneTimeMigration) {
    auto defaults = UserDefaults::ephemeral();
    rememberDisplayModeChosen("pair-1", *defaults);
    // The repeat must leave a single entry.
    rememberDisplayModeChosen("pair-1", *defaults);
    EXPECT_EQ(defaults->stringArrayForKey(kDisplayModeChosenKey), std::vector<std::string>{"pair-1"});

    // Migration adds to what is already stored, and pair-1, present on both sides, stays single.
    migrateDisplayModeChosen({"pair-1", "receiver:R2"}, *defaults);
    EXPECT_EQ(defaults->stringArrayForKey(kDisplayModeChosenKey),
              (std::vector<std::string>{"pair-1", "receiver:R2"}));
    migrateDisplayModeChosen({"receiver:R3"}, *defaults);  // a second migration does nothing
    EXPECT_EQ(defaults->stringArrayForKey(kDisplayModeChosenKey)->size(), 2u);

    // Needs a fresh store, since the first is already marked as migrated. With nothing to carry
    // over the mark is still set, but no empty list is written.
    auto empty = UserDefaults::ephemeral();
    migrateDisplayModeChosen({}, *empty);
    EXPECT_TRUE(empty->boolForKey(kMigratedKey));
    EXPECT_FALSE(empty->contains(kDisplayModeChosenKey));
}

TEST(SetupResumeTest, StepsOutsideTheWalkAreNone) {
    // -1 and 8 lie just outside the eight steps from welcome to ready, and give nullopt rather
    // than an invalid enum value.
    EXPECT_EQ(onboardingStepFrom(-1), std::nullopt);
    EXPECT_EQ(onboardingStepFrom(8), std::nullopt);
    EXPECT_EQ(onboardingStepFrom(5), S::pairing);
}

}  // namespace
}  // namespace tarnwick
