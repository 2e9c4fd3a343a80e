// The version gate's alert handing over to Update Now on a real session: a
// refused receiver's alert offers Update Now when the nudge service can ask
// that iMac, choosing it starts the coordinator against the fake nudge
// service, and the discovered receivers' versions (compared by label) or a
// receiver passing the gate end the flow. The ticker runs on a manual clock.
#include <gtest/gtest.h>

#include "app/IMacUpdateCoordinator.hpp"
#include "app/PairServicesWiring.hpp"
#include "app/VersionMismatch.hpp"
#include "discovery/NudgeController.hpp"
#include "links/VPNMonitor.hpp"
#include "platform/Clock.hpp"
#include "platform/UserDefaults.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/app/FakeNudgeNetwork.hpp"
#include "tests/app/VersionGateTurns.hpp"
#include "tests/session/SessionUnitHost.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

class VersionUpdateNow : public ::testing::Test {
protected:
    VersionUpdateNow() {
        den_.serviceName = "Den";
        den_.receiverUUID = "A1B2C3D4-0000-4000-8000-000000000001";
        den_.preferredIP = "169.254.7.2";
        den_.version = "3.0+412";

        controller_ = nudgeControllerFindingDen(clock_.clock(), network_, keys_);

        IMacUpdateCoordinator::Environment e;
        e.ask = [this](const std::string& identity, auto completion) {
            return controller_->sendRequest(identity, completion);
        };
        e.hold = [this](bool on) { holds_.push_back(on); };
        e.version = [this](const std::string& identity) { return advertisedVersion(receivers_, identity); };
        e.showFailure = [](DisplaySenderLanguage) { return false; };
        e.now = [this] { return clock_.now(); };
        e.every = IMacUpdateNow::repeatingTimer(clock_.clock());
        coordinator_ = IMacUpdateCoordinator::make(e);

        alert_->show = [this](const AppAlert& a) { plain_.push_back(a); };
        alert_->later = [this](std::function<void()> work) { turns_.push_back(std::move(work)); };
        alert_->updateNow = updateNowThrough(
            coordinator_, [this](const std::string& key) { return controller_->canOfferUpdate(key); },
            [this](const AppAlert& a) {
                offered_.push_back(a);
                return chooseUpdateNow_;
            });

        host_ = unitSessionHost(vpn_.get());
        host_.neighbours.settings.discoveredReceivers = [this] { return receivers_; };
        host_.neighbours.discovery.matchingReceiver = [this]() -> std::optional<SessionDiscoveredReceiver> {
            for (const auto& r : receivers_)
                if (r.serviceName == den_.serviceName) return SessionDiscoveredReceiver{r.stableKey(), r.serviceName, r.hostName};
            return std::nullopt;
        };
        wirePairServices(host_, alert_);
        session_ = DisplaySenderSession::make(host_, DisplaySenderSession::Options{});
        session_->link.selectedReceiverID.set(den_.id());
        receivers_ = {den_};
    }

    bool refuses(const std::string& profile) { return gateRefuses(*session_, turns_, profile); }
    void advertise(const std::string& version) {
        auto den = den_;
        den.version = version;
        receivers_ = {den};
    }
    const IMacUpdateNow::Flow::Updating* updating() const {
        return std::get_if<IMacUpdateNow::Flow::Updating>(&coordinator_->flow().state);
    }

    ManualClock clock_{0};
    std::shared_ptr<FakeNudgeNetwork> network_ = std::make_shared<FakeNudgeNetwork>();
    std::shared_ptr<NudgeKeyStore> keys_ =
        std::make_shared<NudgeKeyStore>(UserDefaults::ephemeral(), NudgeSecretStore::inMemory());
    std::shared_ptr<NudgeController> controller_;
    std::shared_ptr<IMacUpdateCoordinator> coordinator_;
    std::vector<bool> holds_;

