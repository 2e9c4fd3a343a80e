#include <gtest/gtest.h>

#include "tiles/GenlockController.hpp"

namespace tarnwick {
namespace {

constexpr double period = 16.666667;

TEST(GenlockController, IgnoresShortWindowsAndOddPeriods) {
    GenlockController g;
    GenlockController before = g;
    EXPECT_FALSE(g.update(3, 0, 5, period, 10));
    EXPECT_FALSE(g.update(10, 0, 5, 5.0, 10));
    EXPECT_FALSE(g.update(10, 0, 5, 50.0, 10));
    EXPECT_EQ(g, before);
}

TEST(GenlockController, CalmWindowsWithoutAnEdgeAdvanceOneMillisecondAndWrap) {
    GenlockController g;
    EXPECT_TRUE(g.update(60, 0, 5, period, 100));
    EXPECT_DOUBLE_EQ(g.periodNs, 16'666'667);
    EXPECT_DOUBLE_EQ(g.phaseNs, 1'000'000);
    // Within half a second of a change the window is ignored.
    EXPECT_FALSE(g.update(60, 0, 5, period, 100.3));
    for (int i = 1; i <= 16; ++i) EXPECT_TRUE(g.update(60, 0, 5, period, 100 + i));
    EXPECT_NEAR(g.phaseNs, 17'000'000 - 16'666'667, 1);  // wrapped at the period

    // 333 ns of period drift counts as steady.
    GenlockController steady;
    steady.update(60, 0, 5, 16.666667, 1);
    steady.update(60, 0, 5, 16.667, 2);
    EXPECT_DOUBLE_EQ(steady.periodNs, 16'666'667);
}

TEST(GenlockController, LateWindowAfterAForwardStepSetsTheEdgeAndStepsBack) {
    GenlockController g;
    g.update(60, 0, 4, 16.7, 10);  // calm, no edge: +1 ms, lastStep 1, lastP2g 4
    EXPECT_DOUBLE_EQ(g.phaseNs, 1'000'000);
    EXPECT_TRUE(g.update(60, 10, 4, 16.7, 11));  // 10 of 60 late
    EXPECT_EQ(g.edgeMs, 4.0);
    EXPECT_DOUBLE_EQ(g.lastStep, -1.5);
    EXPECT_NEAR(g.phaseNs, 16'700'000 - 500'000, 1);  // 1 ms - 1.5 ms, wrapped
    EXPECT_EQ(g.resyncs, 0);

    // A second late window in a row, over a second after the last resync: one
    // resynchronisation, margin widened by 0.5 ms because the edge is known.
    EXPECT_TRUE(g.update(60, 10, 4, 16.7, 12));
    EXPECT_EQ(g.resyncs, 1);
    EXPECT_DOUBLE_EQ(g.marginMs, 1.25);
    EXPECT_DOUBLE_EQ(g.lastStep, 0);

    // Calm windows near the edge plus margin hold still; far above it they step.
    GenlockController near = g;
    near.lastChange = -1;
    EXPECT_FALSE(near.update(60, 0, 4 + 1.25 + 0.5, 16.7, 20));
    EXPECT_DOUBLE_EQ(near.lastStep, 0);
    EXPECT_TRUE(near.update(60, 0, 4 + 1.25 + 3.5, 16.7, 21));
    EXPECT_DOUBLE_EQ(near.lastStep, 1);
    EXPECT_TRUE(near.update(60, 0, 4 + 1.25 + 2, 16.7, 22));
    EXPECT_DOUBLE_EQ(near.lastStep, 0.25);
    EXPECT_TRUE(near.update(60, 0, 4, 16.7, 23));
    EXPECT_DOUBLE_EQ(near.lastStep, -0.25);
}

TEST(GenlockController, MarginRelaxesAfterTenCalmSecondsAndNeverExceedsFive) {
    GenlockController g;
    g.edgeMs = 4;
    g.marginMs = 5;
    g.periodNs = 16'700'000;
    g.calmSince = 1;
    g.update(60, 0, 9, 16.7, 11);
    EXPECT_DOUBLE_EQ(g.marginMs, 4.75);
    EXPECT_DOUBLE_EQ(g.calmSince, 11);

    GenlockController late;
    late.edgeMs = 3;
    late.marginMs = 4.8;
    late.shiftedRun = 1;
    late.periodNs = 16'700'000;
    late.update(60, 30, 4, 16.7, 5);
    EXPECT_DOUBLE_EQ(late.marginMs, 5);
}

}  // namespace
}  // namespace tarnwick
