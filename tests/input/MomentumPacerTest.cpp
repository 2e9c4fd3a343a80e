// The momentum pacer on stand-ins: a scroll tap the test feeds, a refresh
// the test ticks, a host clock the test moves and a recorder of what is
// posted. What leaves at each tick, the fail-safes, the early release, the
// pacing switch, and what stopping writes and logs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "input/MomentumPacer.hpp"
#include "platform/Log.hpp"

using namespace tarnwick;

namespace {

class StandInScrollTap final : public MomentumScrollTap {
public:
    bool start(bool on, std::function<bool(const ScrollWheelEvent&)> handler) override {
        // A refused start keeps no handler, as when the system grants no tap.
        if (refuses) return false;
        enabled = on;
        onEvent = std::move(handler);
        return true;
    }
    void setEnabled(bool on) override { enabled = on; }
    // Only the event handler is dropped. onDisabled stays, so that a test can still turn the tap
    // off after the pacer has stopped.
    void stop() override { onEvent = nullptr; }
    void whenDisabled(std::function<void(bool)> handler) override { onDisabled = std::move(handler); }
    // The system turns the tap off.
    void disable(bool timedOut) {
        // Cleared before the handler runs, so that a true value afterwards can only come from the
        // pacer turning the tap on again.
        enabled = false;
        if (onDisabled) onDisabled(timedOut);
    }
    std::function<void(bool)> onDisabled;
    bool refuses = false;
    bool enabled = false;
    std::function<bool(const ScrollWheelEvent&)> onEvent;
};

class StandInLink final : public MomentumDisplayLink {
public:
    bool start(uint32_t, std::function<void(const DisplayLinkTime&)> handler) override {
        onTick = std::move(handler);
        return true;
    }
    void stop() override { onTick = nullptr; }
    std::function<void(const DisplayLinkTime&)> onTick;
};

constexpr uint64_t kMs = 1'000'000;
constexpr uint32_t kDisplay = 7;

// The ports capture this fixture's address, so a fixture must stay where it was built and outlive
// its pacer.
struct Fixture {
    std::shared_ptr<StandInScrollTap> tap = std::make_shared<StandInScrollTap>();
    std::shared_ptr<StandInLink> link = std::make_shared<StandInLink>();
    // Starts well above zero, at 1000 ms, and moves only when a test, tick() or a sleep moves it.
    uint64_t host = 1000 * kMs;
    MomentumPacerSettings settings;
    std::vector<ScrollWheelEvent> posted;
    std::vector<double> ring;  // dy of recorded events
    std::vector<uint64_t> sleeps;
    std::vector<std::string> trace;  // what reached the frame trace, one write each
    std::function<void()> refresh;
    std::filesystem::path timings = std::filesystem::temp_directory_path() /
                                    ("tw-pacer-" + std::to_string(::getpid()) + ".json");
    std::shared_ptr<MomentumPacer> pacer;

    Fixture() {
        MomentumPacerPorts ports;
        ports.tap = tap;
        ports.displayLink = link;
        ports.post = [this](const ScrollWheelEvent& e) { posted.push_back(e); };
        // Points with x below 1000 lie on the display; scroll() uses x = 10 unless told otherwise.
        ports.onDisplay = [](uint32_t id, const InputPoint& p) { return id == kDisplay && p.x < 1000; };
        ports.recordScroll = [this](bool, double, double dy) { ring.push_back(dy); };
        ports.settings = [this] { return settings; };
        ports.hostNow = [this] { return host; };
        ports.wallClock = [this] { return double(host) / 1e9; };
        // Sleeping does not wait: the target is noted and the clock jumps there, so code after the
        // sleep sees the later time.
        ports.sleepUntil = [this](uint64_t t) {
            sleeps.push_back(t);
            host = t;
        };
        // The block is kept for the test to run by hand, whatever the interval asked for; the
        // returned function cancels it.
        ports.repeat = [this](double, std::function<void()> block) {
            refresh = std::move(block);
            return [this] { refresh = nullptr; };
        };
        ports.timingsFile = [this] { return timings; };
        // The text is built at once, so the trace holds the values of the moment of release.
        ports.frameTrace = [this](const std::function<std::string()>& make) { trace.push_back(make()); };
        pacer = std::make_shared<MomentumPacer>(std::move(ports));
    }
    // The pacer goes first, while the members its ports reach into are still alive. The file is
    // removed last, because that stop may write it.
    ~Fixture() {
        pacer.reset();  // its stop writes the timings of a running pacer
        std::filesystem::remove(timings);
    }

