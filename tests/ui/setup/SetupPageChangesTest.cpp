/*
 * Drives the change from one setup page to the next on a queue whose time is moved by hand. A
 * change in the walk starts the old page's parts leaving, the new page is drawn once the leave
 * time is over, and a settle timer runs from that landing. The first group of tests covers the
 * plain functions for slots, leave times and keys; the fixture's tests count the callbacks that
 * come out of the sequence. In them appear() has to come before the first move.
 */
#include "ui/setup/SetupPageChanges.hpp"

#include <gtest/gtest.h>

#include "platform/PumpedQueue.hpp"

namespace tarnwick {
namespace {

class SetupPageChangesTest : public ::testing::Test {
protected:
    std::shared_ptr<PumpedQueue> queue = std::make_shared<PumpedQueue>("pages", true);
    SetupPageChanges::Page walk{2, std::nullopt, 6};
    bool reduce = false;
    bool streamed = false;
    // Filled by the draw callback, which asks for the shown step at that very moment, so an entry
    // proves that the step had already switched when the draw was asked for.
    std::vector<std::pair<int, bool>> drawn;  // shown step, in the spring
    int holds = 0, holdEnds = 0, closed = 0, leaves = 0;
    // Declared last on purpose or not, it relies on the members above: its callbacks read them
    // through this, and being last it is built after them and destroyed before them.
    SetupPageChanges changes{{[this] { return walk; },
                              [this](double s, std::function<void()> b) { queue->asyncAfter(s, std::move(b)); },
                              [this] { return reduce; }, [this] { return streamed; }, [this] { ++holds; },
                              [this] { ++holdEnds; },
                              [this](bool spring) { drawn.emplace_back(changes.shownStep(), spring); },
                              [this] { ++closed; }, [this] { ++leaves; }}};

