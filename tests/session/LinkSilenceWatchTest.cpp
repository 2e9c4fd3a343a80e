// The bound on a link whose receiver falls silent: nothing is bounded before
// its first heartbeat, a receiver heard from keeps its link, and silence ends
// it once, six to seven seconds after the last bytes, unless the session's own
// queue was what held things up.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Clock.hpp"
#include "session/LinkSilenceWatch.hpp"

using namespace tarnwick;

namespace {

// A manual clock whose blocks can be held back, as a busy queue holds them.
struct HeldUpClock {
    ManualClock manual;
    bool heldUp = false;
    std::vector<std::function<void()>> held;

    Clock clock() {
        Clock c;
        c.now = [this] { return manual.now(); };
        c.schedule = [this](double delay, std::function<void()> block) {
            manual.schedule(delay, [this, block = std::move(block)] {
                if (heldUp) held.push_back(block);
                else block();
            });
        };
        return c;
    }
    void goOn() {
        heldUp = false;
        for (auto& block : std::exchange(held, {})) block();
    }
};

struct Watch {
    HeldUpClock time;
    std::vector<double> endedAt;
    LinkSilenceWatch watch{time.clock(), [this] { endedAt.push_back(time.manual.now()); }};
    std::function<void()> hear = watch.hearing();

    // `seconds` pass with the receiver heard every `every` seconds (0: not at all).
    void pass(double seconds, double every = 0) {
        for (double t = 0; t < seconds; t += 0.5) {
            if (every > 0 && std::fmod(t, every) == 0) hear();
            time.manual.advance(0.5);
        }
    }
};

TEST(LinkSilenceWatch, NothingIsBoundedBeforeTheReceiversFirstHeartbeat) {
    Watch w;
    w.watch.start();
    w.pass(60);
    EXPECT_TRUE(w.endedAt.empty()) << "a link waiting for a pairing code, or a receiver that sends no heartbeat";
    EXPECT_FALSE(w.watch.isBounding());
}

TEST(LinkSilenceWatch, AReceiverHeardFromKeepsItsLinkAndSilenceEndsItOnce) {
    Watch w;
    w.watch.start();
    w.pass(3, 2);
    w.watch.heartbeatArrived();
    EXPECT_TRUE(w.watch.isBounding());
    w.pass(60, 2);
    EXPECT_TRUE(w.endedAt.empty()) << "heartbeats every 2 s";
    w.pass(60, 5);
    EXPECT_TRUE(w.endedAt.empty()) << "bytes five seconds apart";
    w.hear();
    const double lastHeard = w.time.manual.now();
    w.pass(30);
    ASSERT_EQ(w.endedAt.size(), 1u);
    EXPECT_GE(w.endedAt[0] - lastHeard, LinkSilenceWatch::bound);
    EXPECT_LE(w.endedAt[0] - lastHeard, LinkSilenceWatch::bound + LinkSilenceWatch::checkInterval);
    EXPECT_FALSE(w.watch.isBounding());
}

TEST(LinkSilenceWatch, ASessionQueueHeldUpCountsTheSilenceAfresh) {
    Watch w;
    w.watch.start();
    w.watch.heartbeatArrived();
    w.pass(4, 2);
    // Ten seconds in which the session's queue ran nothing: bytes may be waiting behind it.
    w.time.heldUp = true;
    w.pass(10);
    w.time.goOn();
    EXPECT_TRUE(w.endedAt.empty());
    w.pass(5.5);
    EXPECT_TRUE(w.endedAt.empty());
    w.pass(2);
    EXPECT_EQ(w.endedAt.size(), 1u) << "silence after the queue went on still ends the link";
}

TEST(LinkSilenceWatch, AStoppedWatchEndsNothingAndTheNextLinkStartsUnbounded) {
    Watch w;
    w.watch.start();
    w.watch.heartbeatArrived();
    w.watch.stop();
    w.pass(20);
    EXPECT_TRUE(w.endedAt.empty());
    w.watch.start();
    EXPECT_FALSE(w.watch.isBounding());
    w.pass(20);
    EXPECT_TRUE(w.endedAt.empty());
    // The reader's closure outlives the watch harmlessly, from any thread.
    auto hear = w.watch.hearing();
    { LinkSilenceWatch gone(w.time.clock(), [] {}); hear = gone.hearing(); }
    std::thread([hear] { hear(); }).join();
}

}  // namespace