    // Feeds one event through the tap; true: it went through untouched.
    bool scroll(double dy, int momentumPhase = 2, double x = 10) {
        ScrollWheelEvent e;
        e.pointDeltaY = dy;
        e.fixedDeltaY = dy;
        e.momentumPhase = momentumPhase;
        e.location = {x, 10};
        e.timestamp = host;
        return tap->onEvent(e);
    }
    // The clock moves before the tick fires, so the tick carries the new time. The 1 and 60 make a
    // refresh last 1/60 s.
    void tick(uint64_t after = 16 * kMs) {
        host += after;
        link->onTick(DisplayLinkTime{host, 1, 60});
    }
    std::vector<double> postedDeltas() const {
        std::vector<double> out;
        for (const auto& e : posted) out.push_back(e.pointDeltaY);
        return out;
    }
};

}  // namespace

TEST(MomentumPacerTest, FiveMovingEventsLeaveOverFourTicks) {
    Fixture f;
    ASSERT_TRUE(f.pacer->start(kDisplay));
    for (double dy : {1, 2, 3, 4, 5}) EXPECT_FALSE(f.scroll(dy)) << "held";
    EXPECT_TRUE(f.posted.empty());
    std::vector<size_t> perTick;
    for (int i = 0; i < 5; ++i) {
        const size_t before = f.posted.size();
        f.tick();
        perTick.push_back(f.posted.size() - before);
    }
    // Five moving events waiting let two go at the first tick. The three, two and one left after
    // that let one go each time, and the fifth tick finds nothing.
    EXPECT_EQ(perTick, (std::vector<size_t>{2, 1, 1, 1, 0}));
    EXPECT_EQ(f.postedDeltas(), (std::vector<double>{1, 2, 3, 4, 5}));
    for (const auto& e : f.posted) EXPECT_EQ(e.userData, pacerEventTag);
    EXPECT_EQ(f.ring, (std::vector<double>{1, 2, 3, 4, 5}));
    EXPECT_EQ(f.pacer->counters(), (MomentumPacer::Counters{5, 5, 0, 0, 0, 0}));
}

