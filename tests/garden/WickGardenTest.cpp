// The growth model: crediting streamed time as sun and moon light, the gaps it
// refuses, loading and storing its totals, and the garden fields of the hello
// and heartbeat.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "garden/TarnwickTree.hpp"
#include "platform/Environment.hpp"
#include "platform/HomePaths.hpp"
#include "protocol/SessionMessages.hpp"
#include "tests/garden/GardenTestSupport.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

using testing::at;
using testing::GardenWorld;

// Drives a garden with a wall clock and an uptime clock that move only when a test moves them, so
// a session of an hour takes no real time. A test reports start, tick and end for a session ID,
// then reads the totals from the garden and, where storage matters, from the settings store behind
// it. Light piles up on the garden's clock and reaches the totals after a full minute or at a
// forced point such as a session's end. Tests about loading fill the store first and build the
// garden afterwards, because the stored values are read when it is made.
class WickGardenTest : public ::testing::Test {
protected:
    GardenWorld world;
    // Members are built in the order they are declared, so `world` must stay above this line,
    // whose initializer calls it.
    std::shared_ptr<WickGarden> garden = world.makeGarden();

    // Both clocks go with each report, because the garden compares their steps to tell streamed
    // time from a sleep or a changed clock.
    void start(const std::string& id = "A") { garden->sessionStarted(id, world.wall, world.uptime.now()); }
    void end(const std::string& id = "A") { garden->sessionEnded(id, world.wall, world.uptime.now()); }
    // One-second ticks for `seconds` seconds.
    void stream(int seconds, const std::string& id = "A") {
        // Time moves before the tick, so `stream(59)` right after a start ends with a tick that
        // reports exactly 59 s.
        for (int i = 0; i < seconds; ++i) {
            world.pass(1);
            garden->sessionTicked(id, world.wall, world.uptime.now());
        }
    }
    WickProgress progress() const { return garden->progress.get(); }
};

// Ticks below a minute leave the totals alone: 59 s show 0, the 60th second credits 60, and the 30
// s after it wait until the end credits them, which makes 90. The second session never reaches a
// minute, so its 59 s arrive at its end and give 149.
TEST_F(WickGardenTest, CreditsOnceAMinuteAndTheRestAtTheEnd) {
    start();
    stream(59);
    EXPECT_EQ(progress(), (WickProgress{0, 0})) << "nothing before a full minute";
    stream(1);
    EXPECT_EQ(progress(), (WickProgress{60, 0}));
    stream(30);
    end();
    EXPECT_EQ(progress(), (WickProgress{90, 0}));
    EXPECT_EQ(garden->growth(), (WickProgress{90, 0}));
    EXPECT_FALSE(garden->clock());
    // The same 90 s are kept twice, as the progress total and as the total that growth is worked
    // out from, and the version number is written with them.
    EXPECT_DOUBLE_EQ(world.defaults->doubleForKey(WickKeys::sunlight), 90);
    EXPECT_EQ(world.defaults->storedInteger(WickKeys::progressVersion), 2);
    EXPECT_DOUBLE_EQ(world.defaults->doubleForKey(WickKeys::growthSunlight), 90);

    start();
    stream(59);
    end();
    EXPECT_EQ(progress(), (WickProgress{149, 0})) << "a 59 s session is credited at its end";
}

// One credited minute is divided where it crosses the hour. From 19:59:30, 30 s fall before 20:00
// as sun and 30 s after it as moon; from 05:59:50, 10 s are moon and 50 s sun. `WickProgress`
// lists sunlight first.
TEST_F(WickGardenTest, SplitsCreditsAtSixAndTwenty) {
    struct Case {
        double from;
        WickProgress added;
    };
    for (const Case& c : {Case{at(19, 59, 30), {30, 30}}, Case{at(5, 59, 50), {50, 10}}, Case{at(23, 0), {0, 60}}}) {
        // Each case gets its own world and garden, so the totals start at zero and equal what this
        // one minute added.
        GardenWorld w;
        auto g = w.makeGarden();
        w.wall = c.from;
        g->sessionStarted("A", w.wall, w.uptime.now());
        w.pass(60);
        g->sessionTicked("A", w.wall, w.uptime.now());
        EXPECT_EQ(g->progress.get(), c.added) << c.from;
    }
}

