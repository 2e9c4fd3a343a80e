// The notice deciders on the running service: the watch evaluates once the
// notices are started, folds bursts of changes into one evaluation per half
// second, follows sessions added later, and posts the iMac-ready notice when a
// session's iMac is discovered while nothing is connected.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/NoticeWiring.hpp"
#include "autoconnect/AutoConnect.hpp"
#include "autoconnect/ServiceAutoConnectPorts.hpp"
#include "platform/Environment.hpp"
#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/service/ServiceFixture.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// The operations of a notification service that shows everything at once.
NoticeDelivery::Operations showingAll(std::vector<NoticeRequest>& posted) {
    // Every answer is given inside the call, so a notice that the deciders let through needs no
    // release by the test. The vector is captured by reference and must outlive the operations.
    NoticeDelivery::Operations ops;
    ops.authorizationStatus = [](auto reply) { reply(NoticeAuthorization::authorized); };
    ops.requestAuthorization = [](auto reply) { reply(true); };
    ops.alertStyle = [](auto reply) { reply(NoticeAlertStyle::banner); };
    ops.post = [&posted](const NoticeRequest& r, auto reply) {
        posted.push_back(r);
        reply(std::nullopt);
    };
    ops.remove = [](const std::string&) {};
    ops.registerCategories = [](auto) {};
    ops.setResponseHandler = [](auto) {};
    return ops;
}

// Starts the notices as the app does outside a test harness.
void startOutsideTheHarness(TarnNotices& notices) {
    // XCTest sets this variable in the processes it runs. It is taken away just for the start()
    // call, then put back if it was there; an absent variable stays absent.
    const auto marker = Environment::get("XCTestConfigurationFilePath");
    Environment::unset("XCTestConfigurationFilePath");
    notices.start([] {}, [](const std::string&) {});
    if (marker) Environment::set("XCTestConfigurationFilePath", *marker);
}

class NoticeWatchTest : public ::testing::Test {
protected:
    // Leaves one Thunderbolt session with auto-connect on cable turned off, so the link values
    // change only as a test sets them.
    void SetUp() override {
        service_ = fixture_.start(false);
        service_->addSession(TransportKind::thunderboltBridge);
        service_->setAutoConnectOnCable(false);
        notices_ = std::make_shared<TarnNotices>(std::make_shared<NoticeDelivery>(showingAll(posted_)));
        sources_.mainWindowShowing = [this] {
            // Counting here works because the watch reads this source once each time it evaluates,
            // which makes evaluations_ the measure for the throttle tests.
            ++evaluations_;  // read once per evaluation
            return false;
        };
        fixture_.pump();
    }
    // Takes sources_ as it stands at the call, so a test sets its sources first. The caller keeps
    // the returned pointer for as long as the watch should run.
    std::shared_ptr<NoticeWatch> watch() {
        return NoticeWatch::make(service_, notices_, sources_, Clock::on(service_->mainQueue()));
    }
    std::shared_ptr<DisplaySenderSession> session(size_t i) const { return service_->sessions.get().at(i); }
    // The first pump delivers the changes, the advance makes an evaluation held back by the
    // throttle due, and the last pump carries out what it set off.
    void settle() {
        fixture_.pump();
        MainQueue::pumped()->advance(NoticeWatch::kThrottleSeconds);
        fixture_.pump();
    }

    ServiceFixture fixture_;
    std::shared_ptr<DisplaySenderService> service_;
    std::shared_ptr<TarnNotices> notices_;
    NoticeWatchSources sources_;
    std::vector<NoticeRequest> posted_;
    int evaluations_ = 0;
};

TEST_F(NoticeWatchTest, NothingIsEvaluatedUntilTheNoticesStart) {
    auto w = watch();
    // A change followed by a full throttle interval would be enough for an evaluation if the
    // notices had been started.
    session(0)->link.receiverIP.set("169.254.10.2");
    settle();
    EXPECT_EQ(evaluations_, 0);
}

TEST_F(NoticeWatchTest, ABurstOfChangesGivesOneEvaluationPerHalfSecond) {
    startOutsideTheHarness(*notices_);
    auto w = watch();
    fixture_.pump();
    EXPECT_EQ(evaluations_, 1);  // the first, on the next turn
    auto s = session(0);
    // Four changes inside the interval opened by the first evaluation. At 0.49 s the count is
    // still 1, and at 0.5 s one evaluation covers them all.
    s->link.receiverIP.set("169.254.10.2");
    s->link.isReconnecting.set(true);
    s->link.isReconnecting.set(false);
    s->link.transportKind.set(TransportKind::usbCable);
    fixture_.pump();
    MainQueue::pumped()->advance(NoticeWatch::kThrottleSeconds - 0.01);
    EXPECT_EQ(evaluations_, 1);
    MainQueue::pumped()->advance(0.01);
    EXPECT_EQ(evaluations_, 2);  // the latest state, once
    // Time alone causes no evaluation: five seconds without a change leave the count at 2.
    MainQueue::pumped()->advance(5.0);
    EXPECT_EQ(evaluations_, 2);
    s->link.isConnected.set(true);  // a change after a quiet period goes at once
    fixture_.pump();
    EXPECT_EQ(evaluations_, 3);
}

