// logind's Inhibit against python3-dbusmock's logind template on a private bus
// standing in for the system bus: the lock lives as long as its descriptor.
#include "session/linux/LogindInhibit.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/PrivateDBus.hpp"
#include "tests/support/SystemBusMock.hpp"

namespace tarnwick {
namespace {

TEST(LogindInhibitTest, ADelayLockLastsAsLongAsItsDescriptor) {
    if (!testing::hasDBusMock()) GTEST_SKIP() << "python3-dbusmock is not installed";
    testing::PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
    testing::SystemBusMock logind(bus.address(), "logind", "org.freedesktop.login1");
    if (!logind.ready()) GTEST_SKIP() << "the logind mock did not start";

    std::string refusal;
    // The result is the descriptor that holds the lock, and the caller owns it. On failure it is
    // -1 and refusal holds the reason.
    const int fd = takeLogindInhibitor(bus.address(), LogindInhibitRequest{"sleep:shutdown", "a test", "delay"}, refusal);
    // Descriptors 0 to 2 are normally the standard streams, so a new one is expected from 3 up.
    ASSERT_GE(fd, 3) << refusal;
    EXPECT_EQ(logind.inhibitors(), (std::vector<std::string>{"sleep:shutdown delay"}));
    ::close(fd);
    // The mock is another process and notices the closed descriptor some time later, so the test
    // polls up to 200 times at 10 ms, about 2 s in all, instead of checking once.
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        gone = logind.inhibitorCount() == 0;
        if (!gone) ::usleep(10000);
    }
    EXPECT_TRUE(gone) << "the lock outlived its descriptor";
}

// The path does not exist, so connecting fails before logind can be asked, and this case needs
// neither the mock nor a private bus.
TEST(LogindInhibitTest, NoBusIsARefusalWithItsReason) {
    std::string refusal;
    EXPECT_EQ(takeLogindInhibitor("unix:path=/nonexistent/bus", LogindInhibitRequest{"sleep", "a test", "block"}, refusal),
              -1);
    EXPECT_EQ(refusal, "no system bus");
}

}  // namespace
}  // namespace tarnwick