// A step counts only if it is short and both clocks agree on it. 3600 s on both is too long, 3600
// s against 61 s disagrees, and 76 s on both is refused on length alone, while the 60 s step at
// the end of each case is credited.
TEST_F(WickGardenTest, DropsGapsAndClockJumps) {
    struct Case {
        const char* what;
        double wallStep;
        double uptimeStep;
    };
    for (const Case& c : {Case{"a sleep: wall and uptime run on", 3600, 3600},
                          Case{"a suspend: only the wall clock runs", 3600, 61},
                          Case{"wall clock set back a day", -86400, 61},
                          Case{"wall clock set forward a day", 86400, 61},
                          Case{"a stalled timer", 76, 76}}) {
        SCOPED_TRACE(c.what);
        GardenWorld w;
        auto g = w.makeGarden();
        g->sessionStarted("A", w.wall, w.uptime.now());
        w.wall += c.wallStep;
        w.uptime.advance(c.uptimeStep);
        g->sessionTicked("A", w.wall, w.uptime.now());
        g->sessionEnded("A", w.wall, w.uptime.now());  // forced: a negative gap is dropped too
        EXPECT_EQ(g->progress.get(), (WickProgress{0, 0}));
        // Crediting resumes from the new time.
        g->sessionStarted("A", w.wall, w.uptime.now());
        w.pass(60);
        g->sessionTicked("A", w.wall, w.uptime.now());
        // The two lights are added together so the check holds whatever hour the jump landed on.
        EXPECT_DOUBLE_EQ(g->progress.get().sunlight + g->progress.get().moonlight, 60);
    }
}

// An hour's gap between two ticks is thrown away whole, not cut down to a minute. The session
// stays active and its clock moves to the present, so the next 60 s are credited as usual and the
// lost hour does not come back with them.
TEST_F(WickGardenTest, SleepInsideASessionDropsOnlyTheGap) {
    start();
    world.pass(3600);
    garden->sessionTicked("A", world.wall, world.uptime.now());
    EXPECT_EQ(progress(), (WickProgress{0, 0}));
    ASSERT_TRUE(garden->clock());
    EXPECT_DOUBLE_EQ(garden->clock()->lastDate, world.wall) << "the clock moves to now";
    stream(60);
    EXPECT_EQ(progress(), (WickProgress{60, 0}));
}

// A starts at 0 s and B at 0.5 s, and both tick for ten minutes. B's start leaves the running
// clock alone, so the end of A brings the total to 600.5 s, counted from A's start. Two separate
// clocks would have given about 1200 s.
TEST_F(WickGardenTest, ConcurrentSessionsShareOneClock) {
    start("A");
    world.pass(0.5);
    start("B");
    for (int i = 0; i < 600; ++i) {
        world.pass(1);
        garden->sessionTicked("A", world.wall, world.uptime.now());
        garden->sessionTicked("B", world.wall, world.uptime.now());
    }
    end("A");
    EXPECT_DOUBLE_EQ(progress().sunlight, 600.5) << "ten minutes credited once, not twice";
    EXPECT_TRUE(garden->clock()) << "B keeps the clock running";
    EXPECT_TRUE(garden->isCrediting("B"));
    // The times passed here lie 120 s ahead while the world stays put. Had this tick moved the
    // shared clock, B's next minute would be measured from the wrong point and the final 660.5
    // would not come out.
    garden->sessionTicked("A", world.wall + 120, world.uptime.now() + 120);
    EXPECT_DOUBLE_EQ(progress().sunlight, 600.5) << "an ended session's tick credits nothing";
    stream(60, "B");
    end("B");
    EXPECT_DOUBLE_EQ(progress().sunlight, 660.5);
    EXPECT_FALSE(garden->clock());
}