TEST_F(NoticeWatchTest, SessionsAddedLaterAreWatched) {
    startOutsideTheHarness(*notices_);
    auto w = watch();
    service_->addSession(TransportKind::networkLink);
    // Lets any evaluation caused by adding the session finish, so the one counted below comes from
    // the new session's own change.
    settle();
    const int before = evaluations_;
    session(1)->link.isStreaming.set(true);
    settle();
    EXPECT_EQ(evaluations_, before + 1);
}

TEST_F(NoticeWatchTest, AnIMacDiscoveredWhileNothingIsConnectedIsAnnounced) {
    startOutsideTheHarness(*notices_);
    auto w = watch();
    session(0)->link.receiverIP.set("169.254.10.2");
    settle();
    EXPECT_TRUE(posted_.empty());  // nothing discovered yet
    auto studio = receiverNamed("Studio", "5D1B0F7E-0000-4000-8000-0000000000AA", "169.254.10.2");
    studio.computerName = "Studio";
    // The discovered receiver has the same address as the session's link, which ties the two
    // together. The address alone, set earlier, was not enough for a notice.
    service_->receiversDidChange({studio});
    settle();
    ASSERT_EQ(posted_.size(), 1u);
    EXPECT_EQ(posted_[0].identifier, "tarnwick.imac-ready");
    EXPECT_EQ(posted_[0].content.title, "Studio is ready to connect");
    service_->receiversDidChange({studio});  // still there: announced once
    settle();
    EXPECT_EQ(posted_.size(), 1u);
}

TEST_F(NoticeWatchTest, TheWatchHoldsTheServiceWeakly) {
    startOutsideTheHarness(*notices_);
    auto w = watch();
    fixture_.pump();
    const int before = evaluations_;
    std::weak_ptr<DisplaySenderService> weak = service_;
    // The test and the fixture each hold the service. Once both let go it must expire, which shows
    // that the watch does not keep it alive.
    service_.reset();
    fixture_.service.reset();
    fixture_.pump();
    EXPECT_TRUE(weak.expired());
    // Evaluating without a service must return before it reads the sources, so the count does not
    // move.
    w->evaluate();
    EXPECT_EQ(evaluations_, before);
}

// Auto-connect's waiting-for-the-person flag reaches the deciders: a session
// the person stopped is forgotten, so its next stream over the other cable
// posts no cable-switch notice; without the person's stop it does.
TEST_F(NoticeWatchTest, APersonsStopBeforeAStreamOverTheOtherCablePostsNoCableNotice) {
    for (const bool personStops : {true, false}) {
        SCOPED_TRACE(personStops ? "the person stopped" : "the stream dropped");
        ManualClock clock;
        AutoConnect::Parts parts;
        parts.service = serviceAutoConnectPorts(service_, MainQueue::pumped());
        parts.clock = clock.clock();
        auto autoConnect = AutoConnect::make(std::move(parts));
        autoConnect->start();
        // Must come before watch(), which reads sources_. Through it the watch sees this round's
        // AutoConnect and its waitingForUser() flag.
        readAutoConnect(sources_, [autoConnect] { return autoConnect; });
        posted_.clear();
        // New notices and a new watch for each round, so what was remembered or posted in the
        // first does not affect the second.
        notices_ = std::make_shared<TarnNotices>(std::make_shared<NoticeDelivery>(showingAll(posted_)));
        startOutsideTheHarness(*notices_);
        auto w = watch();
        auto s = session(0);
        // The first round ends on the USB cable, so the second has to be put back on Thunderbolt.
        s->link.transportKind.set(TransportKind::thunderboltBridge);
        s->link.isStreaming.set(true);
        settle();
        // Comes before the stream ends, so the flag is already set when the watch evaluates the
        // drop. In the other round the flag stays clear and the watch still remembers the
        // Thunderbolt stream.
        if (personStops) autoConnect->userStoppedSession(s->wiring.id);
        s->link.isStreaming.set(false);
        settle();
        EXPECT_EQ(autoConnect->waitingForUser(), personStops);
        s->link.transportKind.set(TransportKind::usbCable);
        s->link.isStreaming.set(true);
        settle();
        const auto cableNotices = std::count_if(posted_.begin(), posted_.end(), [](const NoticeRequest& r) {
            return noticeCategoryFromRaw(r.identifier) == NoticeCategory::cableSwitch;
        });
        // Thunderbolt then USB gives one cable-switch notice after a plain drop and none after the
        // person's stop. Counting by category leaves out other notices.
        EXPECT_EQ(cableNotices, personStops ? 0 : 1);
        // Ends the stream so that the next round begins with a session that is not streaming.
        s->link.isStreaming.set(false);
        settle();
    }
}

}  // namespace
