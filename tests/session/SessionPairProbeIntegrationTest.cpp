// The pair probe and the cable test on a real session linked to the receiver
// peer over bridge0: the peer's "ready" starts the probe, the burst crosses
// the link, the peer's measured "result" and "stored" end it, the profile lands
// in the session's store under the pair's key, and a second session for the
// same pair skips the probe. The plain cable test measures the same link.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/UserDefaults.hpp"
#include "protocol/HostFacts.hpp"
#include "protocol/PairProbeProfile.hpp"
#include "protocol/SessionMessages.hpp"
#include "session/PairProbeExchange.hpp"
#include "tests/session/ProbingReceiver.hpp"
#include "tests/session/SessionLinkFixture.hpp"
#include "tests/support/LogRecorder.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

class SessionPairProbe : public SessionLinkFixture {
protected:
    void SetUp() override {
        SessionLinkFixture::SetUp();
        if (IsSkipped()) return;
        // A running pipeline whose screen has been still for 10 s, and an encode trial of 4 ms.
        auto main = main_;
        host_.neighbours.streaming.captureHealth = [main]() -> std::optional<CaptureHealth> {
            CaptureHealth health;
            health.lastFrameAt = main->now() - 10;
            return health;
        };
        host_.neighbours.pairProbe.measureEncode = [](double, std::function<void(std::optional<double>)> done) {
            done(4.0);
        };
        host_.neighbours.pairProbe.macVersion = [] { return std::string("1.0+7"); };
        host_.neighbours.autoConfig.reviewAfterProbe = [this](const Bytes& profile) { reviewed_.push_back(profile); };
    }

    std::shared_ptr<DisplaySenderSession> linkedSession() {
        auto session = makeSession();
        session->connect();
        if (!pumpUntil([&] { return session->receiver.activeProfile.has_value(); })) return nullptr;
        return session;
    }

    peer::ReceiverPeerConfig peerConfig() {
        peer::ReceiverPeerConfig config;
        config.displayProfile = probingReceiverProfile().toJson();
        return config;
    }

    std::vector<Bytes> reviewed_;
};

TEST_F(SessionPairProbe, ProbeStoresTheProfileOnceAndTheSecondSessionSkips) {
    ASSERT_TRUE(startPeer(peerConfig()));
    LogRecorder log;
    auto first = linkedSession();
    ASSERT_TRUE(first);
    ASSERT_TRUE(peer_->sendPairProbeReady(R"({"tileBands":4,"noSuchKnob":1})"));
    ASSERT_TRUE(pumpUntil([&] { return log.contains("[pair] probe: begin"); })) << peer_->log();
    // The probe's own time on the session's clock, well inside its 2 s budget.
    advance(0.4);
    ASSERT_TRUE(pumpUntil([&] { return first->cachedPairProbeProfile().has_value(); }, 10)) << peer_->log();

    const auto identity = first->pairProbeIdentity();
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->imacModel, "iMac20,1");
    EXPECT_EQ(identity->macVersion, "1.0+7");
    EXPECT_EQ(identity->imacVersion, "3.1+500");
    EXPECT_EQ(identity->macModel, thisMacModelIdentifier());
    EXPECT_EQ(identity->cacheKey().rfind("pairProbe.v1.", 0), 0u);
    EXPECT_TRUE(host_.defaults->dataForKey(identity->cacheKey()));

    const auto profile = *first->cachedPairProbeProfile();
    EXPECT_TRUE(std::isfinite(profile.linkGbps) && profile.linkGbps > 0);
    EXPECT_NEAR(profile.probeSeconds, 0.4, 1e-9);
    EXPECT_DOUBLE_EQ(profile.macEncodeMs, 4.0);
    EXPECT_EQ(first->link.cableTestResult.get(), std::optional<double>(profile.linkGbps));
    EXPECT_FALSE(first->link.isCableTesting.get());
    EXPECT_FALSE(first->pairProbe().running());

    // The burst: whole 1,000,000-byte chunks, at most 256,000,000 bytes.
    const int64_t burst = peer_->pairProbeBurstBytes();
    EXPECT_GT(burst, 0);
    EXPECT_EQ(burst % (1'000'000 - 5), 0);
    EXPECT_LE(burst, 256 * (1'000'000 - 5));

    EXPECT_EQ(log.count("[pair] probe: ready received"), 1u);
    EXPECT_EQ(log.count("[pair] probe: result received v2, iMac ready median 9.00 ms, p90 11.00 ms"), 1u);
    EXPECT_EQ(log.count("[pair] probe: result Mac encode 4.00 ms"), 1u);
    EXPECT_EQ(log.count("[pair] profile " + identity->macModel + " \u2192 iMac20,1: link "), 1u);
    // The receiver's knob values are kept by name for the review.
    EXPECT_EQ(first->probe.autoConfigReceiverCurrent.count("tileBands"), 1u);
    // The stored profile goes to the automatic configuration's review once.
    ASSERT_EQ(reviewed_.size(), 1u);
    EXPECT_EQ(PairProbeProfile::fromJson(reviewed_[0]), profile);

    // The time-out of the finished probe finds nothing to do.
    advance(2.0);
    EXPECT_FALSE(log.contains("incomplete within 2 s"));

    first->stopByUser(false, {});
    ASSERT_TRUE(pumpUntil([&] { return !first->link.isConnected.get(); }));
    auto second = linkedSession();
    ASSERT_TRUE(second);
    ASSERT_TRUE(peer_->sendPairProbeReady());
    ASSERT_TRUE(pumpUntil([&] { return log.contains("[pair] probe: skipped: profile already stored"); }));
    EXPECT_EQ(log.count("[pair] probe: begin"), 1u);
}

