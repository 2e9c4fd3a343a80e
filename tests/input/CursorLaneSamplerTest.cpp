// The lane sampler on a stand-in clock and a pumped queue: what it writes for
// a pointer on and off the streamed display, its idle pace, its wake-up by the
// move tap, its settings, and the move tap's own rules on a stand-in backend.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "input/CursorLaneDatagram.hpp"
#include "input/CursorLaneSampler.hpp"
#include "platform/UserDefaults.hpp"
#include "input/CursorMoveTap.hpp"
#include "platform/PumpedQueue.hpp"

using namespace tarnwick;

namespace {

// Ticks only when told; remembers the pace it was last given.
class StepClock final : public CursorSamplerClock {
public:
    bool isRunning() const override { return running; }
    void start(int newHz, uint64_t newLeeway, std::function<void()> newHandler) override {
        // A start while running changes the pace and keeps the first handler, so a change between
        // full and idle pace does not replace the sampler's callback.
        if (!running) handler = std::move(newHandler);
        running = true;
        hz = newHz;
        leeway = newLeeway;
        ++starts;
    }
    void stop() override {
        running = false;
        // With the handler gone, `Rig::tick` does nothing after a stop.
        handler = nullptr;
    }
    bool running = false;
    int hz = 0;
    uint64_t leeway = 0;
    int starts = 0;
    std::function<void()> handler;
};

// Hands events to the tap when the test says so.
class StandInTapBackend final : public CursorMoveTapBackend {
public:
    bool start(bool buttons, std::function<void(const CursorMoveEvent&)> onEvent) override {
        if (refuse) return false;
        withButtons = buttons;
        handler = std::move(onEvent);
        return true;
    }
    void stop() override { handler = nullptr; }
    void send(CursorMoveEvent event) {
        // Events sent after a stop, or after a refused start, go nowhere.
        if (handler) handler(event);
    }
    bool refuse = false;
    bool withButtons = false;
    std::function<void(const CursorMoveEvent&)> handler;
};

// A sampler with each of its ports under the test's control. The streamed display is 1280 by 720
// points starting at x = 1920, and the stream is 5120 by 2880 pixels, so one point is four pixels.
// The pointer starts in the middle, and nothing happens until the clock is ticked and the queue
// pumped.
struct Rig {
    std::shared_ptr<PumpedQueue> queue = std::make_shared<PumpedQueue>("app.tarnwick.test.cursorlane", true);
    std::shared_ptr<StepClock> clock = std::make_shared<StepClock>();
    std::shared_ptr<StandInTapBackend> backend = std::make_shared<StandInTapBackend>();
    std::optional<CursorLanePoint> pointer = CursorLanePoint{1920 + 640, 360};
    uint8_t buttons = 0;
    CursorLaneBounds bounds{1920, 0, 1280, 720};
    double wall = 1'700'000'000.0;
    uint32_t sequence = 41;
    std::vector<Bytes> sent;
    std::shared_ptr<CursorLaneSampler> sampler;

