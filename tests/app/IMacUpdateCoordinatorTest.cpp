/*
 * Checks the flow that asks an iMac to update itself, from the request through the wait to success
 * or failure. A start asks through a real nudge controller over a fake network, takes the
 * auto-connect hold and then waits on a ticker that a manual clock drives. The wait ends when a
 * new version label is advertised, when the iMac passes the version gate or when the time runs
 * out. The hold is switched through one callback, so the recorded list of booleans shows the order
 * of events. The last test calls the flow's expiry directly, with neither coordinator nor clock.
 */
#include <gtest/gtest.h>

#include "app/IMacUpdateCoordinator.hpp"
#include "discovery/NudgeController.hpp"
#include "platform/Clock.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/app/FakeNudgeNetwork.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// The coordinator wired to a real nudge controller over the fake service, a
// manual clock for its ticker, and recorded holds and failure alerts.
struct UpdateFixture {
    // Declared first and so destroyed last: the coordinator, with its ticker on this clock, is
    // released before it.
    ManualClock clock{0};
    std::shared_ptr<FakeNudgeNetwork> network = std::make_shared<FakeNudgeNetwork>();
    std::shared_ptr<NudgeKeyStore> store =
        std::make_shared<NudgeKeyStore>(UserDefaults::ephemeral(), NudgeSecretStore::inMemory());
    std::shared_ptr<NudgeController> controller;
    std::vector<bool> holds;
    // Empty until a test sets it, so by default the coordinator sees no version and the wait can
    // end by time alone.
    std::optional<std::string> advertised;
    int failureAlerts = 0;
    bool tryAgain = false;
    std::shared_ptr<IMacUpdateCoordinator> coordinator;

    // The callbacks capture this, so the fixture must stay where it was built and must not be
    // copied or moved.
    UpdateFixture() {
        controller = nudgeControllerFindingDen(clock.clock(), network, store);

        IMacUpdateCoordinator::Environment e;
        e.ask = [this](const std::string& identity, auto completion) { return controller->sendRequest(identity, completion); };
        e.hold = [this](bool on) { holds.push_back(on); };
        e.version = [this](const std::string&) { return advertised; };
        e.showFailure = [this](DisplaySenderLanguage) {
            ++failureAlerts;
            // Answers Try Again at most once and then clears itself. The fake refuses every
            // request alike, so a lasting true would ask and fail without end.
            return std::exchange(tryAgain, false);
        };
        e.now = [this] { return clock.now(); };
        // The ticker and now() share one clock, so a single advance() both moves the time and
        // fires the ticks that fall due.
        e.every = IMacUpdateNow::repeatingTimer(clock.clock());
        coordinator = IMacUpdateCoordinator::make(e);
    }
    bool updating() const { return std::holds_alternative<IMacUpdateNow::Flow::Updating>(coordinator->flow().state); }
    bool idle() const { return std::holds_alternative<IMacUpdateNow::Flow::Idle>(coordinator->flow().state); }
};

}  // namespace

TEST(IMacUpdateCoordinator, UpdateWaitsHoldsThenReleasesAt90AndFailsAt180) {
    LogRecorder log("app");
    UpdateFixture f;
    ASSERT_TRUE(f.coordinator->start("service:Den", "3.0", DisplaySenderLanguage::english));
    EXPECT_EQ(f.network->requests, 1);
    EXPECT_EQ(f.holds, std::vector<bool>{true});
    EXPECT_EQ(log.count("[update] Update Now: asking service:Den (Tarnwick Display 3.0) to update itself; auto-connect waits"), 1u);
    EXPECT_EQ(log.count("[update] Update Now: the iMac answered updateWaits"), 1u);
    ASSERT_TRUE(f.updating());
    EXPECT_EQ(f.coordinator->updatingIdentity.get(), std::optional<std::string>("service:Den"));
    // A second start during an update is turned down and must leave the running flow as it is.
    EXPECT_FALSE(f.coordinator->start("service:Den", "3.0", DisplaySenderLanguage::english));

    f.clock.advance(85);
    EXPECT_EQ(f.holds.size(), 1u);
    f.clock.advance(5);  // the tick at 90 s
    EXPECT_EQ(f.holds, (std::vector<bool>{true, false}));
    EXPECT_EQ(log.count("[update] Update Now: no new version yet; auto-connect dials again"), 1u);
    // 90 + 85 = 175 s, still short of the limit, so no alert may have been shown yet.
    f.clock.advance(85);
    EXPECT_EQ(f.failureAlerts, 0);
    f.clock.advance(5);  // the tick at 180 s
    EXPECT_EQ(f.failureAlerts, 1);
    EXPECT_EQ(log.count("[update] Update Now: Tarnwick Display on service:Den couldn't update"), 1u);
    EXPECT_TRUE(f.idle());
    EXPECT_EQ(f.coordinator->updatingIdentity.get(), std::nullopt);
    EXPECT_EQ(f.clock.pendingCount(), 0u);  // the ticker stopped
}