// Each released event leaves one frame-trace line: held since (ms), now (ms)
// and its mark. The clock starts at 1000 ms.
TEST(MomentumPacerTest, ReleasedEventsAreTracedWithTheirMark) {
    auto ms = [](uint64_t host) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", double(host) / 1e6);
        return std::string(text);
    };
    struct Case {
        const char* name;
        std::function<std::vector<std::string>(Fixture&)> run;  // gives the lines expected
    };
    // The third field is the mark: the phase for a release at a tick, -1 for a fail-safe flush, -2
    // for a flush ahead of another scroll event and -3 for an early release.
    const Case cases[] = {
        {"at a tick, half a refresh after it",
         [&ms](Fixture& f) -> std::vector<std::string> {
             f.settings.phase = 0.5;
             // The pacer is already running when a case starts, so a changed setting has to be
             // read again to count.
             f.pacer->refreshSettings();
             f.scroll(1);
             f.tick();
             // The host time is read after the tick, when the sleep has already moved the clock
             // half a refresh past 1016 ms.
             return {"M,1000.000," + ms(f.host) + ",0.500\n"};
         }},
        {"a fail-safe flush",
         [](Fixture& f) -> std::vector<std::string> {
             f.scroll(1);
             f.host += 101 * kMs;
             // This event sets off the flush and leaves with it, so its held and release times are
             // the same.
             f.scroll(2);
             return {"M,1000.000,1101.000,-1.000\nM,1101.000,1101.000,-1.000\n"};
         }},
        {"a flush before another scroll event",
         [](Fixture& f) -> std::vector<std::string> {
             f.scroll(1);
             f.host += 5 * kMs;
             // Only the held event is traced; the finger scroll that follows it as a copy leaves
             // no line.
             f.scroll(6, 0);
             return {"M,1000.000,1005.000,-2.000\n"};
         }},
        {"an early release",
         [](Fixture& f) -> std::vector<std::string> {
             f.settings.earlyMs = 4;
             f.pacer->refreshSettings();
             f.tick();
             f.host += 2 * kMs;
             // Arrives 2 ms after the tick at 1016 ms, inside the 4 ms window, and so leaves at
             // once at 1018.
             f.scroll(1);
             return {"M,1018.000,1018.000,-3.000\n"};
         }},
        {"nothing released, nothing traced",
         [](Fixture& f) -> std::vector<std::string> {
             f.scroll(1);
             return {};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        ASSERT_TRUE(f.pacer->start(kDisplay));
        const auto expected = c.run(f);
        EXPECT_EQ(f.trace, expected);
    }
}

TEST(MomentumPacerTest, ReleaseCountTable) {
    struct Case {
        std::vector<bool> moves;
        size_t count;
    };
    // Events without movement do not use up a release; they leave with the moving ones around
    // them. In the last case four events move, so the still one in front and the first two moving
    // ones go, which makes 3. Without any movement the whole queue goes.
    const Case cases[] = {
        {{}, 0},
        {{false, false}, 2},
        {{true}, 1},
        {{false, true, false, true}, 3},        // everything before the second moving one
        {{true, true, true}, 1},
        {{true, true, true, true}, 2},          // four moving: up to the third
        {{false, true, true, true, true}, 3},
    };
    for (const auto& c : cases) EXPECT_EQ(MomentumPacer::releaseCount(c.moves), c.count) << c.moves.size();
}

TEST(MomentumPacerTest, TheQueueShortensAsTheScrollSpeedsUp) {
    struct Case {
        double dy;         // points per 10 ms once the velocity is learnt
        size_t mostHeld;   // events that may wait before a flush
    };
    // 15 points per 10 ms are 1500 a second and leave no room to wait; 100 a second lets five
    // events wait.
    const Case cases[] = {{15, 0}, {8, 1}, {3, 3}, {1, 5}};
    for (const auto& c : cases) {
        Fixture f;
        f.settings.borrow = true;  // the velocity is learnt from the events let go
        ASSERT_TRUE(f.pacer->start(kDisplay));
        // Two events let go at ticks 10 ms apart give the velocity its first measured step.
        f.scroll(c.dy);
        f.tick(10 * kMs);
        f.scroll(c.dy);
        f.tick(10 * kMs);
        f.posted.clear();
        size_t mostHeld = 0;
        // The clock stands still in this loop, so a flush here comes from the length of the queue
        // and not from missing ticks. The loop ends at the first flush, which empties the queue:
        // at 1 point five events wait and the sixth sets it off.
        for (int i = 0; i < 8 && f.pacer->counters().failSafeFlushes == 0; ++i) {
            f.scroll(c.dy);
            mostHeld = std::max(mostHeld, f.pacer->queued());
        }
        EXPECT_EQ(mostHeld, c.mostHeld) << c.dy;
        EXPECT_EQ(f.pacer->counters().failSafeFlushes, 1) << c.dy;
        EXPECT_EQ(f.pacer->queued(), 0u);
    }
}

TEST(MomentumPacerTest, NoTickForATenthOfASecondFlushesEverything) {
    Fixture f;
    ASSERT_TRUE(f.pacer->start(kDisplay));
    f.scroll(1);
    f.scroll(2);
    EXPECT_EQ(f.pacer->queued(), 2u);
    // Just past the limit of 100 ms without a tick. The next event notices it and goes out behind
    // the two held ones.
    f.host += 101 * kMs;
    EXPECT_FALSE(f.scroll(3));
    EXPECT_EQ(f.postedDeltas(), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(f.pacer->counters().failSafeFlushes, 1);
}

TEST(MomentumPacerTest, OtherScrollEventsGoAfterTheHeldOnes) {
    Fixture f;
    ASSERT_TRUE(f.pacer->start(kDisplay));
    EXPECT_TRUE(f.scroll(9, 0)) << "a finger scroll with nothing held passes";
    EXPECT_TRUE(f.scroll(9, 2, 2000)) << "momentum off the display passes";
    ScrollWheelEvent own;
    own.momentumPhase = 2;
    own.pointDeltaY = 4;
    // The tag marks what the pacer posted. Without this exemption its events would be held again
    // when they come back through the tap.
    own.userData = pacerEventTag;
    EXPECT_TRUE(f.tap->onEvent(own)) << "the pacer's own events pass";
    EXPECT_TRUE(f.posted.empty());
    f.scroll(1);
    f.scroll(2);
    // The original is swallowed and a tagged copy posted behind 1 and 2, which keeps the order.
    EXPECT_FALSE(f.scroll(6, 0)) << "the finger scroll follows the held events as a copy";
    EXPECT_EQ(f.postedDeltas(), (std::vector<double>{1, 2, 6}));
    EXPECT_EQ(f.posted.back().userData, pacerEventTag);
    EXPECT_EQ(f.pacer->queued(), 0u);
}

TEST(MomentumPacerTest, MomentumEndWithoutDeltaLeavesAtTheNextTick) {
    Fixture f;
    ASSERT_TRUE(f.pacer->start(kDisplay));
    // The end of momentum carries no movement but still has to reach the receiver, so it is held
    // and released like the others.
    f.scroll(0, 3);
    EXPECT_EQ(f.pacer->queued(), 1u);
    f.tick();
    EXPECT_EQ(f.posted.size(), 1u);
    EXPECT_EQ(f.posted[0].momentumPhase, 3);
}

TEST(MomentumPacerTest, EarlyReleaseRightAfterATick) {
    Fixture f;
    f.settings.earlyMs = 8;
    ASSERT_TRUE(f.pacer->start(kDisplay));
    f.tick();
    f.host += 5 * kMs;
    EXPECT_FALSE(f.scroll(3));
    EXPECT_EQ(f.postedDeltas(), std::vector<double>{3});
    // 6 ms after the tick is still inside the 8 ms window, so only the earlier release makes this
    // event wait.
    f.host += 1 * kMs;
    f.scroll(4);  // a moving event already left since this tick
    EXPECT_EQ(f.pacer->queued(), 1u);
    EXPECT_EQ(f.pacer->counters().early, 1);
}

TEST(MomentumPacerTest, TheReleasePhaseWaitsIntoTheRefresh) {
    Fixture f;
    f.settings.phase = 0.5;
    ASSERT_TRUE(f.pacer->start(kDisplay));
    f.scroll(1);
    // Worked out before the tick, because the sleep inside it moves the clock further.
    const uint64_t tickAt = f.host + 16 * kMs;
    f.tick();
    ASSERT_EQ(f.sleeps.size(), 1u);
    // Half of 1/60 s, about 8'333'333 ns after the tick; the 2 ns allow for rounding.
    EXPECT_NEAR(double(f.sleeps[0] - tickAt), 0.5 * 1e9 / 60, 2.0);
    EXPECT_EQ(f.posted.size(), 1u);
}

TEST(MomentumPacerTest, SwitchingPacingOffLetsTheHeldEventsGo) {
    Fixture f;
    ASSERT_TRUE(f.pacer->start(kDisplay));
    EXPECT_TRUE(f.tap->enabled);
    f.scroll(1);
    f.scroll(2);
    f.settings.pacing = false;
    // Set by start() through the repeat port; running it makes the pacer read its settings again.
    ASSERT_TRUE(f.refresh);
    f.refresh();
    EXPECT_FALSE(f.tap->enabled);
    EXPECT_EQ(f.postedDeltas(), (std::vector<double>{1, 2}));
    EXPECT_TRUE(f.scroll(3)) << "pacing off: nothing is held";
}

TEST(MomentumPacerTest, StoppingWritesTheTimingsAndASummary) {
    std::vector<std::string> lines;
    std::mutex linesLock;
    // The observer refers to locals of this test, so it is taken off before they go. The lock
    // guards the list should lines come from another thread.
    Log::setObserver([&](const std::string&, LogLevel, const std::string& text) {
        std::lock_guard guard(linesLock);
        lines.push_back(text);
    });
    {
        // The inner block ends the fixture while the observer still listens, so a second summary
        // from its destructor would be counted too.
        Fixture f;
        f.pacer->stop();
        EXPECT_FALSE(std::filesystem::exists(f.timings)) << "never started: nothing written";
        ASSERT_TRUE(f.pacer->start(kDisplay));
        f.scroll(1);
        f.scroll(2);
        f.tick(16 * kMs);
        f.tick(17 * kMs);
        f.pacer->stop();
        std::ifstream in(f.timings);
        std::stringstream text;
        text << in.rdbuf();
        // The first tick only sets the start, so two ticks 17 ms apart leave one interval, in
        // seconds.
        EXPECT_EQ(text.str(), R"({"intervals":[0.017]})");
        // A second stop in a row must add no further summary; the count at the end checks it.
        f.pacer->stop();
    }
    Log::setObserver(nullptr);
    int stopped = 0;
    for (const auto& line : lines) {
        if (line.find("momentum scroll pacing stopped") == std::string::npos) continue;
        ++stopped;
        EXPECT_EQ(line,
                  "Tarnwick: momentum scroll pacing stopped: held 2, released 2, fail-safe flushes 0, early 0, "
                  "borrowed 0, absorbed 0");
    }
    EXPECT_EQ(stopped, 1);
}

TEST(MomentumPacerTest, StartRefusals) {
    struct Case {
        const char* pace;
        bool refusesTap;
        uint32_t display;
        bool started;
    };
    // Only the exact text 0 turns pacing off: 00 still starts. With the variable unset, a tap that
    // refuses or a display of 0 prevents the start.
    const Case cases[] = {
        {"0", false, kDisplay, false},
        {"00", false, kDisplay, true},
        {"1", false, kDisplay, true},
        {nullptr, true, kDisplay, false},
        {nullptr, false, 0, false},
    };
    for (const auto& c : cases) {
        if (c.pace)
            ::setenv("TK_MOMENTUM_PACE", c.pace, 1);
        else
            ::unsetenv("TK_MOMENTUM_PACE");
        // Built after the variable is set, so that the pacer can find it whenever it reads it.
        Fixture f;
        f.tap->refuses = c.refusesTap;
        EXPECT_EQ(f.pacer->start(c.display), c.started) << (c.pace ? c.pace : "(unset)");
        EXPECT_EQ(f.pacer->running(), c.started);
    }
    ::unsetenv("TK_MOMENTUM_PACE");
}

TEST(MomentumPacerTest, SettingsAreMadeSafe) {
    EXPECT_EQ(MomentumPacerSettings::releasePhase(std::string("2"), 0.3), 0.9);
    EXPECT_EQ(MomentumPacerSettings::releasePhase(std::string(" 0.5"), 0.3), 0.3) << "a leading blank does not parse";
    // Without a text the fallback is used, and it is limited as well: -1 becomes 0.
    EXPECT_EQ(MomentumPacerSettings::releasePhase(std::nullopt, -1), 0);
    // This text does parse, so the fallback of 0.3 is not used; a value that is not a number
    // becomes 0.
    EXPECT_EQ(MomentumPacerSettings::releasePhase(std::string("nan"), 0.3), 0);
    EXPECT_EQ(MomentumPacerSettings::clampedEarlyMs(20), 8);
    // A small positive offset is raised to the least one, 0.5, while a negative one gives 0.
    EXPECT_EQ(MomentumPacerSettings::clampedGridOffsetMs(0.1), 0.5);
    EXPECT_EQ(MomentumPacerSettings::clampedGridOffsetMs(-3), 0);
}

// The system turns the tap off: on again at once while pacing runs; a
// time-out is logged once until the next event comes through the tap.
TEST(MomentumPacerTest, ATapTheSystemTurnedOffIsTurnedOnAgain) {
    std::vector<std::string> lines;
    std::mutex linesLock;
    // Other log lines are left out, so the count stands for time-outs logged by the pacer alone.
    Log::setObserver([&](const std::string&, LogLevel, const std::string& text) {
        std::lock_guard guard(linesLock);
        if (text.find("event tap re-enabled") != std::string::npos) lines.push_back(text);
    });
    auto reenabledLines = [&] {
        std::lock_guard guard(linesLock);
        return lines.size();
    };
    {
        Fixture f;
        ASSERT_TRUE(f.pacer->start(kDisplay));
        f.tap->disable(true);
        EXPECT_TRUE(f.tap->enabled);
        EXPECT_EQ(reenabledLines(), 1u);
        f.tap->disable(true);
        EXPECT_TRUE(f.tap->enabled);
        EXPECT_EQ(reenabledLines(), 1u) << "once until the next event";
        f.tap->disable(false);
        EXPECT_TRUE(f.tap->enabled) << "turned off by user input: on again, unlogged";
        // Any event through the tap allows the next time-out to be logged again.
        f.scroll(1);
        f.tap->disable(true);
        EXPECT_EQ(reenabledLines(), 2u) << "an event came between";

        f.settings.pacing = false;
        f.refresh();
        f.tap->disable(true);
        EXPECT_FALSE(f.tap->enabled) << "pacing off: the tap stays off";
        f.pacer->stop();
        f.tap->disable(true);
        EXPECT_FALSE(f.tap->enabled) << "stopped: the tap stays off";
    }
    Log::setObserver(nullptr);
    // Stops the test here if nothing was logged, since front() on an empty vector is undefined.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "[input] event tap re-enabled after a timeout");
}
