// The keyboard page's feed over the real service and a session: what it
// reads (the iMac's mouse report under the person's choices, the larger
// pointer, the follow facts and device the pointer-home side holds for the
// session) and where each choice lands. Set-up: the service fixture, the home
// window's wiring for the session numbers, and trackpad follows' stand-in.
#include <gtest/gtest.h>

#include "app/HomeKeyboardWiring.hpp"
#include "app/HomeWindowWiring.hpp"
#include "app/TarnApp.hpp"
#include "app/TrackpadWiring.hpp"
#include "platform/UserDefaults.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/service/ServiceFixture.hpp"
#include "ui/panel/HomeRequests.hpp"

namespace tarnwick {
namespace {

struct KeyboardPageWired {
    testing::ServiceFixture f;
    std::shared_ptr<TrackpadWiring> trackpad = TrackpadWiring::install(f.setup.sessionHost, TrackpadWiring::Parts::inert());
    std::shared_ptr<DisplaySenderService> service = f.start(false);
    ServiceSeams seams;
    std::unique_ptr<HomeWindowWiring> home;
    KeyboardPageWired() {
        HomeWindowWiring::Parts parts;
        parts.service = service;
        parts.requests = std::make_shared<HomeRequests>();
        home = std::make_unique<HomeWindowWiring>(seams, std::move(parts));
        wireHomeKeyboardPage(seams, service, trackpad);
    }
};

TEST(HomeKeyboardWiring, ReadsTheSessionAndWritesEachChoiceBack) {
    KeyboardPageWired w;
    const auto added = w.seams.homeActions.addSession();
    w.f.pump();
    ASSERT_TRUE(added.has_value());
    auto session = w.service->sessions.get().back();
    auto feed = w.seams.homeKeyboardPage(added->id);
    ASSERT_TRUE(feed.has_value());
    int changes = 0;
    auto watch = feed->watch([&] { ++changes; });

    session->receiver.receiverSupportsMouseSpeed.set(true);
    session->receiver.reportedMouseGain.set(0.5);
    session->pointer.inputControlRole.set(InputControlRole::receiverMaster);
    const TrackpadFollowFacts follow{TrackpadFollowState::onIMac, true, PointerHomeNudge::Device::mouse};
    w.trackpad->setFacts(session->wiring.id, follow);
    EXPECT_GE(changes, 4);
    HomeKeyboardLive live = feed->live();
    EXPECT_TRUE(live.mouse.speedSupported);
    EXPECT_DOUBLE_EQ(live.mouse.gain, 0.5) << "the iMac's report while the person chose nothing";
    EXPECT_EQ(live.role, InputControlRole::receiverMaster);
    EXPECT_EQ(live.follow, follow);
    EXPECT_EQ(live.nudgeDevice, std::nullopt);

    feed->setMouseGain(1.5);
    EXPECT_EQ(session->pointer.iMacMouseGain.get(), 1.5);
    EXPECT_DOUBLE_EQ(feed->live().mouse.gain, 1.5);
    feed->setInstantPointer(true);
    EXPECT_EQ(session->pointer.instantPointerChoice.get(), true);
    feed->setRole(InputControlRole::off);
    EXPECT_EQ(session->pointer.inputControlRole.get(), InputControlRole::off);
    feed->setSwipeKey("command");
    EXPECT_EQ(session->pointer.desktopSwipeKey.get(), "command");
    feed->setSmoothing(PointerSmoothing::more);
    EXPECT_EQ(session->pointer.pointerSmoothing.get(), PointerSmoothing::more);

    // The larger pointer goes to the preference, its stored key and every session.
    feed->setLargeCursor(true);
    w.f.pump();
    EXPECT_TRUE(w.service->preferences.largeCursor.get());
    EXPECT_TRUE(session->pointer.largeCursor.get());
    EXPECT_TRUE(w.service->defaults()->boolForKey("app.tarnwick.preferences.largeCursor"));
    EXPECT_TRUE(feed->live().largeCursor);

    // The session's own id reaches the follow controller: with none running, nothing happens.
    feed->retryTrackpadMove();
    feed->openPointerHomeHelp();
    // A session that has gone gives no page.
    EXPECT_EQ(w.seams.homeKeyboardPage(HomeSessionId{9999}), std::nullopt);
}

}  // namespace
}  // namespace tarnwick
