// The app's pair services on a real session: the version gate reached through
// the session's version-gate port, and the automatic configuration applied at
// link-up through the link-up port, with the stream binding the host already
// had still attached.
#include <gtest/gtest.h>

#include <deque>

#include "app/PairServicesWiring.hpp"
#include "app/VersionMismatch.hpp"
#include "app/fake/RecordingAppAlerts.hpp"
#include "autoconfig/AutoConfigDecision.hpp"
#include "autoconfig/AutoConfigShared.hpp"
#include "links/VPNMonitor.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/PairProbeProfile.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/session/ProbingReceiver.hpp"
#include "tests/session/SessionUnitHost.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

struct CountingBinding final : SessionStreamingBinding {
    int attached = 0;
    void attach(const std::shared_ptr<DisplaySenderSession>&) override { ++attached; }
};

class PairServicesWiring : public ::testing::Test {
protected:
    PairServicesWiring() {
        host_ = unitSessionHost(vpn_.get());
        alert_->show = [this](const AppAlert& a) { alerts_.runModal(a); };
        alert_->later = [this](std::function<void()> work) { turns_.push_back(std::move(work)); };
        host_.bindStreaming = [this](DisplaySenderSessionHost&) { return inner_; };
        wirePairServices(host_, alert_);
        session_ = DisplaySenderSession::make(host_, DisplaySenderSession::Options{});
    }
    bool refuses(const std::string& profile) {
        const bool refused = session_->host().neighbours.versionGate.refusesReceiver(bytesOf(profile));
        while (!turns_.empty()) {
            auto work = std::move(turns_.front());
            turns_.pop_front();
            work();
        }
        return refused;
    }

    std::unique_ptr<VPNMonitor> vpn_ = std::make_unique<VPNMonitor>(VPNMonitor::System{});
    DisplaySenderSessionHost host_;
    RecordingAppAlerts alerts_;
    std::deque<std::function<void()>> turns_;
    std::shared_ptr<VersionMismatchAlert> alert_ = VersionMismatchAlert::make();
    std::shared_ptr<CountingBinding> inner_ = std::make_shared<CountingBinding>();
    std::shared_ptr<DisplaySenderSession> session_;
};

TEST_F(PairServicesWiring, TheStreamBindingStillAttaches) { EXPECT_EQ(inner_->attached, 1); }

TEST_F(PairServicesWiring, VersionGateRefusesAnOldReceiverAndAlertsOncePerVersion) {
    LogRecorder log;
    EXPECT_TRUE(refuses(R"({"pairing":1,"appVersion":"3.0+412"})"));
    EXPECT_TRUE(log.contains("version: Tarnwick Display 3.0+412 offers pairing 1, this Mac needs 2: the attempt is "
                             "refused and the update alert follows (it does not update itself: the site)"));
    ASSERT_EQ(alerts_.shown.size(), 1u);
    EXPECT_NE(alerts_.shown[0].body.find("3.0"), std::string::npos);
    EXPECT_EQ(alerts_.shown[0].body.find("412"), std::string::npos);

    // The same version again: refused, but quiet.
    EXPECT_TRUE(refuses(R"({"pairing":1,"appVersion":"3.0+412"})"));
    EXPECT_EQ(alerts_.shown.size(), 1u);

    // A receiver offering pairing 2 passes without an alert.
    EXPECT_FALSE(refuses(R"({"pairing":2,"appVersion":"3.1+500"})"));
    EXPECT_EQ(alerts_.shown.size(), 1u);
}

TEST_F(PairServicesWiring, LinkUpAppliesTheConfigurationOnlyWithAStoredProfile) {
    auto profile = probingReceiverProfile();
    session_->receiver.activeProfile = profile;
    const auto& registry = TarnAutoConfig::shared().engine.registry.byID;
    host_.standardDefaults->set(TarnAutoConfig::masterDefaultsKey(registry), true);
    auto& neighbours = session_->host().neighbours;

    // No stored pair profile: nothing is applied.
    LogRecorder log;
    neighbours.linkUp.applyAutoConfiguration(profile);
    EXPECT_FALSE(log.contains("[auto] "));
    EXPECT_FALSE(neighbours.autoConfig.virtualDisplayRefresh());

    // With the pair's profile stored, the fourteen knobs are decided and applied.
    PairProbeProfile::store(usablePairProfile(*session_->pairProbeIdentity()), *host_.defaults);
    ASSERT_TRUE(session_->cachedPairProbeProfile());
    neighbours.linkUp.applyAutoConfiguration(profile);
    size_t knobLines = 0;
    for (const auto& line : log.lines())
        if (line.find("[auto] ") != std::string::npos && line.find(" = ") != std::string::npos) ++knobLines;
    EXPECT_EQ(knobLines, 14u);
    const auto refresh = neighbours.autoConfig.virtualDisplayRefresh();
    ASSERT_TRUE(refresh);
    EXPECT_GE(*refresh, 1);
    EXPECT_LE(*refresh, 240);
}

TEST_F(PairServicesWiring, ReviewAfterAProbeLogsAgainstNowAndAppliesWhatLinkUpCouldNot) {
    auto profile = probingReceiverProfile();
    session_->receiver.activeProfile = profile;
    const auto& registry = TarnAutoConfig::shared().engine.registry.byID;
    host_.standardDefaults->set(TarnAutoConfig::masterDefaultsKey(registry), true);
    auto& neighbours = session_->host().neighbours;
    neighbours.linkUp.applyAutoConfiguration(profile);  // no profile stored yet
    ASSERT_FALSE(neighbours.autoConfig.virtualDisplayRefresh());

    // The probe stored a profile; the receiver reported its tile bands.
    session_->probe.autoConfigReceiverCurrent = {{"tileBands", "4"}, {"notAKnob", "1"}};
    const auto stored = usablePairProfile(*session_->pairProbeIdentity());
    PairProbeProfile::store(stored, *host_.defaults);
    LogRecorder log;
    neighbours.autoConfig.reviewAfterProbe(stored.toJson());
    size_t nowLines = 0;
    for (const auto& line : log.lines())
        if (line.find("[auto] ") != std::string::npos && line.find("now: ") != std::string::npos) ++nowLines;
    EXPECT_EQ(nowLines, 14u);
    EXPECT_TRUE(log.contains("[auto] tileBands = "));
    EXPECT_TRUE(log.contains("now: 4"));
    EXPECT_TRUE(log.contains("[auto] 14 knobs, "));
    EXPECT_TRUE(log.contains("[auto] applied "));
    EXPECT_TRUE(neighbours.autoConfig.virtualDisplayRefresh()) << "applied by the review";
}

TEST_F(PairServicesWiring, MasterSwitchOffAppliesNothing) {
    auto profile = probingReceiverProfile();
    session_->receiver.activeProfile = profile;
    const auto& registry = TarnAutoConfig::shared().engine.registry.byID;
    host_.standardDefaults->set(TarnAutoConfig::masterDefaultsKey(registry), false);
    PairProbeProfile::store(usablePairProfile(*session_->pairProbeIdentity()), *host_.defaults);
    LogRecorder log;
    session_->host().neighbours.linkUp.applyAutoConfiguration(profile);
    EXPECT_FALSE(log.contains("[auto] "));
    EXPECT_FALSE(session_->host().neighbours.autoConfig.virtualDisplayRefresh());
}

}  // namespace
