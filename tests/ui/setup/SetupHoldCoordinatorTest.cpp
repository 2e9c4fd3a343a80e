/*
 * Checks that short-lived answers are held back long enough to be seen: a cable that has just
 * connected, and a pairing code page that has just failed. The coordinator pulls a Reading through
 * its first hook, compares it with the one from the previous observe, and uses the second hook to
 * schedule the end of a hold. The tests therefore change `reading`, call observe, and move the
 * queue by hand. When a timer ends a hold, the third hook counts a change.
 */
#include "ui/setup/SetupHoldCoordinator.hpp"

#include <gtest/gtest.h>

#include "platform/PumpedQueue.hpp"

namespace tarnwick {
namespace {

using Cable = SetupAssistant::CableStep;
using Page = SetupAssistant::PairPage;
constexpr int kCable = 4, kPairing = 5, kWelcome = 0;

class SetupHoldCoordinatorTest : public ::testing::Test {
protected:
    std::shared_ptr<PumpedQueue> queue = std::make_shared<PumpedQueue>("holds", true);
    SetupHoldCoordinator::Reading reading;
    int changes = 0;
    // The hooks capture `this` and use the queue, the reading and the counter, so those are
    // declared first and are still alive when the coordinator is destroyed.
    std::shared_ptr<SetupHoldCoordinator> holds = SetupHoldCoordinator::make(
        {[this] { return reading; }, [this](double s, std::function<void()> b) { queue->asyncAfter(s, std::move(b)); },
         [this] { ++changes; }});
};

TEST_F(SetupHoldCoordinatorTest, TheCableAnswerIsHeldForOnePointOneSecondsOnTheCableStepOnly) {
    struct Case {
        const char* name;
        int step;
        bool drawing;
        int motion;
        bool held;
    };
    const std::vector<Case> cases = {
        {"cable step", kCable, false, 0, true},       {"reduce motion still holds", kCable, false, 1, true},
        {"streamed window", kCable, false, 2, false}, {"board drawing", kCable, true, 0, false},
        {"welcome step", kWelcome, false, 0, false},
    };
    for (const auto& c : cases) {
        // The reading is shared by the cases, so it is reset to an unconnected cable; otherwise
        // the connection left by the last case would hide the step from waiting to connected.
        reading = {};
        reading.step = c.step;
        auto coordinator = SetupHoldCoordinator::make(
            {[this] { return reading; }, [this](double s, std::function<void()> b) { queue->asyncAfter(s, std::move(b)); },
             [this] { ++changes; }});
        // The first observe gives the coordinator a waiting cable to compare with; a hold needs
        // the change between two observes.
        coordinator->observe(c.step, c.drawing, c.motion);
        reading.cable = Cable::connected;
        coordinator->observe(c.step, c.drawing, c.motion);
        EXPECT_EQ(coordinator->cableAnswerHeld, c.held) << c.name;
        // 1.09 s is just inside the 1.1 s hold and the next 0.02 s brings it to 1.11 s, just past
        // it.
        queue->advance(1.09);
        EXPECT_EQ(coordinator->cableAnswerHeld, c.held) << c.name;
        queue->advance(0.02);
        EXPECT_FALSE(coordinator->cableAnswerHeld) << c.name;
    }
}

TEST_F(SetupHoldCoordinatorTest, AFallBackWithinTheHoldStartsAFreshOne) {
    reading.step = kCable;
    holds->observe(kCable, false, 0);
    reading.cable = Cable::connected;
    holds->observe(kCable, false, 0);
    queue->advance(0.6);
    reading.cable = Cable::waiting;
    holds->observe(kCable, false, 0);
    // Losing the cable ends the hold inside observe itself, and the change callback is not used
    // for that: the count is still 0 below.
    EXPECT_FALSE(holds->cableAnswerHeld);
    reading.cable = Cable::connected;
    holds->observe(kCable, false, 0);
    queue->advance(0.6);  // the first timer fires here and finds a newer hold
    EXPECT_TRUE(holds->cableAnswerHeld);
    EXPECT_EQ(changes, 0);
    // The second hold began at 0.6 s and is due at 1.7 s, which is 0.6 + 0.6 + 0.5. The first
    // timer, due at 1.1 s, must not end it early.
    queue->advance(0.5);
    EXPECT_FALSE(holds->cableAnswerHeld);
    EXPECT_EQ(changes, 1);
    reading.cable = Cable::badCable;
    holds->observe(kCable, false, 0);
    reading.cable = Cable::connected;
    holds->observe(kCable, false, 0);
    EXPECT_FALSE(holds->cableAnswerHeld) << "only waiting to connected holds";
}

TEST_F(SetupHoldCoordinatorTest, APairingFailureAfterACodeKeepsTheCodePageBriefly) {
    reading.step = kPairing;
    reading.pairPage = Page{Page::Case::code, "123456", {}};
    holds->observe(kPairing, false, 0);
    reading.pairPage = Page{Page::Case::failed, {}, SetupAssistant::PairingFailure::codesDiffer};
    holds->observe(kPairing, false, 0);
    ASSERT_TRUE(holds->failureHeld);
    // The held page is the one from the observe before the failure, with its code, so the page can
    // go on showing the same digits.
    EXPECT_EQ(holds->heldPairPage, (Page{Page::Case::code, "123456", {}}));
    holds->observe(kWelcome, false, 0);  // leaving the step ends it at once
    EXPECT_FALSE(holds->failureHeld);
    EXPECT_FALSE(holds->heldPairPage);

    reading.pairPage = Page{Page::Case::connecting, {}, {}};
    holds->observe(kPairing, false, 0);
    reading.pairPage = Page{Page::Case::failed, {}, SetupAssistant::PairingFailure::timedOut};
    holds->observe(kPairing, false, 0);
    EXPECT_FALSE(holds->failureHeld) << "a failure after the connecting page is not held";
}

TEST(SetupTextEndingsTest, LastCharacterAndIdeographs) {
    EXPECT_EQ(lastCharacter(""), std::nullopt);
    EXPECT_EQ(lastCharacter("ok."), ".");
    // The full stop here takes three bytes in UTF-8; the whole character must come back, not its
    // last byte.
    EXPECT_EQ(lastCharacter("完成。"), "。");
    // Kana alone does not count as an ideograph, even though it is Japanese text.
    EXPECT_FALSE(containsCJKIdeograph("ひらがな"));
    EXPECT_TRUE(containsCJKIdeograph("Mac 中 iMac"));
    EXPECT_FALSE(containsCJKIdeograph("plain"));
}

}  // namespace
}  // namespace tarnwick
