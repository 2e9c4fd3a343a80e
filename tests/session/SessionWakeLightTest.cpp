// The screens waking bring the receiver's light settings back: with the
// brightness lock on, the receiver hears the locked level again; nothing goes
// out before a receiver profile arrived or without a link.
#include <gtest/gtest.h>

#include "protocol/MonitorPacket.hpp"
#include "session/SessionBrightness.hpp"
#include "tests/session/SessionServicesFixture.hpp"

namespace tarnwick::testing {
namespace {

class SessionWakeLight : public SessionServicesFixture {};

TEST_F(SessionWakeLight, AWakeReappliesTheLockedBrightnessToAKnownReceiver) {
    struct Row {
        const char* what;
        bool profile;
        bool connected;
        size_t brightness;
    };
    const Row rows[] = {
        {"receiver known, link up", true, true, 1},
        {"no receiver profile yet", false, true, 0},
        {"link down", true, false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        host_.defaults->set(kBrightnessLockKey, true);
        host_.defaults->set(kBrightnessLockLevelKey, 0.3);
        auto& session = connect();
        session.receiver.receiverSupportsAutoBrightness.set(true);
        if (row.profile) session.receiver.activeProfile = MonitorDisplayProfile{};
        session.link.isConnected.set(row.connected);
        clearWritten();
        session.handleScreensWake();
        const auto levels = payloads(MonitorPacketType::brightness);
        ASSERT_EQ(levels.size(), row.brightness);
        if (!levels.empty()) {
            EXPECT_EQ(std::string(levels[0].begin(), levels[0].end()), R"({"level":0.3})");
            EXPECT_EQ(session.tone.brightness.get(), 0.3);
        }
        TearDown();
    }
}

}  // namespace
}  // namespace tarnwick::testing
