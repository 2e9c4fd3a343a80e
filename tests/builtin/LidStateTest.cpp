// The lid read in the background: the main queue's reads take the latest
// answer at once, however long the system bus takes to give one.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "builtin/LidState.hpp"
#include "tests/builtin/WaitFor.hpp"

namespace tarnwick {
namespace {

TEST(LidState, AReaderInTheBackgroundNeverWaitsForTheBus) {
    std::promise<void> busAnswers;
    std::shared_future<void> answer = busAnswers.get_future().share();
    std::atomic<int> reads{0};
    LidState::Reader bus = [answer, &reads]() -> std::optional<LidSnapshot> {
        answer.wait();
        ++reads;
        return LidSnapshot{true, true};
    };
    // Should a read wait for the bus, the bus answers after 5 s and the test sees it.
    std::promise<void> checked;
    std::atomic<bool> answeredLate{false};
    std::jthread lateBus([&, done = checked.get_future()]() mutable {
        if (done.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) answeredLate = true;
        busAnswers.set_value();
    });

    LidState lid(readInBackground(bus, 0.01));
    lid.refreshSnapshot();
    EXPECT_FALSE(answeredLate) << "a read waited for the bus";
    EXPECT_EQ(lid.snapshot(), LidSnapshot{}) << "no answer yet: the lid counts as open";
    checked.set_value();

    EXPECT_TRUE(testing::waitFor(
        [&] {
            lid.refreshSnapshot();
            return lid.snapshot() == LidSnapshot{true, true};
        },
        10));
    EXPECT_TRUE(testing::waitFor([&] { return reads >= 3; }, 10)) << "the bus is read again and again";
}

}  // namespace
}  // namespace tarnwick
