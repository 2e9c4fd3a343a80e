// The stream clock over the real service's sessions, with dates handed in
// as a manual clock would, and the request bus.

#include <gtest/gtest.h>

#include <memory>

#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/service/ServiceFixture.hpp"
#include "ui/panel/HomeRequests.hpp"
#include "ui/panel/StreamClock.hpp"

namespace tarnwick {
namespace {

// Two sessions let each test change one and use the other as the control. The clock is handed the
// session list and a date, so the tests decide both what it sees and when.
class StreamClockTest : public ::testing::Test {
protected:
    // The sessions are fetched only after the pump, when both additions are expected in the list;
    // indexing it earlier could reach past its end.
    StreamClockTest() {
        f.start(false);
        f.service->addSession(TransportKind::networkLink);
        f.service->addSession(TransportKind::networkLink);
        f.pump();
        a = f.service->sessions.get()[0];
        b = f.service->sessions.get()[1];
    }
    // Time starts at 100 and moves on before the clock is updated, so the first update is dated
    // 101 and the next 102. The numbers in the tests count these calls.
    void update() {
        now.advance(1);
        clock.update(f.service->sessions.get(), now.now());
    }
    // Link, stream and first picture change together here. Tests that need them to differ, such as
    // a capture restart, set the fields one by one instead.
    static void stream(DisplaySenderSession& s, bool on) {
        s.link.isConnected.set(on);
        s.link.isStreaming.set(on);
        s.capture.firstPictureAt.set(on ? std::optional(1.0) : std::nullopt);
    }
    testing::ServiceFixture f;
    std::shared_ptr<DisplaySenderSession> a, b;
    ManualClock now{100};
    StreamClock clock;
};

// Both sessions are already in the state that would be dated, yet nothing is known: the dates come
// from update, not from reading the sessions on demand. An unknown id gives the same empty answer.
TEST_F(StreamClockTest, BeforeAnyUpdateNothingIsKnown) {
    stream(*a, true);
    b->link.statusState = DisplaySenderStatusState::connectionFailed("refused");
    EXPECT_EQ(clock.startedAt(a->wiring.id), std::nullopt);
    EXPECT_EQ(clock.problemSince(b->wiring.id), std::nullopt);
    EXPECT_EQ(clock.startedAt("no such session"), std::nullopt);
}

TEST_F(StreamClockTest, AStreamKeepsItsFirstDateUntilItStops) {
    stream(*a, true);
    update();  // 101
    // A second look at the same stream must not move its date, so 101 is expected below and not
    // 102.
    update();  // 102
    EXPECT_EQ(clock.startedAt(a->wiring.id), 101);
    EXPECT_EQ(clock.startedAt(b->wiring.id), std::nullopt);
    // The stop is shown to the clock by an update of its own. That is what drops the old date and
    // lets the stream that follows begin at 104.
    stream(*a, false);
    update();  // 103
    EXPECT_EQ(clock.startedAt(a->wiring.id), std::nullopt);
    stream(*a, true);
    update();  // 104
    EXPECT_EQ(clock.startedAt(a->wiring.id), 104) << "a new stream, a new date";
}

// A switch of the display mode or Restart Capture rebuilds the capture on the
// same link: the stream keeps its date.
TEST_F(StreamClockTest, ACaptureRestartKeepsTheStreamsDate) {
    stream(*a, true);
    update();  // 101
    // The link stays connected while stream and picture go away. Together with the restart flag
    // this tells a rebuild from a stop, and the date of 101 is kept through it.
    a->capture.softRestartUnderway = true;
    a->link.isStreaming.set(false);
    a->capture.firstPictureAt.set(std::nullopt);
    update();  // 102: the capture rebuilds
    EXPECT_EQ(clock.startedAt(a->wiring.id), 101);
    a->capture.softRestartUnderway = false;
    stream(*a, true);
    update();  // 103
    EXPECT_EQ(clock.startedAt(a->wiring.id), 101);
    // A restart that failed ended the link: the date goes.
    a->capture.softRestartUnderway = true;
    // The flag is still set but the connection is gone too, so the flag alone is not enough to
    // hold the date.
    stream(*a, false);
    update();
    EXPECT_EQ(clock.startedAt(a->wiring.id), std::nullopt);
}

// The first picture is deliberately left empty. The panel's phase would still be connecting at
// this point, but the clock already counts from 101.
TEST_F(StreamClockTest, StreamingBeforeTheFirstPictureCounts) {
    a->link.isConnected.set(true);
    a->link.isStreaming.set(true);
    update();
    EXPECT_EQ(clock.startedAt(a->wiring.id), 101);
}

// Going from one problem to another is one stretch of trouble, so the date stays 101 when the
// status changes at 102. Connecting is not a problem and clears it at 103.
TEST_F(StreamClockTest, TroubleKeepsItsFirstDateWhileItLasts) {
    b->link.statusState = DisplaySenderStatusState::connectionFailed("refused");
    update();  // 101
    b->link.statusState = DisplaySenderStatusState::of(DisplaySenderStatusState::Case::noFirstFrame);
    update();  // 102: still in trouble
    EXPECT_EQ(clock.problemSince(b->wiring.id), 101);
    EXPECT_EQ(clock.problemSince(a->wiring.id), std::nullopt);
    b->link.statusState = DisplaySenderStatusState::connecting("10.0.0.2");
    update();  // 103
    EXPECT_EQ(clock.problemSince(b->wiring.id), std::nullopt);
}

// Subscribers are told of each post even when the value equals the one before, so asking twice for
// the same thing is heard twice. Subscribing does not itself deliver the empty value, or three
// entries would be seen.
TEST(HomeRequests, PostingTheSameRequestSetsAnEqualValue) {
    // On the heap: an optimised GCC 12 build takes the stack copy's optional
    // text for uninitialised.
    auto requests = std::make_unique<HomeRequests>();
    EXPECT_EQ(requests->pending.get(), std::nullopt);
    std::vector<std::optional<HomeRequests::Request>> seen;
    auto watch = requests->pending.subscribe([&](const auto& r) { seen.push_back(r); });
    requests->post(HomeRequests::SetupCheck{"A"});
    requests->post(HomeRequests::SetupCheck{"A"});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], seen[1]);
    // Requests are equal only when both kind and content match: the same kind with another id
    // differs, and so do two different kinds without content.
    EXPECT_NE(HomeRequests::Request(HomeRequests::SetupCheck{"A"}), HomeRequests::Request(HomeRequests::SetupCheck{"B"}));
    EXPECT_NE(HomeRequests::Request(HomeRequests::SetupCheck{}), HomeRequests::Request(HomeRequests::FirstRun{}));
    EXPECT_EQ(HomeRequests::Request(HomeRequests::PointerHome{}), HomeRequests::Request(HomeRequests::PointerHome{}));
}

}  // namespace
}  // namespace tarnwick