    // The page is read back through a callback, so the fields have to be set before walkChanged()
    // is called.
    void moveTo(int step, int parts = 6) {
        walk.step = step;
        walk.parts = parts;
        changes.walkChanged();
    }
};

// The slots start at 2 and move up by one for a part that is present: with all three, extra is 3,
// terms 4, buttons 5 and the count 6. An absent part gets the same slot as the part after it.
TEST(SetupPageParts, SlotsFollowThePartsThePageHas) {
    struct Case {
        bool line, extra, terms;
        int extraAt, termsAt, buttonsAt, count;
    };
    for (const auto& c : std::vector<Case>{{false, false, false, 2, 2, 2, 3},
                                           {true, false, true, 3, 3, 4, 5},
                                           {true, true, false, 3, 4, 4, 5},
                                           {false, true, false, 2, 3, 3, 4},
                                           {true, true, true, 3, 4, 5, 6}}) {
        const auto i = SetupPartIndices::of(c.line, c.extra, c.terms);
        EXPECT_EQ(i.extra, c.extraAt);
        EXPECT_EQ(i.terms, c.termsAt);
        EXPECT_EQ(i.buttons, c.buttonsAt);
        EXPECT_EQ(i.count, c.count) << c.line << c.extra << c.terms;
    }
}

TEST(SetupPageParts, LeaveTimesAndKeys) {
    // The rows up to six parts fit 140 plus 18 for each part after the first, so 6 gives 140 + 5 ×
    // 18 = 230. Nine parts stop at 248 instead of 284, and zero parts count as one.
    for (const auto& [parts, ms] : std::vector<std::pair<int, int>>{{1, 140}, {3, 176}, {4, 194}, {5, 212}, {6, 230},
                                                                    {9, 248}, {0, 140}}) {
        EXPECT_EQ(setupLeaveMilliseconds(parts, false), ms) << parts;
        EXPECT_EQ(setupLeaveMilliseconds(parts, true), 140) << parts;
    }
    EXPECT_EQ(setupPageKey(4, false), "step-4");
    // Step 9 is beyond the last page, so its key is held at 7.
    EXPECT_EQ(setupPageKey(9, true), "entry-7");
    // Step 5 takes a shared key in place of its own; that is how a drawing can stay while the page
    // changes.
    EXPECT_EQ(setupArtKey(5, "step-5"), "walk-drawing");
    EXPECT_EQ(setupArtKey(2, "step-2"), "step-2");

    SetupPageState s;
    s.step = 3;
    s.imacDiscoveryElapsed = 19.9;
    EXPECT_EQ(setupLineKey(s, false), "3--false");
    s.imacDiscoveryElapsed = 20.0;
    EXPECT_EQ(setupLineKey(s, false), "3--true") << "the still-looking form at exactly 20 s";
    s.step = 5;
    s.pairPage = {SetupAssistant::PairPage::Case::code, "123456", std::nullopt};
    EXPECT_EQ(setupLineKey(s, false), "5-code(123456)");
    EXPECT_TRUE(setupPageHasLine(s, std::nullopt));
    EXPECT_FALSE(setupPageHasExtra(s, std::nullopt)) << "mandatory code: the buttons answer, no status";
    s.policy = PairingPolicy::optional;
    EXPECT_TRUE(setupPageHasExtra(s, std::nullopt)) << "optional pairing shows the confirm-on-iMac pill";
    EXPECT_EQ(setupLineKey(s, true), "entry");
    EXPECT_TRUE(setupPageHasExtra(s, SetupResume::Intro{SetupResume::FinishIntro{"Den"}}));
    EXPECT_FALSE(setupPageHasExtra(s, SetupResume::Intro{SetupResume::PluggedIn{"Den", true}}));
}

// Checks one millisecond before the leave time and then exactly at it, so a leave that is too
// short fails as surely as one that is too long.
TEST_F(SetupPageChangesTest, ASixPartPageLeavesIn230MsOr140UnderReduceMotion) {
    for (const bool reduced : {false, true}) {
        reduce = reduced;
        walk = {2, std::nullopt, 6};
        changes.appear();
        drawn.clear();
        moveTo(0, 5);
        EXPECT_TRUE(changes.pending());
        EXPECT_EQ(changes.shownStep(), 2) << "the old page stays while its parts leave";
        const double leave = reduced ? 0.140 : 0.230;
        queue->advance(leave - 0.001);
        EXPECT_TRUE(drawn.empty()) << reduced;
        queue->advance(0.001);
        ASSERT_EQ(drawn.size(), 1u) << reduced;
        EXPECT_EQ(drawn.front().first, 0);
        EXPECT_FALSE(changes.pending());
        moveTo(2, 6);  // back for the next round
        queue->advance(1);
    }
}

// The leave runs from the first change: 0.1 + 0.1 + 0.03 reaches 0.23. Restarting it at the second
// change would put the draw at 0.33.
TEST_F(SetupPageChangesTest, TwoChangesWithinOneLeaveDrawOnlyTheLast) {
    changes.appear();
    moveTo(3);
    queue->advance(0.1);
    moveTo(4);
    queue->advance(0.1);
    EXPECT_TRUE(drawn.empty());
    queue->advance(0.03);
    ASSERT_EQ(drawn.size(), 1u) << "one leave, one landing";
    EXPECT_EQ(drawn.front().first, 4) << "the intermediate page is never drawn";
    EXPECT_EQ(holds, 2);
    EXPECT_EQ(holdEnds, 1);
    EXPECT_EQ(leaves, 1) << "the shown page's parts start leaving once";
    queue->advance(1);
    EXPECT_EQ(drawn.size(), 1u);
}

TEST_F(SetupPageChangesTest, AStreamedWindowRedrawsAtOnce) {
    streamed = true;
    changes.appear();
    moveTo(5);
    EXPECT_FALSE(changes.pending());
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn.front().first, 5);
    EXPECT_EQ(holds, 0);
    EXPECT_EQ(leaves, 0) << "nothing leaves on a streamed window";
}

TEST_F(SetupPageChangesTest, TheWalkDrawingStaysAndLandsInTheSpringOnlyBetweenItsPages) {
    walk = {3, std::nullopt, 4};
    changes.appear();
    moveTo(4, 5);
    EXPECT_FALSE(changes.artLeaving()) << "3 → 4 keeps the drawing";
    queue->advance(1);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_TRUE(drawn.back().second) << "3 → 4 lands in the spring";

    // The same object is started again from another page; the count of 2 further down shows that
    // appear() itself draws nothing.
    walk = {2, std::nullopt, 4};
    changes.appear();
    moveTo(3, 4);
    EXPECT_TRUE(changes.artLeaving()) << "2 → 3: the drawing leaves with the page";
    queue->advance(1);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_FALSE(drawn.back().second) << "2 → 3 without animation";
}

TEST_F(SetupPageChangesTest, ALineGoneFromItsPageKeepsItsSlotFor140Ms) {
    walk = {1, std::nullopt, 5};
    changes.appear();
    changes.linePresence(changes.partKey(), true);
    changes.linePresence(changes.partKey(), false);
    EXPECT_TRUE(changes.lineGone(false));
    queue->advance(0.139);
    EXPECT_TRUE(changes.lineGone(false));
    EXPECT_EQ(closed, 0);
    queue->advance(0.001);
    EXPECT_FALSE(changes.lineGone(false));
    EXPECT_EQ(closed, 1);

    // A line of another page (the page changed) is not held.
    changes.linePresence("step-1", true);
    moveTo(2, 5);
    // One second is well past the 140 ms, so the unchanged count shows that no slot was held for
    // this line.
    changes.linePresence("step-0", false);
    queue->advance(1);
    EXPECT_EQ(closed, 1);
}

TEST_F(SetupPageChangesTest, ThePageSettles1355MsAfterItLands) {
    changes.appear();
    queue->advance(1.354);
    EXPECT_FALSE(changes.settled());
    // This change comes one millisecond before the first settle timer is due. The new page lands
    // 0.23 later and needs its own 1.355 from there, so the old timer must not settle it.
    moveTo(3);
    queue->advance(0.23);
    queue->advance(1.354);
    EXPECT_FALSE(changes.settled()) << "the earlier settle timer no longer counts";
    queue->advance(0.001);
    EXPECT_TRUE(changes.settled());
}

}  // namespace
}  // namespace tarnwick
