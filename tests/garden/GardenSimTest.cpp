// The garden simulation: steps, transitions, touch, motes and weather plays,
// all deterministic from a seed.
#include <gtest/gtest.h>

#include <QImage>

#include "garden/GardenCalendar.hpp"
#include "garden/GardenSim.hpp"
#include "garden/qt/GardenRenderer.hpp"
#include "tests/garden/GardenQtApp.hpp"

namespace tarnwick {
namespace {

// Steps a GardenSim by hand and checks its fields against known moments of its transitions. Tests
// set up a state by writing fields or calling poke(), and step() then works out lean, light and
// motes from the sim's own clock, in seconds. Weather plays are tested without a sim, by asking
// GardenPlay for its pose at a given millisecond. Towards the end, equal seeds must give equal
// sims and pictures, and one seed's motes are pinned to exact values.
GardenSim withPlant(double g, uint64_t seed = 1) {
    GardenSim sim(seed);
    sim.plants.push_back({0, g, g});
    return sim;
}

// Starts a light change to night at the sim's present time.
void toNight(GardenSim& sim) {
    // step() blends from these starting values by the time since lightStart, so they are recorded
    // together with the new target; old ones would make the light jump.
    sim.lightStart = sim.t;
    sim.lightFrom = sim.lightK;
    sim.sunFrom = sim.sunVisibility;
    sim.moonFrom = sim.moonVisibility;
    sim.lightTarget = 1;
}

void run(GardenSim& sim, double seconds, double step = 0.016) {
    // The last step is cut to land on the asked time: 0.5 s is 31 steps of 0.016 and one of 0.004.
    // The margin stops rounding from adding a tiny extra step.
    for (double done = 0; done < seconds - 1e-12; done += step) sim.step(std::min(step, seconds - done));
}

TEST(GardenSimTest, StepsOfZeroOrLessLeaveTheClock) {
    GardenSim sim = withPlant(2);
    sim.step(0.02);
    for (double dt : {0.0, -1.0}) {
        sim.step(dt);
        EXPECT_DOUBLE_EQ(sim.t, 0.02) << dt;
    }
}

TEST(GardenSimTest, StillSnapsEverythingToItsEnd) {
    GardenSim sim = withPlant(3);
    sim.poke(0.2);
    sim.plants.front() = {2, 1.5, -1};  // a target below zero shows as 0
    toNight(sim);
    sim.wiltTarget = 0.5;
    sim.soak = 0.3;
    // One step of 0.01 s is far shorter than the 700 ms light change, so the end values below come
    // from `still` and not from time passing.
    sim.still = true;
    sim.step(0.01);
    EXPECT_EQ(sim.plants.front().g, 0);
    EXPECT_EQ(sim.plants.front().lean, 0);
    EXPECT_EQ(sim.lightK, 1);
    EXPECT_EQ(sim.moonVisibility, 1);
    EXPECT_EQ(sim.sunVisibility, 0);
    EXPECT_EQ(sim.wilt, 0.5);
    EXPECT_EQ(sim.soak, 2);
    EXPECT_TRUE(sim.motes.empty());
    EXPECT_FALSE(sim.touchStart);
}

TEST(GardenSimTest, APokeSwaysToTheLeanLimitAt184Milliseconds) {
    struct Case {
        double x, g, sign, limit;
    };
    // A poke at 0 or to the right sways to the negative side, one to the left to the positive
    // side. The limit shrinks as the tree grows, from 7 at growth 0 to 1.8 at growth 7.
    for (const Case& c : {Case{0, 0, -1, 7}, Case{-0.01, 0, 1, 7}, Case{0.5, 7, -1, 1.8}, Case{-0.5, 5, 1, 2.4}}) {
        GardenSim sim = withPlant(c.g);
        EXPECT_NEAR(GardenSim::leanLimit(c.g), c.limit, 1e-9);
        sim.poke(c.x);
        EXPECT_EQ(sim.motes.size(), 8u);
        // The peak lies at 16% of the 1150 ms sway: 0.16 * 1150 = 184.
        sim.step(0.184);
        EXPECT_NEAR(sim.plants.front().lean, c.sign * c.limit, 1e-6) << c.x << " at growth " << c.g;
        run(sim, 1.0);
        EXPECT_FALSE(sim.touchStart);  // the sway ends after 1150 ms
    }
}

TEST(GardenSimTest, DragAndHoverLeanWithinTheLimitAndSpringBack) {
    GardenSim sim = withPlant(2);
    // A bend of 3 would lean further than growth 2 allows, so it is held to the limit of 7.
    sim.drag = GardenSim::Drag{0, 3};
    sim.step(0.01);
    EXPECT_DOUBLE_EQ(sim.plants.front().lean, 7);
    sim.drag.reset();
    sim.hover = GardenSim::Hover{0, -0.5};
    sim.step(0.01);
    EXPECT_DOUBLE_EQ(sim.plants.front().lean, -3.5);
    sim.hover.reset();
    sim.step(0.01);  // the spring-back begins from the lean of that moment
    EXPECT_DOUBLE_EQ(sim.plants.front().lean, -3.5);
    // The spring-back is on its way after 0.12 s and done after 0.24 s, when returnStart is
    // cleared too.
    sim.step(0.12);
    EXPECT_LT(sim.plants.front().lean, 0);
    EXPECT_GT(sim.plants.front().lean, -3.5);
    sim.step(0.12);
    EXPECT_EQ(sim.plants.front().lean, 0);
    EXPECT_FALSE(sim.returnStart);
}

TEST(GardenSimTest, ReduceMotionShortensLightAndStopsTouch) {
    GardenSim sim = withPlant(3);
    sim.reduceMotion = true;
    toNight(sim);
    sim.step(0.1);
    EXPECT_GT(sim.moonVisibility, 0);  // no delay for the moon
    EXPECT_LT(sim.lightK, 1);
    // The light change is complete after 0.24 s in all, instead of the usual 700 ms.
    sim.step(0.14);
    EXPECT_EQ(sim.lightK, 1);
    EXPECT_EQ(sim.moonVisibility, 1);
    sim.poke(0);
    sim.hover = GardenSim::Hover{0, 4};
    sim.step(0.01);
    EXPECT_TRUE(sim.motes.empty());
    EXPECT_EQ(sim.plants.front().lean, 0);
}

TEST(GardenSimTest, TheMoonWaits200MillisecondsAndTheLightTakes700) {
    GardenSim sim = withPlant(3);
    toNight(sim);
    // The checks fall at 0.19 s, before the moon's delay is over, at 0.71 s, when the light is
    // done but the moon is not, and at 0.91 s, when both are.
    sim.step(0.19);
    EXPECT_EQ(sim.moonVisibility, 0);
    EXPECT_GT(sim.lightK, 0);
    run(sim, 0.52);
    EXPECT_EQ(sim.lightK, 1);
    EXPECT_LT(sim.moonVisibility, 1);
    run(sim, 0.2);
    EXPECT_EQ(sim.moonVisibility, 1);
}

TEST(GardenSimTest, NightFactorAndHourOfDay) {
    struct Case {
        double hour, dark;
    };
    // Darkness rises from 17 to 19, so 18 gives 0.5. Hours outside the day wrap round: -6 counts
    // as 18 and 30 as 6.
    for (const Case& c : {Case{12, 0}, Case{7, 0}, Case{17, 0}, Case{18, 0.5}, Case{19, 1}, Case{6, 0.5}, Case{3, 1},
                          Case{-6, 0.5}, Case{30, 0.5}}) {
        EXPECT_DOUBLE_EQ(GardenSim::nightFactor(c.hour), c.dark) << c.hour;
    }
    // 5 March 2026 14:45 UTC, in Kolkata (UTC+5:30).
    EXPECT_DOUBLE_EQ(GardenSim::hourOfDay(1772721900.0, GardenCalendar::inTimeZone("Asia/Kolkata")), 20.25);
}

TEST(GardenSimTest, ARainPlaysDropsFromNoneToDone) {
    GardenPlay play{GardenStage::sapling, GardenStage::sapling, GardenWeatherKind::clear, GardenWeatherKind::rain,
                    TWKitMotionMode::full, 99, false, 3800};
    const auto start = play.pose(0);
    // The 16 drops exist from the start and are merely invisible until they fall.
    ASSERT_EQ(start.drops.size(), 16u);
    for (const auto& d : start.drops) EXPECT_EQ(d.opacity, 0);
    bool anyFalling = false;
    for (const auto& d : play.pose(1500).drops) anyFalling |= d.opacity > 0;
    EXPECT_TRUE(anyFalling);
    for (const auto& d : play.pose(3800).drops) EXPECT_EQ(d.opacity, 0);
    EXPECT_EQ(play.pose(1500), play.pose(1500));
    play.seed = 100;
    // `play` now has seed 100, so the seed 99 play is built again to compare with.
    EXPECT_NE(play.pose(1500).drops, (GardenPlay{play.from, play.to, play.fromKind, play.kind, play.mode, 99, false, 3800}.pose(1500).drops));
}

TEST(GardenSimTest, ASnowPlayLaysItsCapThenItsFrostLine) {
    const GardenPlay play{GardenStage::youngTree, GardenStage::youngTree, GardenWeatherKind::rain, GardenWeatherKind::snow,
                          TWKitMotionMode::full, 5, false, 4600};
    EXPECT_LT(play.pose(2500).snowCap, 1);
    // The cap is full at 2600 ms, and the frost line reaches its 0.7 a second later.
    EXPECT_DOUBLE_EQ(play.pose(2600).snowCap, 1);
    EXPECT_LT(play.pose(3500).frostLine, 0.7);
    EXPECT_DOUBLE_EQ(play.pose(3600).frostLine, 0.7);
    EXPECT_EQ(play.pose(3000).flakes.size(), 14u);
    // The play comes from rain, yet the pose has no drops even at its start.
    EXPECT_TRUE(play.pose(0).drops.empty());
}

TEST(GardenSimTest, AClearDayPlaySwellsTheGlowOnce) {
    const GardenPlay play{GardenStage::sapling, GardenStage::sapling, GardenWeatherKind::clear, GardenWeatherKind::clear,
                          TWKitMotionMode::full, 1, false, 1400};
    // The swell peaks at 1.3 halfway through its 1400 ms; by night the glow keeps its plain size.
    EXPECT_NEAR(play.pose(700).glowScale, 1.3, 1e-9);
    EXPECT_DOUBLE_EQ(play.pose(1400).glowScale, 1);
    GardenPlay night = play;
    night.night = true;
    EXPECT_DOUBLE_EQ(night.pose(700).glowScale, 1);
}

// One script of touch and steps for a sim.
void script(GardenSim& sim) {
    sim.poke(0.1);
    run(sim, 0.5);
    sim.drag = GardenSim::Drag{0, 1.2};
    run(sim, 0.7);
    sim.drag.reset();
    sim.hover = GardenSim::Hover{0, -2};
    run(sim, 0.8);
    sim.hover.reset();
    run(sim, 2.0);
    sim.poke(-0.3);
    // The parts add up to 5 s. The last poke is 1 s old at the end and motes live for at least 1.4
    // s, so some are left to compare.
    run(sim, 1.0);
}

TEST(GardenSimTest, EqualSeedsGiveEqualSimsAndPictures) {
    testing::ensureGardenQtApplication();
    GardenSim a = withPlant(4, 42), b = withPlant(4, 42), other = withPlant(4, 43);
    script(a);
    script(b);
    script(other);
    EXPECT_DOUBLE_EQ(a.t, 5.0);
    EXPECT_EQ(a, b);
    ASSERT_FALSE(a.motes.empty());
    EXPECT_NE(a.motes, other.motes);
    QImage ia(460, 232, QImage::Format_ARGB32_Premultiplied), ib(ia.size(), ia.format());
    GardenRenderer::draw(ia, a, false, std::nullopt, 0.3, 1);
    GardenRenderer::draw(ib, b, false, std::nullopt, 0.3, 1);
    testing::saveGardenArtifact(ia, "seed-42-after-script");
    EXPECT_EQ(ia, ib);
}

TEST(GardenSimTest, MotesRiseFromTheTreeTopAndFade) {
    GardenSim sim = withPlant(6, 7);
    sim.poke(0);
    const double top = sim.motes.front().y;
    EXPECT_GT(top, 0.3);
    for (const auto& m : sim.motes) {
        EXPECT_EQ(m.y, top);
        EXPECT_GE(m.max, 1.4);
        EXPECT_LT(m.max, 2.4);
    }
    run(sim, 1.0);
    for (const auto& m : sim.motes) EXPECT_GT(m.y, top);
    // 2.5 s have passed in all, longer than the longest life, which stays below 2.4 s.
    run(sim, 1.5);
    EXPECT_TRUE(sim.motes.empty());
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// The poke's draws in their order from seed 42's own sequence, pinned.
TEST(GardenSimTest, Seed42DrawsItsKnownMotes) {
    GardenSim sim = withPlant(4, 42);
    sim.poke(0.1);
    run(sim, 0.5);
    ASSERT_EQ(sim.motes.size(), 8u);
    const GardenSim::Mote& first = sim.motes.front();
    const GardenSim::Mote& last = sim.motes.back();
    const double got[] = {first.max, first.x, first.vx, first.vy, first.r, last.max, last.x, sim.plants.front().lean};
    // These values hang on the order of the random draws: one draw added, dropped or moved inside
    // poke() shifts those after it. The last value, the lean, is positive although a poke at 0.1
    // first sways to the negative side, so by 0.5 s the tree has swung past upright.
    const double want[] = {2.1248717246943269, 0.0015966380176969303, 0.0037557381262094515, 0.066103497616390519,
                           0.0075431406816974175, 1.6868348563819797, -0.024580134296898929, 1.7767146262648592};
    for (size_t i = 0; i < std::size(want); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << i;
}

}  // namespace
}  // namespace tarnwick
