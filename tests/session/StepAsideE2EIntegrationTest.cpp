// The receiver steps aside: under a private X server, a session streaming the
// virtual display to the receiver peer sends no tile frames between the peer's
// "started" and "ended", whatever is drawn meanwhile; "ended" brings a whole
// picture without anything drawn, and drawing reaches the peer again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "display/x11/X11CaptureBackend.hpp"
#include "display/x11/X11VirtualDisplayPlatform.hpp"
#include "platform/Clock.hpp"
#include "platform/Environment.hpp"
#include "platform/UserDefaults.hpp"
#include "session/linux/X11StreamingPort.hpp"
#include "tests/session/SessionLinkFixture.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

bool shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A tile receiver with step aside whose display is 1920 × 1080 pixels.
Bytes stepAsideProfile() {
    MonitorDisplayProfile p;
    p.receiverName = "Studio";
    p.panelWidth = p.modeWidth = 1920;
    p.panelHeight = p.modeHeight = 1080;
    p.refreshRate = 60;
    p.hiDPI = false;
    p.tileProtocol = 1;
    p.stepAside = 1;
    Bytes json = p.toJson();
    const std::string level = "\"pairing\":1,";
    json.insert(json.begin() + 1, level.begin(), level.end());
    return json;
}

Bytes stepAside(StepAsideControl::Action action) {
    return makeMonitorPacket(MonitorPacketType::stepAside, StepAsideControl{action, {}}.encodePayload());
}

}  // namespace

class StepAsideE2E : public SessionLinkFixture {};

TEST_F(StepAsideE2E, NoTilesWhileTheReceiverStepsAsideAndAWholePictureAfterwards) {
    if (!hasProgram("xrandr") || !hasProgram("xsetroot")) GTEST_SKIP() << "xrandr or xsetroot is not installed";
    XvfbServer xvfb(8192, 4096);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    const std::string env = "DISPLAY=" + xvfb.display() + " ";
    shell(env + "xrandr --newmode 1920x1080 0 1920 1921 1922 1923 1080 1081 1082 1083");
    shell(env + "xrandr --addmode screen 1920x1080");
    shell(env + "xrandr --output screen --mode 1920x1080 --primary --fb 1920x1080");
    auto platform = X11VirtualDisplayPlatform::connect(xvfb.display());
    if (!platform) GTEST_SKIP() << "the X server lacks RandR 1.5";
    Environment::unset("XCTestConfigurationFilePath");
    struct Restore {
        ~Restore() { Environment::set("XCTestConfigurationFilePath", ""); }
    } restore;

    X11StreamingParts parts;
    parts.displayServices.platform = platform;
    parts.displayServices.clock = {[] { return uptimeSeconds(); }, [](double, std::function<void()>) {}};
    parts.displayServices.defaults = UserDefaults::ephemeral();
    parts.captureBackend = std::make_shared<X11CaptureBackend>(xvfb.display());
    host_.bindStreaming = [parts](DisplaySenderSessionHost& host) -> std::shared_ptr<SessionStreamingBinding> {
        return installX11Streaming(host, parts);
    };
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
