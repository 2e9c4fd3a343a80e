// The `tarnwick` program streaming in Extend with the lid display mode on, its
// lid from a stand-in logind on a private system bus: closing the lid turns
// the session to iMac only with the iMac's input in charge, opening it puts
// Extend back.

#include <gtest/gtest.h>

#include "tests/app/ExtendStreamingRig.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/support/SystemBusMock.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* kPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";

TEST(AppLid, ClosingTheLidWhileStreamingTurnsTheSessionToIMacOnly) {
    if (!hasDBusMock()) GTEST_SKIP() << "python3-dbusmock is not installed";
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    ExtendStreamingRig rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    PrivateDBus systemBus;
    if (!systemBus.ok()) GTEST_SKIP() << "no private system bus (dbus-daemon)";
    SystemBusMock logind(systemBus.address(), "logind", "org.freedesktop.login1");
    if (!logind.ready()) GTEST_SKIP() << "the logind template did not start";
    ASSERT_TRUE(logind.setBool(kPath, kManager, "LidClosed", false));

    rig.start(R"(	"app.tarnwick.preferences.lidDisplayMode": {"bool": true})",
              {{"DBUS_SYSTEM_BUS_ADDRESS", systemBus.address()}});
    ASSERT_TRUE(rig.app);
    ASSERT_TRUE(rig.app->waitForError("127.0.0.1: streaming", 30s)) << rig.tail();

    ASSERT_TRUE(logind.setBool(kPath, kManager, "LidClosed", true));
    EXPECT_TRUE(rig.app->waitForError("[lid] closed (clamshell sleep: unknown) — iMac only; input → iMac", 5s))
        << rig.tail();
    ASSERT_TRUE(logind.setBool(kPath, kManager, "LidClosed", false));
    EXPECT_TRUE(rig.app->waitForError("[lid] open — Extend", 5s)) << rig.tail();
}

}  // namespace
