// The receiver steps aside: under a private X server, a session streaming the
// virtual display to the receiver peer sends no tile frames between the peer's
// "started" and "ended", whatever is drawn meanwhile; "ended" brings a whole
// picture without anything drawn, and drawing reaches the peer again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "tests/session/SessionLinkFixture.hpp"
#include "tests/session/XvfbStreaming.hpp"
#include "tests/support/ReceiverProfile.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

bool shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A tile receiver with step aside whose display is 1920 × 1080 pixels.
Bytes stepAsideProfile() {
    MonitorDisplayProfile p = receiverProfile("Studio", 1920, 1080);
    p.stepAside = 1;
    return receiverProfileJson(p, 1);
}

Bytes stepAside(StepAsideControl::Action action) {
    return makeMonitorPacket(MonitorPacketType::stepAside, StepAsideControl{action, {}}.encodePayload());
}

}  // namespace

class StepAsideE2E : public SessionLinkFixture {};

TEST_F(StepAsideE2E, NoTilesWhileTheReceiverStepsAsideAndAWholePictureAfterwards) {
    if (!hasProgram("xsetroot")) GTEST_SKIP() << "xsetroot is not installed";
    XvfbDesktop desktop(1920, 1080);
    if (!desktop.available()) GTEST_SKIP() << desktop.missing();
    ASSERT_TRUE(desktop.ready()) << desktop.failure();
    desktop.bindStreaming(host_);
    const std::string env = "DISPLAY=" + desktop.display() + " ";
    peer::ReceiverPeerConfig config;
    config.displayProfile = stepAsideProfile();
    ASSERT_TRUE(startPeer(std::move(config)));
    auto session = makeSession(PairingPolicy::optional);
    session->connect();
    ASSERT_TRUE(pumpUntil([&] { return session->link.statusState.kind == DisplaySenderStatusState::Case::captureActive; },
                          20.0));
    auto applied = [&] { return peer_->picture().appliedPackets(); };
    // The first picture is in and nothing more is on its way.
    size_t settled = 0;
    ASSERT_TRUE(pumpUntil([&] {
        const size_t now = applied();
        const bool same = now > 0 && now == settled;
        settled = now;
        if (!same) pumpFor(0.3);
        return same;
    }, 15.0));

    ASSERT_TRUE(peer_->sendPacket(stepAside(StepAsideControl::Action::started)));
    ASSERT_TRUE(pumpUntil([&] { return session->stepAsideHeld(); }));
    const size_t held = applied();
    ASSERT_TRUE(shell(env + "xsetroot -solid '#ff0000'"));
    pumpFor(1.5);
    EXPECT_EQ(applied(), held) << "tile frames went out while the receiver stepped aside";

    ASSERT_TRUE(peer_->sendPacket(stepAside(StepAsideControl::Action::ended)));
    ASSERT_TRUE(pumpUntil([&] { return !session->stepAsideHeld(); }));
    EXPECT_TRUE(pumpUntil([&] { return applied() > held; }, 5.0)) << "no whole picture after the step aside ended";

    // The captured picture carries the pointer: all but a cursor's square turns blue.
    ASSERT_TRUE(shell(env + "xsetroot -solid '#0000ff'"));
    auto blue = [&] {
        const auto frame = peer_->picture().frame();
        const auto count = std::count_if(frame.pixels.begin(), frame.pixels.end(),
                                         [](uint32_t p) { return (p & 0xFFFFFF) == 0x0000FF; });
        return std::pair(static_cast<size_t>(count), frame.pixels.size());
    };
    EXPECT_TRUE(pumpUntil([&] {
        const auto [count, all] = blue();
        return all > 0 && count + 64 * 64 >= all;
    }, 10.0)) << "drawing did not reach the peer after the step aside: " << blue().first << " of " << blue().second;
    EXPECT_EQ(peer_->picture().refusedPackets(), 0u) << peer_->picture().lastRefusal().value_or("");
    session->stopByUser(false, {});
    pumpFor(0.5);
}
