// The person's idle time from the X screen saver extension of a private Xvfb.

#include <gtest/gtest.h>

#include "discovery/PersonIdle.hpp"
#include "platform/Environment.hpp"
#include "tests/support/EnvironmentValue.hpp"
#include "tests/support/XvfbServer.hpp"

namespace tarnwick {
namespace {

using testing::EnvironmentValue;

TEST(PersonIdle, ReadsTheScreenSaverIdleTimeOfTheDisplay) {
    testing::XvfbServer xvfb(320, 240);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    EnvironmentValue display("DISPLAY", xvfb.display());
    auto idle = systemPersonIdle();
    EXPECT_FALSE(idle()) << "a test copy reads nothing";
    EnvironmentValue real("XCTestConfigurationFilePath", std::nullopt);
    for (int call = 0; call < 3; ++call) {
        auto seconds = idle();
        ASSERT_TRUE(seconds);
        EXPECT_GE(*seconds, 0.0);
        EXPECT_LT(*seconds, 600.0);
    }
}

}  // namespace
}  // namespace tarnwick
