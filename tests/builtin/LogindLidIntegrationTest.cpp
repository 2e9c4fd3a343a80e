// The lid from logind (python3-dbusmock's template on a private bus): each
// flip of LidClosed publishes one snapshot, and the sleep word follows
// HandleLidSwitch and a held handle-lid-switch block.

#include <gtest/gtest.h>

#include "builtin/LidState.hpp"
#include "builtin/linux/LogindLid.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/SystemBusMock.hpp"

namespace tarnwick {
namespace {

// Changes logind's properties on a private bus and checks what LidState reads and tells its
// subscribers. LidState gets its answers from a reader bound to the bus address, and in these
// tests a property change is heard only after refreshSnapshot() has read it. The properties are
// set before LidState is made, because the first snapshot is checked without a refresh.
constexpr const char* kPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";

TEST(LogindLid, EachFlipPublishesOneSnapshot) {
    if (!testing::hasDBusMock()) GTEST_SKIP() << "python3-dbusmock is not installed";
    testing::PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "no dbus-daemon";
    testing::SystemBusMock logind(bus.address(), "logind", "org.freedesktop.login1");
    if (!logind.ready()) GTEST_SKIP() << "the logind template did not start";
    ASSERT_TRUE(logind.setBool(kPath, kManager, "LidClosed", false));
    ASSERT_TRUE(logind.setString(kPath, kManager, "HandleLidSwitch", "suspend"));
    ASSERT_TRUE(logind.setString(kPath, kManager, "BlockInhibited", ""));

    LidState lid(logindLidReader(bus.address()));
    EXPECT_EQ(lid.snapshot(), (LidSnapshot{false, true}));
    std::vector<LidSnapshot> heard;
    auto subscription = lid.subscribe([&](const LidSnapshot& s) { heard.push_back(s); });

    ASSERT_TRUE(logind.setBool(kPath, kManager, "LidClosed", true));
    lid.refreshSnapshot();
    lid.refreshSnapshot();  // nothing changed since
    // One entry for two refreshes: the second read gave an equal snapshot. The open state from
    // before the subscription is not told either.
    EXPECT_EQ(heard, (std::vector<LidSnapshot>{{true, true}}));

    // HandleLidSwitch still says "suspend", but the block wins, so the sleep word turns false with
    // the lid unchanged. It stays false when the lid opens, as the block is still there.
    ASSERT_TRUE(logind.setString(kPath, kManager, "BlockInhibited", "sleep:handle-lid-switch"));
    lid.refreshSnapshot();
    ASSERT_TRUE(logind.setBool(kPath, kManager, "LidClosed", false));
    lid.refreshSnapshot();
    EXPECT_EQ(heard, (std::vector<LidSnapshot>{{true, true}, {true, false}, {false, false}}));
}

TEST(LogindLid, SleepWords) {
    EXPECT_EQ(lidSwitchSleeps("suspend"), std::optional<bool>(true));
    EXPECT_EQ(lidSwitchSleeps("ignore"), std::optional<bool>(false));
    EXPECT_EQ(lidSwitchSleeps("lock"), std::optional<bool>(false));
    // A word outside the known ones gives no answer rather than false, so it is not taken for a
    // lid that keeps the machine awake.
    EXPECT_EQ(lidSwitchSleeps("sideways"), std::nullopt);
}

TEST(LogindLid, NoBusReadsOpen) {
    // Nothing listens at this path: the failed connection yields the default snapshot and does not
    // throw.
    LidState lid(logindLidReader("unix:path=/nonexistent/bus"));
    EXPECT_EQ(lid.snapshot(), LidSnapshot{});
}

}  // namespace
}  // namespace tarnwick
