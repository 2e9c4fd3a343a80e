// Show on iMac and step aside: requests only to a receiver with the feature,
// stale answers ignored, the picture held while the receiver steps aside and
// refreshed whole afterwards; panes the iMac opened at this computer's request.
#include <gtest/gtest.h>

#include "pipeline/VideoPipelineStandIn.hpp"
#include "tests/session/SessionForwardFixture.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

using Target = ShowOnIMacWire::Target;
using Reason = StepAsideControl::Reason;
using Action = StepAsideControl::Action;

// The receiver's side of the exchange: started and ended travel without a reason, hence the empty
// second field.
Bytes stepAside(Action action) { return packet(MonitorPacketType::stepAside, StepAsideControl{action, {}}.encodePayload()); }

// Builds the answer by hand so that a test can choose any sequence number. The result is pasted in
// without escaping, so it must hold no quotes or backslashes.
Bytes status(int64_t seq, const std::string& result) {
    return packet(MonitorPacketType::showOnIMacStatus,
                  bytesOf("{\"v\":1,\"seq\":" + std::to_string(seq) + ",\"show\":\"fileSharing\",\"result\":\"" +
                          result + "\",\"reason\":\"x\"}"));
}

}  // namespace

class StepAside : public SessionForward {
protected:
    std::shared_ptr<DisplaySenderSession> session(std::optional<int64_t> showVersion, std::optional<int64_t> stepVersion) {
        auto s = makeSession();
        s->receiver.receiverShowOnIMacVersion.set(showVersion);
        s->receiver.receiverStepAsideVersion = stepVersion;
        pipeline_ = std::make_shared<VideoPipelineStandIn>();
        s->capture.pipeline = pipeline_;
        return s;
    }
    std::shared_ptr<VideoPipelineStandIn> pipeline_;
};

// Version 1 covers file sharing but not the camera. A refused kind sends nothing and uses up no
// sequence number, which is why the first accepted request below still carries seq 1.
TEST_F(StepAside, AKindIsShownOnlyBelowTheReceiversVersion) {
    auto s = session(1, 1);
    EXPECT_TRUE(s->canShowOnIMac());
    EXPECT_TRUE(s->canShowOnIMacKind(Target::fileSharing));
    EXPECT_FALSE(s->canShowOnIMacKind(Target::camera));
    EXPECT_FALSE(s->sendShowOnIMac(Target::camera));
    EXPECT_TRUE(sentPackets().empty());
    EXPECT_EQ(s->receiver.showOnIMacSeq, 0);

    ASSERT_TRUE(s->sendShowOnIMac(Target::fileSharing));
    const auto sent = sentPackets();
    ASSERT_EQ(sent.size(), 2u);
    // The step aside is asked before the request goes out.
    EXPECT_EQ(sent[0].type, MonitorPacketType::stepAside);
    EXPECT_EQ(sent[0].payload, (Bytes{1, 1, 2}));
    EXPECT_EQ(sent[1].type, MonitorPacketType::showOnIMac);
    EXPECT_EQ(sent[1].payload, bytesOf("{\"seq\":1,\"show\":\"fileSharing\",\"v\":1}"));

    // Both versions are still set here, so it is the lost connection alone that turns the request
    // down.
    s->link.isConnected.set(false);
    EXPECT_FALSE(s->canShowOnIMac());
    EXPECT_FALSE(s->sendShowOnIMac(Target::fileSharing));
}

// The two requests take the numbers 1 and 2. The answer to 1 arrives when 2 is already the last
// request and is dropped, although it says opened; only the answer to 2 is stored.
TEST_F(StepAside, OnlyTheAnswerToTheLastRequestCounts) {
    auto s = session(2, 1);
    ASSERT_TRUE(s->sendShowOnIMac(Target::camera));
    ASSERT_TRUE(s->sendShowOnIMac(Target::camera));
    feed(*s, status(1, "opened"));
    EXPECT_FALSE(s->forward.showOnIMacAnswer.get());
    feed(*s, status(2, "refused"));
    ASSERT_TRUE(s->forward.showOnIMacAnswer.get());
    EXPECT_EQ(s->forward.showOnIMacAnswer.get()->result, "refused");
    // The sequence number is the current one, so the message is dropped for its missing result,
    // and the earlier answer stays.
    feed(*s, packet(MonitorPacketType::showOnIMacStatus, bytesOf("{\"v\":1,\"seq\":2}")));  // no result: ignored
    EXPECT_EQ(s->forward.showOnIMacAnswer.get()->result, "refused");
}