    DiscoveredReceiver den_;
    std::vector<DiscoveredReceiver> receivers_;
    std::unique_ptr<VPNMonitor> vpn_ = std::make_unique<VPNMonitor>(VPNMonitor::System{});
    DisplaySenderSessionHost host_;
    std::shared_ptr<VersionMismatchAlert> alert_ = VersionMismatchAlert::make();
    LaterTurns turns_;
    std::vector<AppAlert> plain_;
    std::vector<AppAlert> offered_;
    bool chooseUpdateNow_ = true;
    std::shared_ptr<DisplaySenderSession> session_;
};

TEST_F(VersionUpdateNow, RefusalOffersUpdateNowAndChoosingItAsksTheIMacUntilItComesBackWithANewLabel) {
    LogRecorder log;
    // The profile names no version: the discovered receiver's advertised one is used.
    EXPECT_TRUE(refuses(R"({"pairing":1})"));
    EXPECT_TRUE(log.contains("version: Tarnwick Display 3.0+412 offers pairing 1, this Mac needs 2"));
    ASSERT_EQ(offered_.size(), 1u);
    EXPECT_TRUE(plain_.empty());
    EXPECT_NE(offered_[0].body.find("3.0"), std::string::npos);
    EXPECT_EQ(offered_[0].body.find("412"), std::string::npos);
    EXPECT_TRUE(log.contains("closed with Update Now"));

    // The request went out signed and the iMac answered that it updates.
    EXPECT_EQ(network_->requests, 1);
    ASSERT_TRUE(updating());
    EXPECT_EQ(updating()->identity, "service:Den");
    EXPECT_EQ(updating()->from, "3.0");
    EXPECT_EQ(holds_, std::vector<bool>{true});

    // Another build of the same label is still the old app; a new label is back.
    advertise("3.0+413");
    clock_.advance(IMacUpdateNow::kTickSeconds);
    EXPECT_TRUE(updating());
    advertise("3.1+500");
    clock_.advance(IMacUpdateNow::kTickSeconds);
    EXPECT_FALSE(updating());
    EXPECT_TRUE(log.contains("[update] Update Now: Tarnwick Display is back with its new version"));
    EXPECT_EQ(holds_, (std::vector<bool>{true, false}));
}

TEST_F(VersionUpdateNow, NotNowAsksNothingAndAReceiverPassingTheGateEndsTheFlow) {
    chooseUpdateNow_ = false;
    EXPECT_TRUE(refuses(R"({"pairing":1,"appVersion":"2.0+7"})"));
    ASSERT_EQ(offered_.size(), 1u);
    EXPECT_EQ(network_->requests, 0);
    EXPECT_FALSE(updating());

    // Another version: Update Now this time; the iMac then passes the gate
    // before the ticker sees a new version.
    chooseUpdateNow_ = true;
    EXPECT_TRUE(refuses(R"({"pairing":1,"appVersion":"2.1+9"})"));
    ASSERT_TRUE(updating());
    LogRecorder log;
    EXPECT_FALSE(refuses(R"({"pairing":2,"appVersion":"3.1+500"})"));
    EXPECT_FALSE(updating());
    EXPECT_TRUE(log.contains("[update] Update Now: Tarnwick Display is back with its new version"));
}

TEST_F(VersionUpdateNow, AnIMacTheNudgeServiceCannotAskGetsThePlainAlert) {
    // Den is discovered but its nudge key is forgotten: no Update Now.
    keys_->forget("service:Den");
    EXPECT_TRUE(refuses(R"({"pairing":1,"appVersion":"3.0+412"})"));
    EXPECT_TRUE(offered_.empty());
    ASSERT_EQ(plain_.size(), 1u);
    EXPECT_EQ(network_->requests, 0);
}

TEST(AdvertisedVersion, FindsTheFirstReceiverByItsServiceKey) {
    DiscoveredReceiver a, b, c;
    a.serviceName = "Study";
    a.version = "1.0";
    b.serviceName = "Den";
    b.version = "2.0+1";
    c.serviceName = "Den";
    c.version = "9.9";
    EXPECT_EQ(advertisedVersion({a, b, c}, "service:Den"), std::optional<std::string>("2.0+1"));
    EXPECT_EQ(advertisedVersion({a, b, c}, "service:Attic"), std::nullopt);
    EXPECT_EQ(advertisedVersion({}, "service:Den"), std::nullopt);
}

}  // namespace