// A second start for the same ID credits the 20 s still waiting and begins a new minute. If the
// old clock had run on, the 59 s that follow would have made 79 s and caused a credit before the
// last check.
TEST_F(WickGardenTest, RestartingAnActiveSessionCreditsItsTimeSoFar) {
    start();
    stream(20);
    start();
    EXPECT_EQ(progress(), (WickProgress{20, 0}));
    stream(59);
    EXPECT_EQ(progress(), (WickProgress{20, 0})) << "its clock started again";
}

TEST_F(WickGardenTest, NightLightDecidesNearNowAndTheHourRuleElsewhere) {
    world.wall = at(18, 30);
    world.nightLight = NightShiftStatus::night;
    // This first call also fixes the moment the status was first seen, 18:30, and the checks of
    // earlier times below are measured from it.
    EXPECT_TRUE(garden->isNight(world.wall, world.wall)) << "first seen at 18:30";
    world.pass(240);
    start();
    stream(60);  // 18:34 to 18:35
    // By the hour rule 18:34 is still day, so a minute of pure moonlight shows that the reported
    // status decided.
    EXPECT_EQ(progress(), (WickProgress{0, 60}));
    EXPECT_FALSE(garden->isNight(at(18, 27), world.wall)) << "more than 120 s before it was first seen";
    EXPECT_TRUE(garden->isNight(at(18, 29), world.wall));
    EXPECT_FALSE(garden->isNight(world.wall + 600, world.wall)) << "ten minutes ahead: the hour rule";
    world.nightLight = NightShiftStatus::unavailable;
    // The status is cached for 30 s of uptime; without this step the old `night` would still be
    // returned.
    world.uptime.advance(30);
    EXPECT_FALSE(garden->isNight(world.wall, world.wall)) << "unavailable: the hour rule again";
}

// The two arguments have different jobs: uptime decides whether the cached status may be used
// again, and the wall time becomes the date of a status seen for the first time. At 29.5 s the old
// value is returned, at 30 s the source is asked again.
TEST(NightShiftCache, ReadsAtMostEvery30SecondsOfUptime) {
    GardenWorld w;
    auto& cache = *w.night;
    w.nightLight = NightShiftStatus::day;
    auto first = cache.status(100, w.uptime.now());
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->night);
    EXPECT_DOUBLE_EQ(first->since, 100);
    w.nightLight = NightShiftStatus::night;
    w.uptime.advance(29.5);
    EXPECT_FALSE(cache.status(130, w.uptime.now())->night) << "cached";
    EXPECT_EQ(w.nightLightReads, 1);
    w.uptime.advance(0.5);
    auto changed = cache.status(131, w.uptime.now());
    EXPECT_TRUE(changed->night);
    EXPECT_DOUBLE_EQ(changed->since, 131);
    w.uptime.advance(30);
    EXPECT_DOUBLE_EQ(cache.status(170, w.uptime.now())->since, 131) << "unchanged status keeps its date";
    EXPECT_TRUE(cache.status(171, w.uptime.now() - 5)) << "uptime going back reads afresh";
    // The four reads are the first call, the one at 30 s, the one at 60 s and the one where uptime
    // went back.
    EXPECT_EQ(w.nightLightReads, 4);

    w.nightLight = NightShiftStatus::unavailable;
    w.uptime.advance(30);
    EXPECT_FALSE(cache.status(200, w.uptime.now()));
    w.uptime.advance(30);
    EXPECT_FALSE(cache.status(230, w.uptime.now()));
    w.nightLight = NightShiftStatus::night;
    w.uptime.advance(30);
    // The status was `night` before the source became unavailable too, but that break ends the old
    // run, so the date is 260 and not the earlier 131.
    EXPECT_DOUBLE_EQ(cache.status(260, w.uptime.now())->since, 260);
}

