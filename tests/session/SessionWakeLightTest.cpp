// The screens waking bring the receiver's light settings back: with the
// brightness lock on, the receiver hears the locked level again; nothing goes
// out before a receiver profile arrived or without a link. Following this
// computer's brightness, the iMac gets its level again.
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

// Following this computer's brightness, a wake gives the iMac the level
// again even when it has not changed since the last follow step, since the
// iMac may have set its own meanwhile, once, also to a receiver that offers
// automatic brightness (which it switches off); in manual mode a wake sends none.
TEST_F(SessionWakeLight, AWakeGivesTheIMacThisComputersBrightnessAgainWhileItFollows) {
    struct Row {
        const char* what;
        LightMode mode;
        bool offersAutoBrightness;
        size_t sent, autoBrightnessOff;
    };
    const Row rows[] = {
        {"following this computer", LightMode::match, false, 1, 0},
        {"following, the receiver offers automatic brightness", LightMode::match, true, 1, 1},
        {"manual", LightMode::manual, false, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        host_.neighbours.services.builtInBrightness = [] { return std::optional<double>(0.6); };
        auto& session = connect();
        MonitorDisplayProfile profile;
        profile.lightControlVersion = 2;
        session.receiver.activeProfile = profile;
        session.receiver.receiverSupportsAutoBrightness.set(row.offersAutoBrightness);
        services().light().setBrightnessMode(row.mode);
        // The iMac's own level, taken over from its report: nothing goes back.
        session.tone.adoptingReportedTweaks = true;
        session.tone.brightness.set(0.3);
        session.tone.adoptingReportedTweaks = false;
        clearWritten();
        session.handleScreensWake();
        const auto levels = payloads(MonitorPacketType::brightness);
        ASSERT_EQ(levels.size(), row.sent);
        if (!levels.empty()) {
            EXPECT_EQ(std::string(levels[0].begin(), levels[0].end()), R"({"level":0.6})");
        }
        const auto tweaks = payloads(MonitorPacketType::displayTweaks);
        ASSERT_EQ(tweaks.size(), row.autoBrightnessOff);
        if (!tweaks.empty()) {
            EXPECT_NE(std::string(tweaks[0].begin(), tweaks[0].end()).find(R"("autoBrightness":false)"),
                      std::string::npos);
        }
        TearDown();
    }
}

}  // namespace
}  // namespace tarnwick::testing
