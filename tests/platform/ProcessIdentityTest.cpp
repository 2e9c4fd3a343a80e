// A process told by its pid and start time: this one runs; one that ended,
// reaped or not yet, does not; a pid given to a later process is another
// process.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/ProcessIdentity.hpp"

namespace tarnwick {
namespace {

TEST(ProcessIdentity, TellsARunningProcessFromOneThatEnded) {
    const auto me = thisProcess();
    EXPECT_EQ(me.pid, ::getpid());
    EXPECT_GT(me.started, 0u);
    EXPECT_TRUE(isRunning(me));
    EXPECT_FALSE(isRunning({me.pid, me.started + 1})) << "the same pid, started at another time";

    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    const auto started = processStartTime(child);
    ASSERT_TRUE(started);
    const ProcessIdentity ended{child, *started};
    // Ended but not yet reaped (a zombie): no longer running.
    for (int i = 0; i < 100 && isRunning(ended); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(isRunning(ended));
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_FALSE(isRunning(ended));
    EXPECT_EQ(processStartTime(child), std::nullopt);
    EXPECT_FALSE(isRunning({0, 0}));
    EXPECT_FALSE(isRunning({-1, 0}));
}

TEST(ProcessIdentity, AParentIsAliveOnlyWhileItIsOurs) {
    EXPECT_TRUE(isParentAlive(static_cast<int32_t>(::getppid())));
    EXPECT_FALSE(isParentAlive(static_cast<int32_t>(::getpid())));
}

}  // namespace
}  // namespace tarnwick
