// The pointer-home nudge in the app's windows: the notice's action turns into
// the home window's pointer-home request for the session the notice was
// posted for and brings the main window; the help port reads and drives the
// real nudge; dropping the wiring empties the seam and the hook.
#include "app/PointerHomeWiring.hpp"

#include <gtest/gtest.h>

#include "app/NoticeDelivery.hpp"
#include "app/TarnApp.hpp"
#include "input/trackpad/PointerHomeNudgeController.hpp"
#include "platform/PumpedQueue.hpp"
#include "ui/home/qt/PointerHomeHelpPort.hpp"
#include "ui/panel/HomeRequests.hpp"

namespace tarnwick {
namespace {
using Device = PointerHomeNudge::Device;
using Method = PointerHomeNudge::ConnectionMethod;

class PointerHomeWiringTest : public ::testing::Test {
protected:
    PointerHomeWiringTest() {
        PointerHomeNudgeController::Ports ports;
        ports.now = [q = q] { return q->now(); };
        ports.schedule = [q = q](double s, std::function<void()> b) { q->asyncAfter(s, std::move(b)); };
        ports.readBluetoothPointer = [q = q](std::function<void(bool)> done) { q->async([done] { done(false); }); };
        nudge = PointerHomeNudgeController::make(std::move(ports));
        seams.homeRequests = std::make_shared<HomeRequests>();
        seams.showMainWindow = [this] { ++mainWindows; };
    }
    // The iMac's trackpad scrolls this computer in a session.
    void scrollFrom(const std::string& session, std::optional<int64_t> appleMouse = std::nullopt) {
        MonitorInputEvent e;
        e.kind = "scroll";
        e.isContinuous = true;
        e.appleMouseProductID = appleMouse;
        e.appleTrackpadProductID = appleMouse ? std::optional<int64_t>(782) : std::nullopt;
        nudge->observe(e, session, InputControlRole::receiverMaster);
        q->runUntilIdle();
    }

    std::shared_ptr<PumpedQueue> q = std::make_shared<PumpedQueue>("pointer-home-wiring", true);
    std::shared_ptr<PointerHomeNudgeController> nudge;
    ServiceSeams seams;
    NoticeDelivery delivery{NoticeDelivery::Operations{}};
    int mainWindows = 0;
};

TEST_F(PointerHomeWiringTest, TheNoticeActionAsksTheHomeWindowForTheNoticesSession) {
    auto wiring = wirePointerHome(seams, nudge, delivery);
    ASSERT_NE(seams.pointerHome, nullptr);
    scrollFrom("s-7");
    ASSERT_EQ(nudge->notificationSessionID(), std::optional<std::string>("s-7"));
    delivery.handleResponse("tarnwick.pointer-home.connect", "tarnwick.pointer-home", std::nullopt);
    EXPECT_EQ(seams.homeRequests->pending.get(),
              std::optional<HomeRequests::Request>(HomeRequests::PointerHome{std::string("s-7")}));
    EXPECT_EQ(mainWindows, 1);
    // The home window carries the request out by opening the help without a session.
    seams.pointerHome->openHelpFromNotice();
    EXPECT_TRUE(nudge->showingHelp.get());
    EXPECT_TRUE(seams.pointerHome->showingHelp());
    wiring.reset();
    EXPECT_EQ(seams.pointerHome, nullptr);
    delivery.handleResponse("tarnwick.pointer-home.connect", "tarnwick.pointer-home", std::nullopt);
    EXPECT_EQ(mainWindows, 1) << "the hook went with the wiring";
}

TEST_F(PointerHomeWiringTest, ThePortReadsAndDrivesTheNudge) {
    auto port = makePointerHomeHelpPort(nudge, seams);
    int changes = 0;
    auto watch = port->watchHelp([&] { ++changes; });
    scrollFrom("s-1", 781);  // a Bluetooth trackpad on the iMac
    EXPECT_EQ(port->device("s-1"), std::optional(Device::trackpad));
    EXPECT_EQ(port->device("s-2"), std::nullopt);
    EXPECT_FALSE(port->pairs("s-1"));
    nudge->setFollowFacts(TrackpadFollowFacts{TrackpadFollowState::notPaired, true, Device::trackpad}, "s-1");
    EXPECT_TRUE(port->pairs("s-1"));
    port->openHelp("s-1");
    EXPECT_TRUE(port->showingHelp());
    EXPECT_TRUE(port->helpPairs());
    EXPECT_EQ(port->helpMethod(), Method::bluetooth);
    EXPECT_GT(changes, 0);
    port->helpClosed();
    EXPECT_FALSE(nudge->showingHelp.get());
    nudge.reset();  // the port holds the nudge weakly
    EXPECT_FALSE(port->showingHelp());
    EXPECT_EQ(port->device("s-1"), std::nullopt);
}

}  // namespace
}  // namespace tarnwick
