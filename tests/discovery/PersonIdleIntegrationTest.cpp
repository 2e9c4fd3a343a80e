// The person's idle time from the X screen saver extension of a private Xvfb.

#include <gtest/gtest.h>

#include "discovery/PersonIdle.hpp"
#include "platform/Environment.hpp"
#include "tests/support/XvfbServer.hpp"

namespace tarnwick {
namespace {

// Sets an environment variable (or removes it) for one scope.
class EnvironmentValue {
public:
    EnvironmentValue(std::string name, std::optional<std::string> value)
        : name_(std::move(name)), before_(Environment::get(name_)) {
        if (value) Environment::set(name_, *value);
        else Environment::unset(name_);
    }
    ~EnvironmentValue() {
        if (before_) Environment::set(name_, *before_);
        else Environment::unset(name_);
    }

private:
    std::string name_;
    std::optional<std::string> before_;
};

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