TEST_F(SessionPairProbe, GatesNameTheFirstReasonThatFails) {
    ASSERT_TRUE(startPeer(peerConfig()));
    LogRecorder log;
    // A screen that changed a moment ago keeps the probe waiting.
    auto main = main_;
    host_.neighbours.streaming.captureHealth = [main]() -> std::optional<CaptureHealth> {
        CaptureHealth health;
        health.lastFrameAt = main->now() - 1;
        return health;
    };
    auto session = linkedSession();
    ASSERT_TRUE(session);
    ASSERT_TRUE(peer_->sendPairProbeReady());
    ASSERT_TRUE(pumpUntil([&] { return log.contains("[pair] probe: skipped: waiting for 3 s without new capture frames"); }));
    // Repeated starts of the tick log the reason once.
    session->startPairProbe();
    session->startPairProbe();
    EXPECT_EQ(log.count("[pair] probe: skipped: waiting for 3 s"), 1u);
    EXPECT_EQ(log.count("[pair] probe: begin"), 0u);
}

TEST_F(SessionPairProbe, CableTestOverTheLinkGivesAFiniteRate) {
    ASSERT_TRUE(startPeer(peerConfig()));
    auto session = linkedSession();
    ASSERT_TRUE(session);
    std::optional<double> rate;
    std::optional<std::string> error;
    bool done = false;
    session->performCableTest([&](std::optional<double> gbps, std::optional<std::string> e) {
        rate = gbps;
        error = e;
        done = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return done; }, 10));
    EXPECT_FALSE(error) << *error;
    ASSERT_TRUE(rate);
    EXPECT_TRUE(std::isfinite(*rate) && *rate > 0);
}

TEST_F(SessionPairProbe, CableTestOfADisconnectedSessionDialsMeasuresAndStops) {
    auto config = peerConfig();
    auto profile = probingReceiverProfile();
    profile.pairProbe = 0;  // the plain burst, not the probe
    config.displayProfile = profile.toJson();
    ASSERT_TRUE(startPeer(std::move(config)));
    auto holder = std::make_shared<std::weak_ptr<DisplaySenderSession>>();
    host_.neighbours.linkUp.startStreamingAfterLinkUp = [holder](const MonitorDisplayProfile& p) {
        if (auto session = holder->lock()) session->startStreaming(p);
    };
    auto session = makeSession();
    *holder = session;
    session->startCableTest();
    EXPECT_TRUE(session->link.dialledForCableTest);
    ASSERT_TRUE(pumpUntil([&] { return !session->link.isCableTesting.get(); }, 10)) << peer_->log();
    const auto rate = session->link.cableTestResult.get();
    ASSERT_TRUE(rate);
    EXPECT_TRUE(std::isfinite(*rate) && *rate > 0);
    EXPECT_FALSE(session->link.dialledForCableTest);
    EXPECT_EQ(session->link.statusState.kind, DisplaySenderStatusState::Case::stopped);
    EXPECT_FALSE(session->link.isStreaming.get());
}

TEST_F(SessionPairProbe, CableTestWithoutAConnectionFailsWithNoConnection) {
    LogRecorder log;
    auto session = makeSession();
    session->link.cableTestResult.set(2.5);
    std::optional<std::string> error;
    session->performCableTest([&](std::optional<double>, std::optional<std::string> e) { error = e; });
    pumpUntil([&] { return error.has_value(); }, 1);
    EXPECT_EQ(error, std::optional<std::string>("No connection"));
    // The published run: the failure is logged and the old figure stays.
    session->link.isCableTesting.set(true);
    session->runCableTest();
    pumpUntil([&] { return !session->link.isCableTesting.get(); }, 1);
    EXPECT_FALSE(session->link.isCableTesting.get());
    EXPECT_TRUE(log.contains("[cable] test failed: No connection"));
    EXPECT_EQ(session->link.cableTestResult.get(), std::optional<double>(2.5));
}

}  // namespace