    Rig() {
        // The ports capture `this`, so a rig must not be copied or moved once it is built.
        CursorLaneSamplerPorts ports;
        ports.pointer = [this] { return pointer; };
        ports.buttons = [this] { return buttons; };
        ports.displayBounds = [this] { return std::optional<CursorLaneBounds>(bounds); };
        // The counter is raised before it is returned, so the first datagram carries 42. It
        // belongs to the rig and not to a run.
        ports.nextSequence = [this] { return ++sequence; };
        // The view does not own its bytes, so they are copied before the call returns.
        ports.send = [this](ByteView datagram) { sent.emplace_back(datagram.begin(), datagram.end()); };
        ports.wallClock = [this] { return wall; };
        sampler = std::make_shared<CursorLaneSampler>(
            queue, clock, ports, [this](bool idleEnabled, std::function<void()> onMove) {
                return std::make_shared<CursorMoveTap>(
                    backend, idleEnabled, std::move(onMove), [this] { return wall; }, [this] { return wall; });
            });
    }
    void start(int version = 3, bool idle = false, int hz = 240) {
        CursorLaneRun run;
        run.pixelWidth = 5120;
        run.pixelHeight = 2880;
        run.version = version;
        run.hz = hz;
        run.idleEnabled = idle;
        sampler->start(run);
        // Runs what the start left on the queue, so the clock's pace and the tap can be checked
        // right afterwards.
        queue->runUntilIdle();
    }
    void tick(int times = 1) {
        for (int i = 0; i < times; ++i) {
            if (clock->handler) clock->handler();
            // Pumped after every tick, so that work queued by one sample is done before the next.
            queue->runUntilIdle();
        }
    }
    // Needs at least one datagram in `sent`; tests check the count first.
    CursorLaneDatagram last() const {
        auto decoded = decodeCursorLaneDatagram(sent.back());
        EXPECT_TRUE(decoded);
        return decoded.value_or(CursorLaneDatagram{});
    }
};

TEST(CursorLaneSampler, WritesOneDatagramPerChangeScaledToTheStreamWithTheSharedSequence) {
    Rig rig;
    rig.start();
    EXPECT_EQ(rig.clock->hz, 240);
    rig.tick();
    ASSERT_EQ(rig.sent.size(), 1u);
    EXPECT_EQ(rig.sent[0].size(), kCursorLaneLongSize);
    auto d = rig.last();
    EXPECT_EQ(d.form, CursorLaneForm::tkc3);
    EXPECT_EQ(d.x, 2560);  // 5120 × 640 / 1280
    EXPECT_EQ(d.y, 1440);
    EXPECT_EQ(d.width, 5120);
    EXPECT_EQ(d.height, 2880);
    EXPECT_TRUE(d.visible);
    EXPECT_EQ(d.sequence, 42u);
    EXPECT_EQ(d.generation % 2, 1);
    EXPECT_EQ(d.timeMs, 1'700'000'000'000ull);
    EXPECT_NE(d.eventUs, 0u);

    rig.tick(3);  // unchanged: nothing
    // Unchanged samples also use no sequence number, which is why the next datagram carries 43.
    EXPECT_EQ(rig.sent.size(), 1u);
    rig.pointer->x += 1;
    rig.tick();
    ASSERT_EQ(rig.sent.size(), 2u);
    EXPECT_EQ(rig.last().sequence, 43u);
    // One point to the right is four stream pixels, 2560 + 4.
    EXPECT_EQ(rig.last().x, 2564);
}

// Both edges belong to the display: x = 1920 gives pixel 0 and x = 3200 gives 5120, one past the
// last pixel column. One point further out on either side sends nothing.
TEST(CursorLaneSampler, PositionsAtTheEdgesAndOffTheDisplay) {
    struct Case {
        CursorLanePoint at;
        std::optional<std::pair<int64_t, int64_t>> pixels;  // none: nothing sent
    };
    const std::vector<Case> cases = {
        {{1920, 0}, std::pair<int64_t, int64_t>{0, 0}},
        {{1920 + 1280, 720}, std::pair<int64_t, int64_t>{5120, 2880}},  // right and bottom edge: still sent
        {{1919, 100}, std::nullopt},                                    // on this computer's own screen
        {{1920 + 1281, 100}, std::nullopt},
        {{2000, -1}, std::nullopt},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.pointer = c.at;
        rig.start();
        rig.tick();
        if (!c.pixels) {
            EXPECT_TRUE(rig.sent.empty()) << c.at.x << "," << c.at.y;
            continue;
        }
        ASSERT_EQ(rig.sent.size(), 1u) << c.at.x << "," << c.at.y;
        EXPECT_EQ(rig.last().x, c.pixels->first);
        EXPECT_EQ(rig.last().y, c.pixels->second);
    }
}

// The sampler gives version 2 a form of its own, while the session's datagrams fall back to "TKC1"
// for it. Version 2 has the long size but leaves the buttons at 0, and its event time stays 0
// because no tap has reported a motion. Only version 3 fills both.
TEST(CursorLaneSampler, LaneVersionsGiveTheirFormsButtonsAndEventTimes) {
    struct Case {
        int version;
        size_t size;
        CursorLaneForm form;
        uint8_t buttonsByte;
        bool eventTime;
    };
    const std::vector<Case> cases = {
        {1, kCursorLaneShortSize, CursorLaneForm::tkc1, 0, false},
        {2, kCursorLaneLongSize, CursorLaneForm::tkc2, 0, false},  // no motion age known: 0
        {3, kCursorLaneLongSize, CursorLaneForm::tkc3, 1, true},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.buttons = 1;
        rig.start(c.version);
        rig.tick();
        ASSERT_EQ(rig.sent.size(), 1u) << c.version;
        EXPECT_EQ(rig.sent[0].size(), c.size) << c.version;
        const auto d = rig.last();
        EXPECT_EQ(d.form, c.form);
        EXPECT_EQ(d.buttons, c.buttonsByte);
        EXPECT_EQ(d.eventUs != 0, c.eventTime) << c.version;
    }
}

TEST(CursorLaneSampler, AButtonPressWithoutMovementIsSentWithItsSendTimeInMicroseconds) {
    Rig rig;
    rig.wall = 1'700'000'000.1234;
    rig.start(3);
    rig.tick();
    rig.buttons = 2;
    rig.tick();
    ASSERT_EQ(rig.sent.size(), 2u);
    EXPECT_EQ(rig.last().buttons, 2);
    // The expected value uses the same multiplication and cut as the wire time, because a double
    // of this size cannot hold .1234 exactly.
    EXPECT_EQ(rig.last().eventUs, uint64_t(rig.wall * 1e6));
    EXPECT_EQ(rig.last().timeMs, uint64_t(rig.wall * 1e3));
}

// The first tick sends and does not count as unchanged. After 59 unchanged samples the pace is
// still 240, and the 60th lowers it. A move found by a slow tick is sent by that same tick and
// restores the full pace.
TEST(CursorLaneSampler, SixtyUnchangedSamplesDropToTwentyAndTheNextMoveComesBackAtOnce) {
    Rig rig;
    rig.start(3, true);
    rig.tick();  // first position, sent
    rig.tick(59);
    EXPECT_EQ(rig.clock->hz, 240);
    rig.tick();  // the 60th unchanged sample
    EXPECT_EQ(rig.clock->hz, CursorLaneSampler::idleHz);
    EXPECT_EQ(rig.clock->leeway, CursorLaneSampler::idleLeewayNanoseconds);
    rig.pointer->y += 5;
    rig.tick();
    EXPECT_EQ(rig.clock->hz, 240);
    EXPECT_EQ(rig.sent.size(), 2u);
}

TEST(CursorLaneSampler, ATapEventWakesAnIdleLaneAndSamplesAtOnce) {
    Rig rig;
    rig.start(3, true);
    EXPECT_TRUE(rig.backend->withButtons);  // idle mode also listens to clicks
    // One tick to send the first position and 60 unchanged ones to reach the idle pace.
    rig.tick(61);
    ASSERT_EQ(rig.clock->hz, CursorLaneSampler::idleHz);
    rig.pointer->x += 40;
    // The last two values say whether the event was injected and whether the pointer moved. This
    // one is a real movement, which makes the last move a local one.
    rig.backend->send({rig.pointer->x, rig.pointer->y, false, true});
    rig.queue->runUntilIdle();  // no clock tick
    EXPECT_EQ(rig.clock->hz, 240);
    EXPECT_EQ(rig.sent.size(), 2u);
    EXPECT_EQ(rig.sampler->lastMoveWasLocal(), true);
}

// Off the streamed display the lane rests only while a move tap would wake it
// when the pointer comes back; without one it keeps the full pace.
TEST(CursorLaneSampler, APointerOffTheDisplayRestsTheLaneOnlyWithAMoveTap) {
    for (const bool tap : {true, false}) {
        Rig rig;
        rig.backend->refuse = !tap;
        rig.pointer = CursorLanePoint{100, 100};  // on this computer's own screen
        rig.start(3, true);
        // No first datagram is sent from off the display, so 60 samples are enough here instead of
        // 61.
        rig.tick(60);
        EXPECT_EQ(rig.clock->hz, tap ? CursorLaneSampler::idleHz : 240) << (tap ? "with a tap" : "without a tap");
        EXPECT_TRUE(rig.sent.empty());
        rig.pointer = CursorLanePoint{1920 + 10, 10};
        if (tap) rig.backend->send({rig.pointer->x, rig.pointer->y, false, true});
        // With a tap the event has already woken the lane; without one this ordinary tick, still
        // at full pace, has to find the pointer.
        rig.tick();
        EXPECT_EQ(rig.clock->hz, 240);
        EXPECT_FALSE(rig.sent.empty()) << "the pointer back on the display is sent";
    }
}

// 200 unchanged samples are far beyond the 60 that would lower the pace in idle mode. The tap is
// also not asked to listen for clicks, which serve to wake a resting lane.
TEST(CursorLaneSampler, WithoutIdleModeThePaceNeverDrops) {
    Rig rig;
    rig.start(3, false);
    rig.tick(200);
    EXPECT_EQ(rig.clock->hz, 240);
    EXPECT_FALSE(rig.backend->withButtons);
}

TEST(CursorLaneSampler, ALateTickAfterStopSendsNothing) {
    Rig rig;
    rig.start();
    // Stopping clears the clock's handler, so a copy is kept to play a tick that was already on
    // its way. The pointer is on the display and nothing has been sent yet, so a tick that still
    // counted would show up in `sent`.
    auto lateTick = rig.clock->handler;
    rig.sampler->stop();
    EXPECT_FALSE(rig.clock->running);
    lateTick();
    rig.queue->runUntilIdle();
    EXPECT_TRUE(rig.sent.empty());
    EXPECT_EQ(rig.sampler->lastMoveWasLocal(), std::nullopt);
}

// A start without a stop in between forgets the last position sent, so an unmoved pointer is
// written once more. The sequence goes on from 42 to 43 and does not begin again with the run.
TEST(CursorLaneSampler, ARestartSendsTheSamePositionAgain) {
    Rig rig;
    rig.start();
    rig.tick();
    rig.start();
    rig.tick();
    ASSERT_EQ(rig.sent.size(), 2u);
    EXPECT_EQ(rig.last().sequence, 43u);
}

TEST(CursorLaneSamplerSettings, SampleRate) {
    // Absent, empty or unreadable text gives 240, and so does a number too large to parse.
    // Readable numbers are held to the range 0 to 1000: "1200" becomes 1000 and "-5" becomes 0.
    const std::vector<std::pair<std::optional<std::string>, int>> cases = {
        {std::nullopt, 240}, {"", 240}, {"abc", 240}, {"12x", 240}, {"1200", 1000}, {"+60", 60},
        {"0", 0}, {"-5", 0}, {"99999999999999999999", 240}, {"1000", 1000},
    };
    for (const auto& [value, hz] : cases) EXPECT_EQ(cursorSampleRate(value), hz) << value.value_or("<absent>");
}

// A value in the environment wins over the stored setting in both directions, and its letter case
// does not matter. The stored value decides only when the environment is silent.
TEST(CursorLaneSamplerSettings, IdleSwitch) {
    struct Case {
        std::optional<std::string> environment;
        bool stored;
        bool on;
    };
    const std::vector<Case> cases = {
        {"YES", false, true}, {"True", false, true}, {"1", false, true},
        {"0", true, false},   {"no", true, false},   {std::nullopt, true, true},
        {std::nullopt, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cursorIdleEnabled(c.environment, c.stored), c.on) << c.environment.value_or("<absent>");
}

// The stored setting under either key, as a Bool or as text; the environment
// value, when present, decides alone.
TEST(CursorLaneSamplerSettings, IdleSwitchReadsTheStoredSetting) {
    struct Case {
        std::optional<std::string> environment;
        std::string key;
        DefaultsValue stored;
        bool on;
    };
    const std::string preference = "app.tarnwick.preferences.cursorIdle";
    // Stored text is read like the environment's: "Yes" and "1" switch it on, while "on" is not a
    // known word and reads as off.
    const std::vector<Case> cases = {
        {std::nullopt, preference, true, true},
        {std::nullopt, preference, false, false},
        {std::nullopt, "TK_CURSOR_IDLE", true, true},
        {std::nullopt, preference, std::string("Yes"), true},
        {std::nullopt, preference, std::string("on"), false},
        {std::nullopt, "TK_CURSOR_IDLE", std::string("1"), true},
        {std::string("0"), preference, true, false},
        {std::string("true"), preference, false, true},
    };
    for (const auto& c : cases) {
        // A new store for each row, so that a value under one key cannot decide a row about the
        // other.
        auto defaults = UserDefaults::ephemeral();
        defaults->set(c.key, c.stored);
        EXPECT_EQ(cursorIdleEnabled(c.environment, *defaults), c.on) << c.key << " env " << c.environment.value_or("<absent>");
        // The second function returns an optional, so a setting of off can be told from no setting
        // at all.
        EXPECT_EQ(cursorIdleSetting(c.environment, *defaults), std::optional<bool>(c.on)) << c.key;
    }
    EXPECT_FALSE(cursorIdleEnabled(std::nullopt, *UserDefaults::ephemeral()));
    // Nothing said anywhere: no setting (the cursor run then follows its events).
    EXPECT_EQ(cursorIdleSetting(std::nullopt, *UserDefaults::ephemeral()), std::nullopt);
}

// The move tap alone, without a sampler. One variable stands for both of the tap's clocks, and
// `moves` counts the calls that would wake a lane.
struct TapRig {
    std::shared_ptr<StandInTapBackend> backend = std::make_shared<StandInTapBackend>();
    int moves = 0;
    double now = 500;
    std::unique_ptr<CursorMoveTap> tap;
    explicit TapRig(bool idle) {
        tap = std::make_unique<CursorMoveTap>(
            backend, idle, [this] { ++moves; }, [this] { return now; }, [this] { return now; });
    }
};

TEST(CursorMoveTap, CallsOnMoveOnlyWhenIdleOrUsedAndTellsInjectedEventsApart) {
    // Neither idle nor used: the tap notes whether the last event was injected, but wakes nobody.
    TapRig quiet(false);
    ASSERT_TRUE(quiet.tap->start());
    quiet.backend->send({10, 10, true, true});
    EXPECT_EQ(quiet.moves, 0);
    EXPECT_FALSE(quiet.tap->lastNative());
    EXPECT_FALSE(quiet.tap->last());  // not used: no position kept
    quiet.backend->send({11, 10, false, true});
    EXPECT_TRUE(quiet.tap->lastNative());

    TapRig idle(true);
    ASSERT_TRUE(idle.tap->start());
    idle.backend->send({0, 0, false, false});  // a click without movement
    EXPECT_EQ(idle.moves, 1);
    EXPECT_FALSE(idle.tap->secondsSinceMotion());  // a click is no motion

    // Use by itself, without idle mode, is enough for calls on movement and for keeping the
    // position.
    TapRig used(false);
    ASSERT_TRUE(used.tap->start());
    used.tap->setUsed(true);
    used.backend->send({5, 6, false, true});
    EXPECT_EQ(used.moves, 1);
    ASSERT_TRUE(used.tap->last());
    EXPECT_EQ(used.tap->last()->x, 5);
    used.now += 0.25;
    // The clock went from 500 to 500.25 after the event, and the age is measured from the event.
    EXPECT_DOUBLE_EQ(*used.tap->secondsSinceMotion(), 0.25);
    used.tap->setUsed(false);
    // Ending the use also drops the kept position, so a stale one cannot be read later.
    EXPECT_FALSE(used.tap->last());
}

// A refused tap does not stop the lane. The sampler still sends from its own pointer query, but it
// cannot tell where a move came from and leaves that answer empty.
TEST(CursorMoveTap, ARefusedTapLeavesTheLaneWithoutOne) {
    Rig rig;
    rig.backend->refuse = true;
    rig.start();
    rig.tick();
    EXPECT_EQ(rig.sampler->lastMoveWasLocal(), std::nullopt);
    EXPECT_EQ(rig.sent.size(), 1u);  // positions from the pointer query
    TapRig idle(true);
    idle.tap->stop();  // stop while not installed does nothing
    EXPECT_FALSE(idle.tap->installed());
}

}  // namespace

// The app's tick clock on a queue that nobody pumps for a while (a stalled
// main queue): when the queue runs again it takes one tick, not a burst of
// every tick it missed, so the lane never sends faster than its pace.
TEST(CursorLaneSamplerClock, AStalledQueueTakesUpAgainWithOneTickNotABurst) {
    auto queue = std::make_shared<PumpedQueue>("stalled", false);
    auto clock = makeQueueSamplerClock(queue);
    int ticks = 0;
    clock->start(240, 0, [&ticks] { ++ticks; });
    // The second round shows that the clock goes on ticking after a stall, with one tick again for
    // the missed periods.
    for (int round = 0; round < 2; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));  // about 14 periods
        // The first pump that finds work (a loaded machine may be late to tick).
        size_t ran = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The loop ends with the first pump that ran something, so `ran` is the size of that one
        // batch and a burst would show as more than 1.
        while ((ran = queue->runUntilIdle()) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(ran, 1u) << "round " << round;
        EXPECT_EQ(ticks, round + 1) << "round " << round;
    }
    clock->stop();
    // Clears what the clock may have left on the queue while `ticks`, which the handler refers to,
    // still exists.
    queue->runUntilIdle();
}
