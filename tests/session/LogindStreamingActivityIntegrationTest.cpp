#include "session/StreamingActivity.hpp"

#include <gtest/gtest.h>

#include "tests/support/LogRecorder.hpp"

namespace tarnwick {
namespace {

// Against this machine's system bus: with logind the lock is held until it is
// ended; without it the refusal is logged once and nothing else happens.
TEST(LogindStreamingActivityTest, HoldsTheLockOrLogsItsAbsenceOnce) {
    testing::LogRecorder logs;
    auto activity = makeLogindStreamingActivity();
    const bool first = activity->begin(true);
    const bool second = activity->begin(false);
    EXPECT_EQ(first, second);
    EXPECT_EQ(activity->held(), first);
    if (first) {
        EXPECT_EQ(logs.count("Tarnwick: no logind inhibitor while streaming"), 0u);
        activity->end();
        EXPECT_FALSE(activity->held());
    } else {
        EXPECT_EQ(logs.count("Tarnwick: no logind inhibitor while streaming"), 1u);
        activity->end();
        EXPECT_FALSE(activity->begin(true));
        EXPECT_EQ(logs.count("Tarnwick: no logind inhibitor while streaming"), 1u);
    }
}

}  // namespace
}  // namespace tarnwick
