// The debug check of objects used from one queue at a time.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tiles/SerialUseCheck.hpp"

namespace tarnwick {
namespace {

TEST(SerialUseCheck, OneQueueAfterAnotherAndNestedEntriesPass) {
    SerialUseCheck check;
    {
        const auto outer = check.enter();
        const auto nested = check.enter();  // a public function calling another
    }
    // Another thread (a queue moved to another thread of its pool) afterwards.
    std::thread([&] { const auto scope = check.enter(); }).join();
    const auto again = check.enter();
}

#ifndef NDEBUG
TEST(SerialUseCheckDeathTest, TwoQueuesAtOnceStopTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            SerialUseCheck check;
            const auto held = check.enter();
            std::thread([&] { const auto second = check.enter(); }).join();
        },
        "two queues at once");
}
#endif

}  // namespace
}  // namespace tarnwick