TEST(IMacUpdateCoordinator, TheSameLabelWithAnotherBuildIsStillTheOldApp) {
    LogRecorder log("app");
    UpdateFixture f;
    ASSERT_TRUE(f.coordinator->start("service:Den", "3.0", DisplaySenderLanguage::english));
    // The part before the plus sign is compared, with blanks trimmed, so 3.0+413 still counts as
    // 3.0. A build without a label and an empty text are no new version either. Five values at 5 s
    // each end at 25 s, well before the release at 90 s.
    for (const char* stillOld : {"3.0+413", " 3.0 \n", "3.0+412", "+999", ""}) {
        f.advertised = stillOld;
        f.clock.advance(5);
        EXPECT_TRUE(f.updating()) << stillOld;
    }
    f.advertised = "3.1+500";
    f.clock.advance(5);
    EXPECT_TRUE(f.idle());
    EXPECT_EQ(log.count("[update] Update Now: Tarnwick Display is back with its new version"), 1u);
    // The flow ends at 30 s, so this release comes from the success and not from the tick at 90 s.
    EXPECT_EQ(f.holds.back(), false);
    EXPECT_EQ(f.coordinator->updatingIdentity.get(), std::nullopt);
    EXPECT_EQ(f.failureAlerts, 0);
}

TEST(IMacUpdateCoordinator, PassingTheGateEndsTheFlowForThatIMacOnly) {
    UpdateFixture f;
    ASSERT_TRUE(f.coordinator->start("service:Den", "2.0", DisplaySenderLanguage::english));
    f.coordinator->receiverIsNewEnough(std::string("service:Attic"));
    // Neither another iMac nor an unknown identity may end the update that Den is running.
    f.coordinator->receiverIsNewEnough(std::nullopt);
    EXPECT_TRUE(f.updating());
    f.coordinator->receiverIsNewEnough(std::string("service:Den"));
    EXPECT_TRUE(f.idle());
    EXPECT_EQ(f.holds, (std::vector<bool>{true, false}));
}

// Each case fails twice: ask, hold on, hold off, alert answered Try Again, then the same once more
// with Not Now. That gives the holds true, false, true, false. The clock never moves, so both
// failures happen inside start(), which still returns true.
TEST(IMacUpdateCoordinator, RefusalsAndUnsentRequestsFailAtOnceAndTryAgainAsksAfresh) {
    struct Case {
        const char* name;
        uint8_t verdictByte;
        bool knownIMac;
    };
    const Case cases[] = {{"busy", 2, true}, {"noUpdater", 10, true}, {"unknown byte", 77, true}, {"not sendable", 9, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateFixture f;
        f.network->verdictByte = c.verdictByte;
        f.tryAgain = true;  // the first failure alert answers Try Again, the second Not Now
        const std::string identity = c.knownIMac ? "service:Den" : "service:Elsewhere";
        ASSERT_TRUE(f.coordinator->start(identity, "3.0", DisplaySenderLanguage::english));
        EXPECT_EQ(f.failureAlerts, 2);
        // The controller finds Den alone, so for the other identity nothing reaches the network
        // and its verdict byte plays no part.
        EXPECT_EQ(f.network->requests, c.knownIMac ? 2 : 0);
        EXPECT_TRUE(f.idle());
        EXPECT_EQ(f.holds, (std::vector<bool>{true, false, true, false}));
    }
}

TEST(IMacUpdateCoordinator, WithoutAnEnvironmentNothingHappens) {
    auto coordinator = IMacUpdateCoordinator::make(std::nullopt);
    EXPECT_FALSE(coordinator->start("service:Den", "3.0", DisplaySenderLanguage::english));
    coordinator->receiverIsNewEnough(std::string("service:Den"));
    EXPECT_TRUE(std::holds_alternative<IMacUpdateNow::Flow::Idle>(coordinator->flow().state));
}

TEST(IMacUpdateCoordinator, UptimeRunningBackwardsFails) {
    IMacUpdateNow::Flow flow;
    flow.state = IMacUpdateNow::Flow::Updating{"service:Den", "3.0", 100, true};
    EXPECT_EQ(flow.expire(99.5), IMacUpdateOutcome::failed);
    flow.state = IMacUpdateNow::Flow::Updating{"service:Den", "3.0", 100, false};
    // 95 s after the start at 100 is past the release and short of the failure at 180 s. With the
    // hold already given up there is nothing to do, so the release is not reported twice.
    EXPECT_EQ(flow.expire(195), IMacUpdateOutcome::nothing);  // already released
}