// A true first value means night even when the rest is absent, unless the second value is true as
// well. A false first value means day only when usable hours come with it: absent hours, or two
// zeros, give `unavailable`.
TEST(GnomeNightLight, PropertiesToStatus) {
    struct Case {
        GnomeNightLightProperties properties;
        NightShiftStatus status;
    };
    for (const Case& c : std::initializer_list<Case>{
             {{}, NightShiftStatus::unavailable},
             {{true, false, 6.5, 20.0}, NightShiftStatus::night},
             {{false, false, 6.5, 20.0}, NightShiftStatus::day},
             {{false, false, 0.0, 0.0}, NightShiftStatus::unavailable},
             {{false, std::nullopt, std::nullopt, std::nullopt}, NightShiftStatus::unavailable},
             {{true, true, 6.5, 20.0}, NightShiftStatus::unavailable},
             {{true, std::nullopt, std::nullopt, std::nullopt}, NightShiftStatus::night}}) {
        EXPECT_EQ(nightShiftStatus(c.properties), c.status);
    }
    // Both factories return a function, hence the second pair of parentheses. A bus that cannot be
    // reached gives a status, not an error.
    EXPECT_EQ(gnomeNightLight("unix:path=/nonexistent/bus")(), NightShiftStatus::unavailable);
    EXPECT_EQ(unavailableNightShift()(), NightShiftStatus::unavailable);
}

TEST_F(WickGardenTest, LoadRules) {
    {
        GardenWorld w;
        // Totals stored under version 1 keep their sunlight but lose their moonlight. After the
        // next credit the store carries version 2.
        w.defaults->set(WickKeys::progressVersion, 1);
        w.defaults->set(WickKeys::moonlight, 500.0);
        w.defaults->set(WickKeys::sunlight, -3.0);
        auto g = w.makeGarden();
        EXPECT_EQ(g->progress.get(), (WickProgress{0, 0})) << "version 1 moonlight is ignored, negatives read as 0";
        g->sessionStarted("A", w.wall, w.uptime.now());
        w.pass(10);
        g->sessionEnded("A", w.wall, w.uptime.now());
        EXPECT_EQ(w.defaults->storedInteger(WickKeys::progressVersion), 2);
    }
    {
        GardenWorld w;
        // Only the progress total is stored, so growth starts from it: 36000 s are 10 hours, which
        // give 1 + 7/27, about 1.259. The same value is written as last seen, which leaves nothing
        // to replay.
        w.defaults->set(WickKeys::sunlight, 36000.0);
        auto g = w.makeGarden();
        EXPECT_EQ(g->growth(), (WickProgress{36000, 0}));
        EXPECT_NEAR(g->treeGrowth(), 1 + 7.0 / 27, 1e-12);
        EXPECT_NEAR(w.defaults->doubleForKey(WickKeys::treeGrowth), 1 + 7.0 / 27, 1e-12);
        EXPECT_NEAR(w.defaults->doubleForKey(WickKeys::lastSeenGrowth), 1 + 7.0 / 27, 1e-12);
        EXPECT_FALSE(g->growthSinceLastSeen(std::nullopt)) << "the first opening replays nothing";
    }
    {
        GardenWorld w;
        // A stored growth above the scale is kept as it is and limited to 7 only in the reading
        // that is sent.
        w.defaults->set(WickKeys::treeGrowth, 9.0);
        w.defaults->set(WickKeys::growthSunlight, 9000.0 * 3600);
        auto g = w.makeGarden();
        EXPECT_DOUBLE_EQ(g->treeGrowth(), 9);
        g->sessionStarted("A", w.wall, w.uptime.now());
        w.pass(60);
        g->sessionEnded("A", w.wall, w.uptime.now());
        EXPECT_DOUBLE_EQ(g->treeGrowth(), 9) << "crediting cannot raise it past the capped scale";
        EXPECT_DOUBLE_EQ(g->reading(w.wall, std::nullopt).treeGrowth, 7) << "the wire value is capped";
    }
}

