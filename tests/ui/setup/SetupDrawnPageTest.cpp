/*
 * Checks how plain facts about the setup walk become a drawn page: its keys, height, part slots
 * and footer progress. Each test fills a SetupDrawnPageFacts or a SetupAssistant, calls one
 * function on it and compares the values that come back; no window or QApplication is made here.
 * The tables run through one loop per test, with a trace naming the row that failed.
 */
#include "ui/setup/SetupDrawnPage.hpp"

#include <gtest/gtest.h>

#include "platform/UserDefaults.hpp"

namespace tarnwick {
namespace {

using S = OnboardingStep;
using Intro = std::optional<SetupResume::Intro>;
using Cable = SetupAssistant::CableStep;

// Facts for a walk in which all eight steps show. `step` is passed on unchecked, so a test can
// also ask for a step beyond the last one.
SetupDrawnPageFacts factsAt(int step, Intro intro = std::nullopt) {
    SetupDrawnPageFacts f;
    f.state.step = step;
    f.intro = std::move(intro);
    f.visibleSteps = {0, 1, 2, 3, 4, 5, 6, 7};
    return f;
}

TEST(SetupDrawnPageTest, KeysHeightsAndTermsByStepAndIntro) {
    // Two kinds of intro are used because they size the page differently: the plugged-in one keeps
    // it at the plain height, the finish one grows with its rows.
    const Intro plugged = SetupResume::PluggedIn{"Studio", true};
    const Intro finish = SetupResume::FinishIntro{"Studio"};
    struct Case {
        const char* name;
        SetupDrawnPageFacts facts;
        // `key` names the page: "step-N", or "entry-N" while an intro is in front of it. `artKey`
        // is the same "walk-drawing" for steps 3 to 6, so going from one of them to the next
        // changes the page's key but not its art's; elsewhere the two are equal.
        std::string key, artKey;
        bool tall, extraLarge, terms;
        // 420 for a plain page, 480 for a tall one, 540 for an extra large one, which is tall as
        // well.
        int height;
    };
    // Takes the facts by value and returns the changed copy, so a row can alter one field in
    // place.
    auto with = [](SetupDrawnPageFacts f, auto change) {
        change(f);
        return f;
    };
    // An intro in front of step 2 takes away the height that step has by itself, and one in front
    // of step 0 takes away the terms. Step 9 is drawn as step 7, the last one. A finish intro with
    // three rows is tall, with four rows extra large.
    const Case cases[] = {
        {"welcome", factsAt(0), "step-0", "step-0", false, false, true, 420},
        {"welcome behind an intro", factsAt(0, plugged), "entry-0", "entry-0", false, false, false, 420},
        {"screen recording", factsAt(1), "step-1", "step-1", false, false, false, 420},
        {"keyboard", factsAt(2), "step-2", "step-2", true, false, false, 480},
        {"keyboard behind a plugged-in intro", factsAt(2, plugged), "entry-2", "entry-2", false, false, false, 420},
        {"iMac app", factsAt(3), "step-3", "walk-drawing", false, false, false, 420},
        {"cable", factsAt(4), "step-4", "walk-drawing", false, false, false, 420},
        {"cable, local network refused", with(factsAt(4), [](auto& f) { f.state.cableStep = Cable::localNetworkDenied; }),
         "step-4", "walk-drawing", true, false, false, 480},
        {"pairing", factsAt(5), "step-5", "walk-drawing", false, false, false, 420},
        {"display mode", factsAt(6), "step-6", "walk-drawing", false, false, false, 420},
        {"ready before the extras start", factsAt(7), "step-7", "step-7", false, false, false, 420},
        {"ready with the extras started", with(factsAt(7), [](auto& f) { f.extrasStarted = true; }), "step-7",
         "step-7", true, false, false, 480},
        {"ready as a board drawing", with(factsAt(7), [](auto& f) { f.state.boardDrawing = true; }), "step-7", "step-7",
         true, false, false, 480},
        {"a step past the end", factsAt(9), "step-7", "step-7", false, false, false, 420},
        {"finish intro, three rows", with(factsAt(5, finish), [](auto& f) { f.introRows = 3; }), "entry-5",
         "walk-drawing", true, false, false, 480},
        {"finish intro, four rows", with(factsAt(1, finish), [](auto& f) { f.introRows = 4; }), "entry-1", "entry-1",
         true, true, false, 540},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SetupDrawnPage page = setupDrawnPage(c.facts);
        EXPECT_EQ(page.key, c.key);
        EXPECT_EQ(page.artKey, c.artKey);
        EXPECT_EQ(page.tall, c.tall);
        EXPECT_EQ(page.extraLarge, c.extraLarge);
        EXPECT_EQ(page.terms, c.terms);
        // The slot numbering must agree with the page about the terms, or the parts below them
        // would be counted from the wrong place.
        EXPECT_EQ(page.indices.hasTerms, c.terms);
        EXPECT_EQ(setupDrawnPageHeight(page), c.height);
    }
}

TEST(SetupDrawnPageTest, APartLeavingItsOwnPageKeepsItsSlot) {
    // The iMac was found: the line is gone from the page, the extra stays.
    SetupDrawnPageFacts f = factsAt(3);
    // A known name takes the line off this page, which leaves four slots with the extra in slot 2.
    f.state.imacName = "Studio";
    const SetupDrawnPage before = setupDrawnPage(f);
    const auto settled = before.indices;
    EXPECT_FALSE(settled.hasLine);
    EXPECT_EQ(settled.extra, 2);
    EXPECT_EQ(settled.count, 4);
    // A line on its way out still counts as a slot, so the extra moves from 2 to 3 and the count
    // from 4 to 5.
    f.lineGone = true;
    const auto leaving = setupDrawnPage(f).indices;
    EXPECT_TRUE(leaving.hasLine);
    EXPECT_EQ(leaving.extra, 3) << "the extra stays below the leaving line";
    EXPECT_EQ(leaving.count, 5);
    EXPECT_NE(setupDrawnPage(f), before) << "the slots are part of what is drawn";

    SetupDrawnPageFacts welcome = factsAt(0);
    // The same rule for the extra: while it leaves the welcome page it holds a slot above the
    // terms, so terms, buttons and count come to 4, 5 and 6.
    welcome.extraGone = true;
    const auto i = setupDrawnPage(welcome).indices;
    EXPECT_TRUE(i.hasExtra);
    EXPECT_EQ(i.terms, 4);
    EXPECT_EQ(i.buttons, 5);
    EXPECT_EQ(i.count, 6);
}

TEST(SetupDrawnPageTest, ProgressIsSectionedOverSixStepsElseOneCount) {
    struct Case {
        std::vector<int> visible;
        int shown;
        size_t sections;
        std::string n, total;  // the single count
    };
    // Seven visible steps still make four sections, while five make one. The single count is the
    // number of visible steps before the shown one, plus one: for {1, 4, 7} at 4 that is 1 + 1 = 2
    // of 3, and for {3, 4, 5} at 1 it is 0 + 1 = 1 of 3. With no visible steps the total is 1, not
    // 0.
    const Case cases[] = {
        {{0, 1, 2, 3, 4, 5, 6, 7}, 4, 4, "", ""},
        {{0, 1, 2, 3, 4, 6, 7}, 4, 4, "", ""},
        {{1, 4, 7}, 4, 1, "2", "3"},
        {{0, 1, 2, 4, 7}, 5, 1, "5", "5"},  // pairing is not among them: the steps before it, plus one
        {{3, 4, 5}, 1, 1, "1", "3"},
        {{}, 3, 1, "1", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.visible) + " at " + std::to_string(c.shown));
        const SetupProgress p = setupProgressFor(c.visible, c.shown);
        ASSERT_EQ(p.sections.size(), c.sections);
        // With several sections the result has to be exactly what `walk` gives; the `n` and
        // `total` of the row apply to the single count only.
        if (c.sections > 1) {
            EXPECT_EQ(p, SetupProgress::walk(c.visible, c.shown));
            continue;
        }
        EXPECT_TRUE(p.sections[0].wide);
        EXPECT_EQ(p.sections[0].values.at("n"), c.n);
        EXPECT_EQ(p.sections[0].values.at("total"), c.total);
    }
    SetupDrawnPageFacts f = factsAt(5);
    f.visibleSteps = {0, 1, 2, 4, 7};
    EXPECT_EQ(setupDrawnPage(f).progress, SetupProgress::singleStep(5, 5)) << "the drawn page carries the progress";
    EXPECT_EQ(setupDrawnPage(f).narrowProgress, std::nullopt) << "one section is narrow already";
    // Sections carry their one-section form for a narrow footer: the step's place among the visible ones.
    f.visibleSteps = {0, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(setupDrawnPage(f).narrowProgress, SetupProgress::singleStep(6, 8));
    // Step 5 is not in the list: five visible steps come before it, so it is shown as 6 of 7.
    f.visibleSteps = {0, 1, 2, 3, 4, 6, 7};
    EXPECT_EQ(setupDrawnPage(f).narrowProgress, SetupProgress::singleStep(6, 7)) << "pairing not among them";
}

TEST(SetupDrawnPageTest, VisibleStepsFollowThePlanAndWhetherPairingShows) {
    struct Case {
        const char* name;
        PairingPolicy policy;
        bool canStart;
        std::optional<SetupResume::Plan> plan;
        std::vector<int> steps;
    };
    // Mandatory pairing shows even when it cannot start; optional pairing shows only when it can.
    // A plan overrides both: the empty one gives no steps although pairing is mandatory and could
    // start.
    const Case cases[] = {
        {"mandatory pairing", PairingPolicy::mandatory, false, std::nullopt, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"optional pairing that can start", PairingPolicy::optional, true, std::nullopt, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"optional pairing that cannot", PairingPolicy::optional, false, std::nullopt, {0, 1, 2, 3, 4, 6, 7}},
        {"a plan", PairingPolicy::optional, false, SetupResume::Plan{{S::pairing, S::ready}, {}, {}}, {5, 7}},
        {"an empty plan", PairingPolicy::mandatory, true, SetupResume::Plan{}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetupAssistantHooks hooks;
        // Each row has its own hooks and its own store, so no row sees what another left behind.
        hooks.defaults = UserDefaults::ephemeral();
        hooks.pairingPolicy = [policy = c.policy] { return policy; };
        SetupAssistant walk(hooks, c.plan);
        walk.pairingCanStart = c.canStart;
        EXPECT_EQ(setupVisibleSteps(walk), c.steps);
    }
}

}  // namespace
}  // namespace tarnwick
