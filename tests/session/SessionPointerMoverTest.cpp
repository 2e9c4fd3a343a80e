// Which device moved the pointer last, as the injection asks the session:
// the cursor lane's move tap first, trackpad home second, nothing without a
// tap; on the main queue from the session's own objects, elsewhere from the
// copies the injection state holds.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

#include "input/TrackpadHome.hpp"
#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/session/SessionUnitHost.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

struct MoveTapPoll final : SessionCursorPoll {
    explicit MoveTapPoll(std::optional<bool> answer) : answer(answer) {}
    void update(bool, bool) override {}
    void noteActivity() override {}
    double hz() const override { return 20; }
    std::optional<bool> lastMoveWasNative() const override { return answer; }
    std::optional<bool> answer;
};

class HeldWatch final : public PointerGestureWatch {
public:
    bool start(std::function<void(const PointerGestureEvent&)> handler) override {
        onEvent = std::move(handler);
        return true;
    }
    void stop() override {}
    void warp(InputPoint) override {}
    std::optional<InputPoint> pointer() override { return std::nullopt; }
    std::function<void(const PointerGestureEvent&)> onEvent;
};

// A started trackpad home whose last pointer motion was `injected` or not.
std::shared_ptr<TrackpadHome> homeMovedBy(bool injected) {
    auto watch = std::make_shared<HeldWatch>();
    TrackpadHomePorts ports;
    ports.watch = [watch] { return watch; };
    ports.bounds = [](uint32_t) { return std::optional<InputRect>(); };
    ports.fallbackHome = [](uint32_t) { return std::optional<InputPoint>(); };
    auto home = std::make_shared<TrackpadHome>(3, ports, [](uint64_t) { return false; });
    home->start();
    PointerGestureEvent motion;
    motion.kind = PointerGestureEvent::Kind::motion;
    motion.location = {10, 10};
    motion.injected = injected;
    watch->onEvent(motion);
    return home;
}

class SessionPointerMover : public SessionOnUnitHost {
protected:
    static std::optional<bool> askOnMain(const DisplaySenderSession& session) {
        std::optional<bool> answer;
        bool asked = false;
        MainQueue::pumped()->async([&] {
            answer = session.lastPointerMoveWasNative();
            asked = true;
        });
        MainQueue::pumped()->runUntilIdle();
        EXPECT_TRUE(asked);
        return answer;
    }
    static std::optional<bool> askOffMain(const DisplaySenderSession& session) {
        std::optional<bool> answer;
        std::thread([&] { answer = session.lastPointerMoveWasNative(); }).join();
        return answer;
    }
};

TEST_F(SessionPointerMover, TheLanesMoveTapAnswersFirstThenTrackpadHome) {
    struct Case {
        const char* name;
        std::optional<bool> laneTap;  // none: no installed move tap
        std::optional<bool> homeInjected;  // none: no trackpad home
        std::optional<bool> native;
    };
    const Case cases[] = {
        {"the lane's tap before trackpad home", false, false, false},
        {"the lane's tap, no trackpad home", true, std::nullopt, true},
        {"no lane tap: trackpad home saw the receiver's motion", std::nullopt, true, false},
        {"no lane tap: trackpad home saw this computer's motion", std::nullopt, false, true},
        {"neither taps", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = DisplaySenderSession::make(host_, DisplaySenderSession::Options{});
        session->forward.cursorPoll = std::make_shared<MoveTapPoll>(c.laneTap);
        if (c.homeInjected) session->forward.trackpadHome = homeMovedBy(*c.homeInjected);
        session->updateInputInjectionState();
        EXPECT_EQ(askOnMain(*session), c.native) << "on the main queue";
        EXPECT_EQ(askOffMain(*session), c.native) << "on another thread";
    }
}

// Off the main queue the session's own fields are not read: until the session
// shares its objects again, another thread hears the copies it shared last.
TEST_F(SessionPointerMover, AnotherThreadReadsTheSharedCopiesOnly) {
    auto session = DisplaySenderSession::make(host_, DisplaySenderSession::Options{});
    session->forward.cursorPoll = std::make_shared<MoveTapPoll>(true);
    session->updateInputInjectionState();
    session->forward.cursorPoll = std::make_shared<MoveTapPoll>(false);
    EXPECT_EQ(askOnMain(*session), false);
    EXPECT_EQ(askOffMain(*session), true);
    session->updateInputInjectionState();
    EXPECT_EQ(askOffMain(*session), false);
    session->stopCursorUpdates();
    EXPECT_EQ(askOffMain(*session), std::nullopt) << "a stopped capture shares nothing";
}

}  // namespace