// One ended takes away one reason. With camera and file sharing both asked, the first ended leaves
// one reason, so the picture stays held and nothing is refreshed; with a single reason the same
// message lifts the hold and causes one refresh.
TEST_F(StepAside, TheHoldLastsFromStartedToTheEndOfEveryReason) {
    struct Case {
        const char* name;
        std::vector<Reason> asked;
        bool heldAfterEnded;
        size_t reasonsLeft;
    };
    const Case cases[] = {
        {"file sharing alone", {Reason::fileSharing}, false, 0},
        {"camera and file sharing", {Reason::camera, Reason::fileSharing}, true, 1},
        {"camera alone", {Reason::camera}, false, 0},
    };
    for (const auto& c : cases) {
        auto s = session(2, 1);
        for (Reason r : c.asked) s->setStepAsideReason(r, true);
        // Compared with this case's reasons alone, so the packets recorded for the case before
        // must not be counted: the second case expects 2, not 3.
        EXPECT_EQ(sentOf(MonitorPacketType::stepAside).size(), c.asked.size()) << c.name;
        feed(*s, stepAside(Action::started));
        EXPECT_TRUE(s->stepAsideHeld()) << c.name;
        feed(*s, stepAside(Action::ended));
        EXPECT_EQ(s->stepAsideHeld(), c.heldAfterEnded) << c.name;
        EXPECT_EQ(s->forward.stepAsideReasons.size(), c.reasonsLeft) << c.name;
        EXPECT_EQ(pipeline_->refreshes.size(), c.heldAfterEnded ? 0u : 1u) << c.name;
    }
}

TEST_F(StepAside, NothingIsAskedOfAReceiverWithoutStepAside) {
    // An absent version and version 0 both mean that the receiver cannot step aside, so the reason
    // is not even remembered.
    for (std::optional<int64_t> version : {std::optional<int64_t>(), std::optional<int64_t>(0)}) {
        auto s = session(1, version);
        s->setStepAsideReason(Reason::camera, true);
        EXPECT_TRUE(s->forward.stepAsideReasons.empty());
        EXPECT_TRUE(sentPackets().empty());
    }
    // An end for a reason never begun, a repeated begin and a begin while disconnected send nothing more.
    auto s = session(1, 1);
    s->setStepAsideReason(Reason::camera, false);
    s->setStepAsideReason(Reason::camera, true);
    s->setStepAsideReason(Reason::camera, true);
    s->link.isConnected.set(false);
    s->setStepAsideReason(Reason::fileSharing, true);
    EXPECT_EQ(sentOf(MonitorPacketType::stepAside).size(), 1u);
}

TEST_F(StepAside, AnEndedWithoutAHoldRefreshesNothingAndANewLinkForgetsEverything) {
    auto s = session(1, 1);
    s->setStepAsideReason(Reason::fileSharing, true);
    // The reason was asked for but no started came, so there is no hold to lift and no picture to
    // refresh.
    feed(*s, stepAside(Action::ended));
    EXPECT_TRUE(pipeline_->refreshes.empty());
    feed(*s, packet(MonitorPacketType::stepAside, Bytes{1, 3, 1}));  // started with a reason: not the format
    EXPECT_FALSE(s->stepAsideHeld());

    s->setStepAsideReason(Reason::camera, true);
    feed(*s, stepAside(Action::started));
    // The reset happens in the middle of a hold. It drops the hold, the reasons and also both
    // receiver versions, so nothing can be asked again until versions are set anew.
    s->resetStepAside();
    EXPECT_FALSE(s->stepAsideHeld());
    EXPECT_TRUE(s->forward.stepAsideReasons.empty());
    EXPECT_FALSE(s->receiver.receiverShowOnIMacVersion.get());
    EXPECT_FALSE(s->receiver.receiverStepAsideVersion);
}

// recordOpenedPane hands back the completion of the send. The pane is remembered only if the send
// succeeded, the permission is not already reported as trusted and the connection is still the one
// the request was made on.
TEST_F(StepAside, AnOpenedPaneIsRememberedOnlyForItsOwnConnection) {
    struct Case {
        const char* name;
        std::string permission;
        bool failed, hintTrusted, newConnection, remembered;
    };
    const Case cases[] = {
        {"accessibility", "accessibility", false, false, false, true},
        {"input monitoring", "inputMonitoring", false, false, false, true},
        {"send failed", "accessibility", true, false, false, false},
        {"already trusted", "inputMonitoring", false, true, false, false},
        {"connection replaced", "accessibility", false, false, true, false},
    };
    for (const auto& c : cases) {
        auto s = session(1, 1);
        // The completion is taken first and called last, so the hint and the new connection arrive
        // in between, as they would while a send is under way.
        auto done = DisplaySenderSession::recordOpenedPane(s, c.permission);
        if (c.hintTrusted) s->receiver.receiverInputMonitoringTrustedHint.set(true);
        if (c.newConnection) attach(*s, false);
        done(c.failed ? std::optional(ConnectionError::posix(5)) : std::nullopt);
        // Lets work waiting on the main queue run before the result is read.
        MainQueue::pumped()->advance(0.1);
        // The optional is dereferenced unchecked, so each permission in the table has to be a name
        // that tarnPermissionFromString knows.
        EXPECT_EQ(s->receiver.receiverOpenedPermissions.get().contains(*tarnPermissionFromString(c.permission)),
                  c.remembered)
            << c.name;
    }
}

TEST_F(StepAside, WithoutAPipelinePortTheStreamingPortRefreshesThePicture) {
    int refreshes = 0;
    host_.neighbours.streaming.refreshPicture = [&] { ++refreshes; };
    auto s = session(1, 1);
    s->capture.pipeline.reset();
    s->setStepAsideReason(Reason::fileSharing, true);
    feed(*s, stepAside(Action::started));
    feed(*s, stepAside(Action::ended));
    EXPECT_EQ(refreshes, 1);
    feed(*s, stepAside(Action::ended));  // nothing held any more
    EXPECT_EQ(refreshes, 1);
}
