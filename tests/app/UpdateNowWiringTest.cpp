// Update Now as the app wires it over the service: the coordinator reads the
// iMac's advertised version from the service's discovered receivers, runs its
// failure alert through the app's alerts (Try Again is the first button), and
// asks nothing when no nudge service reaches the iMac.
#include <gtest/gtest.h>

#include "DisplayShared/LocalizationStore.hpp"
#include "app/UpdateNowWiring.hpp"
#include "app/VersionMismatch.hpp"
#include "app/fake/RecordingAppAlerts.hpp"
#include "platform/Environment.hpp"
#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "tests/service/ServiceFixture.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

class UpdateNowWiringTest : public ::testing::Test {
protected:
    void SetUp() override {
        service_ = fixture_.start(false);
        system_.alerts = alerts_;
        system_.clock = Clock::on(service_->mainQueue());
        system_.hold = [this](bool on) { holds_.push_back(on); };
    }
    ServiceFixture fixture_;
    std::shared_ptr<DisplaySenderService> service_;
    std::shared_ptr<RecordingAppAlerts> alerts_ = std::make_shared<RecordingAppAlerts>();
    UpdateNowSystem system_;
    std::vector<bool> holds_;
};

TEST_F(UpdateNowWiringTest, TheVersionComesFromTheServicesReceivers) {
    auto environment = updateNowEnvironment(service_, system_);
    EXPECT_EQ(environment.version("service:Den"), std::nullopt);
    auto den = receiverNamed("Den", "0F8FAD5B-D9CB-469F-A165-70867728950E", "169.254.1.2");
    den.serviceName = "Den";
    den.version = "2.1";
    service_->receiversDidChange({den});
    EXPECT_EQ(environment.version("service:Den"), "2.1");
    EXPECT_EQ(environment.version("service:Attic"), std::nullopt);
}

TEST_F(UpdateNowWiringTest, TheFailureAlertGoesThroughTheAppsAlerts) {
    auto environment = updateNowEnvironment(service_, system_);
    for (size_t answer : {0u, 1u}) {
        alerts_->answer = answer;
        EXPECT_EQ(environment.showFailure(DisplaySenderLanguage::english), answer == 0);
    }
    ASSERT_EQ(alerts_->shown.size(), 2u);
    EXPECT_EQ(alerts_->shown[0], makeUpdateFailedAlert(DisplaySenderLanguage::english));
}

TEST_F(UpdateNowWiringTest, WithoutANudgeServiceTheIMacIsNotAskedAndTheUpdateFails) {
    auto environment = updateNowEnvironment(service_, system_);
    bool answered = false;
    EXPECT_FALSE(environment.ask("service:Den", [&](auto) { answered = true; }));
    EXPECT_FALSE(answered);
    // The coordinator over that environment: the request that could not go out is a failure.
    alerts_->answer = 1;  // Not Now
    auto coordinator = IMacUpdateCoordinator::make(environment);
    EXPECT_TRUE(coordinator->start("service:Den", "2.0", DisplaySenderLanguage::english));
    EXPECT_EQ(holds_, (std::vector<bool>{true, false}));
    EXPECT_EQ(alerts_->shown.size(), 1u);
    EXPECT_EQ(coordinator->updatingIdentity.get(), std::nullopt);
}

TEST_F(UpdateNowWiringTest, TheGateOffersUpdateNowOnlyForAnIMacThatCanBeAsked) {
    auto alert = VersionMismatchAlert::make();
    auto coordinator = wireUpdateNow(*alert, service_, system_);
    ASSERT_TRUE(alert->updateNow);
    EXPECT_FALSE(alert->updateNow->canAsk("service:Den"));
    // Under a test host the coordinator has no environment: nothing starts.
    EXPECT_FALSE(coordinator->start("service:Den", "2.0", DisplaySenderLanguage::english));
    EXPECT_TRUE(holds_.empty());
}

}  // namespace