TEST(WickGardenLoad, AppStoreUnderATestHostIsNotWrittenAtLoad) {
    ASSERT_TRUE(isRunningUnderTestHost());
    GardenWorld w;
    w.defaults->set(WickKeys::sunlight, 36000.0);
    // The `true` marks the store as the app's own. Under a test host such a garden still loads its
    // totals but writes neither growth key, unlike the garden in the load rules, which stores both
    // at once.
    WickGarden g(w.defaults, GardenCalendar::inTimeZone("UTC"), true, w.night);
    EXPECT_FALSE(w.defaults->contains(WickKeys::treeGrowth));
    EXPECT_FALSE(w.defaults->contains(WickKeys::lastSeenGrowth));
    EXPECT_FALSE(g.growthSinceLastSeen(std::nullopt));
}

TEST(WickGardenLoad, AppGardenLeavesTheAppStoreAloneUnderATestHost) {
    auto garden = WickGarden::makeAppGarden();
    EXPECT_EQ(garden->progress.get(), (WickProgress{0, 0}));
    EXPECT_FALSE(UserDefaults::standard()->contains(WickKeys::treeGrowth));
    EXPECT_FALSE(UserDefaults::standard()->contains(WickKeys::lastSeenGrowth));
}

// A difference of 0.0005 is too small to replay and leaves the last seen value at 2.0. From 2.0 to
// 2.5 the pair is returned once, and returning it marks the growth as seen. The call with a stage
// override comes first to show that it does not use the pair up.
TEST_F(WickGardenTest, GrowthSinceLastSeen) {
    world.defaults->set(WickKeys::lastSeenGrowth, 2.0);
    world.defaults->set(WickKeys::treeGrowth, 2.0005);
    auto g = world.makeGarden();
    EXPECT_FALSE(g->growthSinceLastSeen(std::nullopt));
    world.defaults->set(WickKeys::treeGrowth, 2.5);
    // The garden keeps the growth it loaded, so a changed store needs a new garden.
    g = world.makeGarden();
    EXPECT_FALSE(g->growthSinceLastSeen(int64_t{2})) << "a stage override replays nothing";
    EXPECT_EQ(g->growthSinceLastSeen(std::nullopt), std::make_pair(2.0, 2.5));
    EXPECT_FALSE(g->growthSinceLastSeen(std::nullopt));
}

TEST(WickGardenRestart, TotalsSurviveARestartOfTheSettingsStore) {
    testing::TempDir home;
    const auto oldHome = Environment::get("HOME");
    Environment::set("HOME", home.path().string());
    const auto file = HomePaths::preferences() / "app.tarnwick.Tarnwick.json";
    GardenWorld w;
    w.defaults = UserDefaults::atPath(file);
    GardenWeatherLog log;
    log.dryDaysSeen = {"2026-03-01", "2026-03-02"};
    // The fraction .25 is exact in binary, so the comparison after the reload can ask for
    // equality.
    log.lastCheck = 794361600.25;
    w.defaults->set(WickKeys::weatherLog, DefaultsValue(log.toJson()));
    {
        auto g = w.makeGarden();
        w.wall = at(19, 59, 30);
        g->sessionStarted("A", w.wall, w.uptime.now());
        w.pass(60);
        g->sessionTicked("A", w.wall, w.uptime.now());
        w.pass(30);
        g->sessionEnded("A", w.wall, w.uptime.now());
        // 30 s before 20:00 are sun; the 30 s after it and the 30 s credited at the end are moon.
        ASSERT_EQ(g->progress.get(), (WickProgress{30, 60}));
    }
    // The inner block has already destroyed the first garden, so the new one can take its totals
    // only from the store at this path.
    w.defaults = UserDefaults::atPath(file);
    auto reloaded = w.makeGarden();
    EXPECT_EQ(reloaded->progress.get(), (WickProgress{30, 60}));
    EXPECT_EQ(reloaded->growth(), (WickProgress{30, 60}));
    EXPECT_EQ(reloaded->weatherLog.get(), log);
    if (oldHome) Environment::set("HOME", *oldHome);
}

