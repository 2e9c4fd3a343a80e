// The app's input relay asks its session which device moved the pointer
// last: when this computer's own mouse moved it since the receiver's last
// motion, the receiver's next motion starts from where the pointer is now;
// when the receiver's own injected motion was last, it goes on from where it
// left the pointer. On the main queue and off it alike.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <vector>

#include "app/InputRelayWiring.hpp"
#include "input/InjectionBackend.hpp"
#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "protocol/InputMessages.hpp"
#include "session/DisplaySenderSession.hpp"
#include "tests/session/SessionUnitHost.hpp"

namespace tarnwick {
namespace {

// Keeps the pointer's place and the last posted point apart: post() records where an event landed
// but does not move the pointer. That lets the test tell a motion that starts at the pointer from
// one that goes on from the relay's last point. The lock covers both points, so posting and
// reading may happen on different threads.
class PointerBackend final : public InjectionBackend {
public:
    void post(const SyntheticEvent& event) override {
        std::lock_guard guard(lock_);
        last_ = event.point;
    }
    void releaseHeld() override {}
    void warp(InputPoint) override {}
    std::optional<InputPoint> pointerLocation() override {
        std::lock_guard guard(lock_);
        return pointer_;
    }
    // One display that holds every point used here, so no result is changed by a screen edge.
    std::vector<InputRelayDisplay> displays() override { return {{InputRect{0, 0, 1920, 1080}, 1}}; }

    void movePointer(InputPoint to) {
        std::lock_guard guard(lock_);
        pointer_ = to;
    }
    std::optional<InputPoint> lastPosted() {
        std::lock_guard guard(lock_);
        return last_;
    }

private:
    std::mutex lock_;
    std::optional<InputPoint> pointer_;
    std::optional<InputPoint> last_;
};

struct MoveTapPoll final : SessionCursorPoll {
    explicit MoveTapPoll(bool native) : native(native) {}
    void update(bool, bool) override {}
    void noteActivity() override {}
    double hz() const override { return 20; }
    // A fixed answer in place of a real event tap: true means this computer's own mouse moved the
    // pointer last.
    std::optional<bool> lastMoveWasNative() const override { return native; }
    bool native;
};

MonitorInputEvent moveRight(int64_t dx) {
    MonitorInputEvent event;
    event.kind = "move";
    event.dx = dx;
    event.dy = 0;
    return event;
}

using testing::SessionOnUnitHost;
using InputRelayWiring = SessionOnUnitHost;

TEST_F(InputRelayWiring, TheReceiversMotionStartsAgainWhereThisComputersMouseLeftThePointer) {
    struct Case {
        const char* name;
        bool ownMouseMovedLast;
        bool onMainQueue;
        InputPoint landsAt;
    };
    // The first motion posts 100 + 10 = 110. After the pointer is put at 500, the second gives 500
    // + 10 = 510 if it starts at the pointer, or 110 + 10 = 120 if it goes on from the relay's own
    // point.
    const Case cases[] = {
        {"this computer's mouse moved last", true, false, {510, 500}},
        {"this computer's mouse moved last, on the main queue", true, true, {510, 500}},
        {"the receiver's motion was last", false, false, {120, 100}},
        {"the receiver's motion was last, on the main queue", false, true, {120, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto backend = std::make_shared<PointerBackend>();
        auto host = host_;
        InputRelayParts parts;
        parts.backend = [backend](std::function<void(std::string_view)>) { return backend; };
        // The relay is wired into the host before the session is made from it, because the test
        // reaches the relay through that session's neighbours.
        wireInputRelay(host, parts);
        auto session = DisplaySenderSession::make(host, DisplaySenderSession::Options{});
        session->forward.cursorPoll = std::make_shared<MoveTapPoll>(c.ownMouseMovedLast);
        session->updateInputInjectionState();
        const auto& relay = session->host().neighbours;
        relay.input.updateInjectionState(true, false);

        backend->movePointer({100, 100});
        relay.inputRelay.inject(moveRight(10));
        // Holds in all four cases, whatever the poll answers: the relay has posted nothing yet
        // that it could go on from.
        ASSERT_EQ(backend->lastPosted(), (InputPoint{110, 100})) << "the first motion starts at the pointer";
        backend->movePointer({500, 500});
        auto inject = [&] { relay.inputRelay.inject(moveRight(10)); };
        if (c.onMainQueue) {
            MainQueue::pumped()->async(inject);
            // Runs the queued motion before the scope ends, since the lambda refers to locals of
            // this case.
            MainQueue::pumped()->runUntilIdle();
        } else {
            inject();
        }
        EXPECT_EQ(backend->lastPosted(), c.landsAt);
        session->stopCursorUpdates();
    }
}

}  // namespace
}  // namespace tarnwick
