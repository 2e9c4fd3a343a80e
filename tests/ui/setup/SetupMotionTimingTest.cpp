/*
 * Checks the setup walk's motion by asking for durations and poses at given elapsed milliseconds,
 * so no clock runs and no test depends on another. A pair of scenes selects a moment, the moment
 * and mode give a total, and the pose functions say what is drawn at a time within it. The same
 * lengths recur as totals and as edge times, so changing one means checking the others.
 */
#include "ui/setup/SetupMotionTiming.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarnwick {
namespace {

using namespace SetupWalkMotion;
using K = SetupWalkMoment::Kind;
using Scene = SetupWalkScene;
constexpr auto kFull = TWKitMotionMode::full;
constexpr auto kReduced = TWKitMotionMode::reduced;
constexpr auto kStill = TWKitMotionMode::still;

// Reduced is not a flat 240: cableDetected keeps its 1660 and failed takes 440, so a shortcut that
// returned 240 for the whole mode would break these rows.
TEST(SetupMotionTimingTest, TotalsOfEveryMomentInEachMode) {
    const struct {
        SetupWalkMoment moment;
        double full, reduced;
    } walk[] = {
        {{K::tilesLand, true, false}, 950, 240}, {{K::tilesLand, false, true}, 950, 240}, {{K::foundToCable}, 700, 240},
        {{K::cableDetected}, 1660, 1660},         {{K::drawingToBlank}, 240, 240},         {{K::confirm}, 1540, 240},
        {{K::failed}, 640, 440},                  {{K::pairToUseAs}, 1460, 240},           {{K::flight}, 560, 240},
        {{K::crossfade}, 240, 240},
    };
    for (const auto& w : walk) {
        EXPECT_EQ(duration(w.moment, kFull), w.full) << static_cast<int>(w.moment.kind);
        EXPECT_EQ(duration(w.moment, kReduced), w.reduced) << static_cast<int>(w.moment.kind);
        EXPECT_EQ(duration(w.moment, kStill), 0) << static_cast<int>(w.moment.kind);
    }
    const struct {
        SetupTrackpadMoment moment;
        double full, reduced;
    } trackpad[] = {{SetupTrackpadMoment::entry, 880, 240},
                    {SetupTrackpadMoment::connects, 740, 240},
                    {SetupTrackpadMoment::contents, 480, 240},
                    {SetupTrackpadMoment::settles, 240, 240}};
    for (const auto& t : trackpad) {
        EXPECT_EQ(duration(t.moment, kFull), t.full);
        EXPECT_EQ(duration(t.moment, kReduced), t.reduced);
        EXPECT_EQ(duration(t.moment, kStill), 0);
    }
}

// The floor belongs to the spring part: 400, 460 and 740 all count as 740, 741 passes unchanged,
// and an empty list is 0 rather than 740.
TEST(SetupMotionTimingTest, ASpringPartCountsAtLeast740) {
    for (int length : {400, 460, 740}) EXPECT_EQ(total({{{TWKitCurve::spring, length}, 0}}, kFull), 740) << length;
    EXPECT_EQ(total({{{TWKitCurve::spring, 741}, 0}}, kFull), 741);
    EXPECT_EQ(total({}, kFull), 0);
}

// Direction matters: code to blank is failed, while blank to code is tilesLand. Between cable
// scenes, turning the second flag on plays cableDetected when the third is off on both sides; with
// the third set on either side the change is a plain crossfade.
TEST(SetupMotionTimingTest, MomentsBetweenScenes) {
    const struct {
        Scene from, to;
        std::optional<SetupWalkMoment> moment;
    } cases[] = {
        {Scene::imac(false), Scene::imac(false), std::nullopt},
        {Scene::imac(false), Scene::imac(true), SetupWalkMoment{K::crossfade}},
        {Scene::imac(true), Scene::cable(false, false, false), SetupWalkMoment{K::foundToCable}},
        {Scene::imac(true), Scene::paired(), SetupWalkMoment{K::crossfade}},
        {Scene::cable(false, false, false), Scene::cable(false, false, false), std::nullopt},
        {Scene::cable(false, false, false), Scene::cable(true, false, false), SetupWalkMoment{K::crossfade}},
        {Scene::cable(false, false, false), Scene::cable(false, true, false), SetupWalkMoment{K::cableDetected}},
        {Scene::cable(false, false, true), Scene::cable(false, true, false), SetupWalkMoment{K::crossfade}},
        {Scene::cable(false, false, false), Scene::cable(false, true, true), SetupWalkMoment{K::crossfade}},
        {Scene::cable(false, true, false), Scene::code("123456"), SetupWalkMoment{K::tilesLand, true, false}},
        {Scene::cable(false, true, false), Scene::blankCode(), SetupWalkMoment{K::drawingToBlank}},
        {Scene::code("123456"), Scene::code("654321"), SetupWalkMoment{K::crossfade}},
        {Scene::code("123456"), Scene::paired(), SetupWalkMoment{K::confirm}},
        {Scene::code("123456"), Scene::blankCode(), SetupWalkMoment{K::failed}},
        {Scene::blankCode(), Scene::blankCode(), std::nullopt},
        {Scene::blankCode(), Scene::code("123456"), SetupWalkMoment{K::tilesLand, false, true}},
        {Scene::blankCode(), Scene::paired(), SetupWalkMoment{K::confirm}},
        {Scene::pick("a"), Scene::pick("b"), SetupWalkMoment{K::flight}},
        {Scene::cableCode("x"), Scene::paired(), SetupWalkMoment{K::crossfade}},
        {Scene::paired(), Scene::paired(), std::nullopt},
        {Scene::paired(), Scene::pick("a"), SetupWalkMoment{K::pairToUseAs}},
    };
    int row = 0;
    for (const auto& c : cases) EXPECT_EQ(moment(c.from, c.to), c.moment) << "row " << row++;
}

// Index 5 is the sixth digit. Its run of 380 starts after 570, so 570 itself is still invisible,
// and 570 + 380 = 950 is also the full tilesLand total. A longer delay or fall without a longer
// total would cut this last landing short.
TEST(SetupMotionTimingTest, TheSixthDigitLandsFrom570To950) {
    EXPECT_EQ(digitLanding(5, kFull, 570).opacity, 0);
    EXPECT_GT(digitLanding(5, kFull, 571).opacity, 0);
    EXPECT_LT(digitLanding(5, kFull, 949).opacity, 1);
    EXPECT_EQ(digitLanding(5, kFull, 950), (SetupPartPose{1, 0, 0, 1}));
    const SetupPartPose first = digitLanding(0, kFull, 0);
    EXPECT_EQ(first.opacity, 0);
    EXPECT_DOUBLE_EQ(first.y, 12);
    EXPECT_DOUBLE_EQ(first.scale, 0.84) << "falls 12 and grows from 0.84";
    EXPECT_EQ(digitLanding(5, kStill, 0), (SetupPartPose{1, 0, 0, 1}));
}

// Still mode has to give the end state at time 0, and nothing at all for a leaving scene or a
// flight. A flight has its own length, 560 within foundToCable's 700, and confirm has none even in
// full mode.
TEST(SetupMotionTimingTest, StillPosesAreFinalAtOnce) {
    EXPECT_EQ(failedShake(kStill, 0), (SetupFailedShake{0, 0.3, 0}));
    EXPECT_EQ(cablePose(SetupWalkMoment{K::cableDetected}, true, false, kStill, 0).ripple, 1);
    EXPECT_EQ(leavingScene(SetupWalkMoment{K::crossfade}, kStill, 0), std::nullopt);
    EXPECT_EQ(flightAnimation({K::flight}, kStill), std::nullopt);
    EXPECT_EQ(flightAnimation({K::confirm}, kFull), std::nullopt);
    ASSERT_TRUE(flightAnimation({K::foundToCable}, kFull));
    EXPECT_EQ(flightAnimation({K::foundToCable}, kFull)->totalMs(), 560);
    EXPECT_EQ(flightAnimation({K::flight}, kReduced)->totalMs(), 240);
}

TEST(SetupMotionTimingTest, PosesAtTheirEdges) {
    // The leaving scene: drawn at the start, gone once its curve is done.
    EXPECT_EQ(leavingScene(SetupWalkMoment{K::tilesLand, true, false}, kFull, 0), (SetupLeavingScene{1, 1}));
    EXPECT_EQ(leavingScene(SetupWalkMoment{K::tilesLand, false, true}, kFull, 10), std::nullopt);
    // The end is exclusive: at 240, the crossfade's whole duration, the old scene is already gone.
    EXPECT_EQ(leavingScene(SetupWalkMoment{K::crossfade}, kFull, 240), std::nullopt);
    // Halfway through the 240 the scale must lie strictly between 0.94 and 1, which fixes the
    // direction of the change but not its curve.
    const auto half = leavingScene(SetupWalkMoment{K::drawingToBlank}, kFull, 120);
    ASSERT_TRUE(half);
    EXPECT_LT(half->scale, 1);
    EXPECT_GT(half->scale, 0.94);
    // The confirm: the first spring's overshoot grows the arrival past 1, never its opacity.
    bool overshoot = false;
    // Samples from 320 up to 1530 in steps of 10; the scale has to pass 1 at some sample, the
    // other two values at none.
    for (double t = 320; t < 1540; t += 10) {
        const auto p = confirmPose(SetupWalkMoment{K::confirm}, kFull, t);
        overshoot |= p.arrivalScale > 1;
        EXPECT_LE(p.arrival, 1);
        EXPECT_LE(p.tick, 1);
    }
    EXPECT_TRUE(overshoot);
    // At the full total of 1540 the pose equals a default-made one, so the struct's defaults have
    // to describe the finished picture.
    EXPECT_EQ(confirmPose(SetupWalkMoment{K::confirm}, kFull, 1540), SetupConfirmPose{});
    // The merging tiles meet in the middle.
    EXPECT_DOUBLE_EQ(codeTileMerge(0, kFull, 360).x, 128.85);
    EXPECT_NEAR(codeTileMerge(5, kFull, 360).x, -128.85, 1e-9);
    EXPECT_EQ(dotBloomScale(0), 1);
    EXPECT_EQ(dotBloomScale(1), 1);
    double largest = 1;
    // Both ends are 1, so the peak lies between them; steps of 0.01 can miss it slightly, hence
    // the tolerance of 0.02.
    for (double f = 0; f <= 1; f += 0.01) largest = std::max(largest, dotBloomScale(f));
    EXPECT_NEAR(largest, 1.7, 0.02);
    EXPECT_EQ(pickWindowFrame({100, 100, 130, 80}, 2), (SetupRect{100, 100, 130, 80}));
    // With -1 the frame shrinks to 30 by 20 and moves by 60 and 44: 100 - 60 = 40 and 100 - 44 =
    // 56.
    EXPECT_EQ(pickWindowFrame({100, 100, 130, 80}, -1), (SetupRect{40, 56, 30, 20}));
}

}  // namespace
}  // namespace tarnwick