// The session builds its hello and heartbeat from the closures the app fills
// from the garden.
TEST_F(WickGardenTest, HelloAndHeartbeatCarryTheModelsFields) {
    // 100 hours of sun and 50 of moon work out to growth 3, which wins over the smaller stored
    // 1.0625.
    world.defaults->set(WickKeys::growthSunlight, 100.0 * 3600);
    world.defaults->set(WickKeys::growthMoonlight, 50.0 * 3600);
    world.defaults->set(WickKeys::treeGrowth, 1.0625);
    garden = world.makeGarden();
    world.wall = at(21, 0);
    std::optional<int64_t> stage;
    // `stage` is captured by reference, so setting it further down changes what this same feed
    // reports.
    GardenFeed feed = makeGardenFeed(garden, world.time(), [&] { return stage; });

    HelloInputs hello;
    hello.garden = feed.reading();
    // Writing to JSON and reading back checks the fields as the receiving side gets them.
    auto h = MonitorHelloReceiver::fromJson(makeHello(hello).toJson());
    EXPECT_EQ(h.night, true);
    EXPECT_EQ(h.wickStage, 3);
    EXPECT_EQ(h.treeGrowth, 3.0);

    world.wall = at(10, 0);
    // 31 s take the night status past its 30 s cache, so the second reading asks afresh.
    world.uptime.advance(31);
    HeartbeatInputs beat;
    beat.garden = feed.reading();
    auto b = MonitorHeartbeat::fromJson(makeHeartbeat(beat).toJson());
    EXPECT_EQ(b.night, false);
    EXPECT_EQ(b.wickStage, 3);
    EXPECT_EQ(b.treeGrowth, 3.0);

    // TK_WICK_STAGE=3 gives stage 3 and the fixed growth 3.6.
    Environment::set("TK_WICK_STAGE", "3");
    stage = parseWickStage(Environment::get("TK_WICK_STAGE"));
    Environment::unset("TK_WICK_STAGE");
    beat.garden = feed.reading();
    b = MonitorHeartbeat::fromJson(makeHeartbeat(beat).toJson());
    EXPECT_EQ(b.wickStage, 3);
    EXPECT_EQ(b.treeGrowth, 3.6);
}

TEST_F(WickGardenTest, WireGrowthIsRoundedToThreeDecimals) {
    world.defaults->set(WickKeys::treeGrowth, 1.0625);
    garden = world.makeGarden();
    // 1.0625 is exact in binary, so this is a true tie; rounding half to even would give 1.062.
    EXPECT_DOUBLE_EQ(garden->reading(world.wall, std::nullopt).treeGrowth, 1.063) << "half away from zero";
    EXPECT_EQ(garden->reading(world.wall, std::nullopt).wickStage, 1);
    world.defaults->set(WickKeys::treeGrowth, -4.0);
    garden = world.makeGarden();
    EXPECT_DOUBLE_EQ(garden->reading(world.wall, std::nullopt).treeGrowth, 0);
}

// Of the 61 s, 60 are credited by a tick and the last one by the end. The feed must not own the
// garden: once the test drops its pointer the reading is the empty default, which a feed holding a
// shared owner could not give.
TEST_F(WickGardenTest, FeedCreditsStreamedSecondsAndOutlivesNoGarden) {
    GardenFeed feed = makeGardenFeed(garden, world.time(), [] { return std::optional<int64_t>{}; });
    feed.sessionStarted("S");
    for (int i = 0; i < 61; ++i) {
        world.pass(1);
        feed.sessionTicked("S");
    }
    feed.sessionEnded("S");
    EXPECT_EQ(progress(), (WickProgress{61, 0}));
    garden.reset();
    EXPECT_EQ(feed.reading(), GardenReading{});
    feed.sessionStarted("S");  // does nothing once the garden is gone
}

}  // namespace
}  // namespace tarnwick
