/*
 * Checks that setup problem states and actions compare by value: the case must match and, where
 * the case carries a code, the code too.
 */
#include "ui/setup/SetupProblem.hpp"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(SetupProblemTest, ACaseWithACodeEqualsOnlyTheSameCaseWithTheSameCode) {
    using State = SetupProblemState;
    using Action = SetupProblemAction;
    const State confirm{State::ReceiverDidNotConfirm{"424242"}};
    EXPECT_EQ(confirm, (State{State::ReceiverDidNotConfirm{"424242"}}));
    // Same case, codes one digit apart: an equality that looked only at the case would fail here.
    EXPECT_NE(confirm, (State{State::ReceiverDidNotConfirm{"424243"}}));
    for (auto simple : {State::Simple::screenRecordingOff, State::Simple::restartRequired, State::Simple::receiverNotFound,
                        State::Simple::cableCannotCarryPicture}) {
        EXPECT_NE(confirm, State{simple});
        EXPECT_EQ(State{simple}, State{simple});
    }
    const Action again{Action::TryAgain{"424242"}};
    EXPECT_EQ(again, (Action{Action::TryAgain{"424242"}}));
    EXPECT_NE(again, (Action{Action::TryAgain{""}}));
    EXPECT_NE(again, Action{Action::Simple::chooseCable});
    // Neither action carries a code, so only the case itself can tell them apart.
    EXPECT_NE(Action{Action::Simple::openSystemSettings}, Action{Action::Simple::restartTarnwick});
}

}  // namespace
}  // namespace tarnwick
