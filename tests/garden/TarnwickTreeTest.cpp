// The plant's shape and soil: which parts show at which growth, and what wilt does.
#include <gtest/gtest.h>

#include <algorithm>

#include "garden/TarnwickTree.hpp"

namespace tarnwick {
namespace {

using Tree = TarnwickTree;

size_t pointCount(const Tree::Shape& s) {
    size_t n = s.trunk.size() + s.lobes.size() + 4 * s.leaves.size();
    for (const auto& limb : s.limbs) n += limb.size();
    return n;
}

TEST(TarnwickTreeTest, EqualInputsGiveEqualShapesAndSoils) {
    for (double g : {0.5, 1.2, 2.7, 4.4, 6.9}) {
        EXPECT_EQ(Tree::shape(false, g, 0.3), Tree::shape(false, g, 0.3)) << g;
        EXPECT_EQ(Tree::soil(g), Tree::soil(g)) << g;
    }
}

TEST(TarnwickTreeTest, TheYoungPlantIsAMoundAndASeed) {
    const Tree::Shape young = Tree::shape(false, 0.9, 0);
    EXPECT_TRUE(young.trunk.empty());
    EXPECT_TRUE(young.lobes.empty());
    EXPECT_TRUE(young.leaves.empty());
    EXPECT_EQ(young.top, 0);
    ASSERT_TRUE(young.mound);
    ASSERT_TRUE(young.seed);
    EXPECT_NEAR(young.seed->k, 0.5, 1e-12);  // halfway between 0.8 and 1
    EXPECT_DOUBLE_EQ(Tree::shape(false, 0.8, 0).seed->k, 1);
    EXPECT_FALSE(Tree::shape(false, 1.0, 0).seed);
    const Tree::Shape bare = Tree::shape(true, 0.9, 0);
    EXPECT_FALSE(bare.mound);
    EXPECT_FALSE(bare.seed);
    // At growth 1 the trunk stands with no height.
    const Tree::Shape one = Tree::shape(true, 1, 0);
    EXPECT_FALSE(one.trunk.empty());
    EXPECT_EQ(one.top, 0);
}

TEST(TarnwickTreeTest, PartsShowAndGoAtTheirGrowth) {
    struct Case {
        double g;
        size_t limbs;
        size_t lobes;  // each crown: a main lobe and its buds
        bool leaves;
    };
    // Lobes: a crown's main lobe and one per bud.
    const Case cases[] = {
        {2.84, 0, 0, true},          // no crown yet
        {3.0, 0, 4 + 4 + 3, true},   // crowns 4, 5 and 9; limb 0 is not born
        {3.5, 0, 20, true},          // crowns 4, 5, 6, 9, 10, 11
        {3.7, 1, 24, false},         // limb 0 and its crown; no leaf from 3.7
        {4.8, 4, 32, false},         // crown 11 is gone, 9 and 10 still fade
        {5.2, 4, 26, false},         // 9 and 10 gone; limb 4 not yet begun
        {5.3, 4, 32, false},         // limb 4's crowns start before its ribbon shows
        {5.4, 5, 32, false},
    };
    for (const Case& c : cases) {
        const Tree::Shape s = Tree::shape(true, c.g, 0);
        EXPECT_EQ(s.limbs.size(), c.limbs) << c.g;
        // A fading crown's last trace is below a millionth of a point.
        EXPECT_EQ(size_t(std::count_if(s.lobes.begin(), s.lobes.end(), [](const auto& l) { return l.r > 1e-6; })), c.lobes)
            << c.g;
        EXPECT_EQ(!s.leaves.empty(), c.leaves) << c.g;
    }
}

TEST(TarnwickTreeTest, TheSoilSeedThreadsAndRootsComeAndGo) {
    struct Case {
        double g;
        bool seed;
        bool threads;
        bool roots;
    };
    const Case cases[] = {
        {0.2, true, false, false}, {0.6, true, true, false}, {0.95, true, true, false}, {1.1, true, true, true},
        {1.4, false, false, true}, {6.0, false, false, true},
    };
    for (const Case& c : cases) {
        const Tree::Soil s = Tree::soil(c.g);
        EXPECT_EQ(s.seed.has_value(), c.seed) << c.g;
        EXPECT_EQ(!s.threads.empty(), c.threads) << c.g;
        EXPECT_EQ(!s.roots.empty(), c.roots) << c.g;
    }
    // The main root first, then the laterals born so far.
    EXPECT_EQ(Tree::soil(7).roots.size(), 9u);
    EXPECT_EQ(Tree::soil(2.0).roots.size(), 2u);
}

TEST(TarnwickTreeTest, WiltLowersLimbTipsAndLobesAndTurnsLeavesDown) {
    const Tree::Shape fresh = Tree::shape(true, 6, 0), wilted = Tree::shape(true, 6, 1);
    ASSERT_EQ(fresh.limbs.size(), wilted.limbs.size());
    for (size_t i = 0; i < fresh.limbs.size(); ++i) {
        // The tip sits in the middle of the ribbon's outline (the plus side's last point).
        const size_t tip = fresh.limbs[i].size() / 2 - 1;
        EXPECT_LT(wilted.limbs[i][tip].y, fresh.limbs[i][tip].y) << i;
    }
    ASSERT_EQ(fresh.lobes.size(), wilted.lobes.size());
    for (size_t i = 0; i < fresh.lobes.size(); ++i) EXPECT_LT(wilted.lobes[i].y, fresh.lobes[i].y) << i;
    EXPECT_LT(wilted.top, fresh.top);
    const Tree::Shape leafy = Tree::shape(true, 2.6, 0), drooping = Tree::shape(true, 2.6, 1);
    ASSERT_EQ(leafy.leaves.size(), drooping.leaves.size());
    // The stem and seedling leaves droop; the pair at the top keeps its angle.
    size_t lower = 0;
    for (size_t i = 0; i < leafy.leaves.size(); ++i) {
        const double before = leafy.leaves[i].tip.y - leafy.leaves[i].from.y;
        const double after = drooping.leaves[i].tip.y - drooping.leaves[i].from.y;
        EXPECT_LE(after, before) << i;
        if (after < before - 0.5) ++lower;
    }
    EXPECT_GE(lower, 3u);
}

TEST(TarnwickTreeTest, NoShapeHoldsMoreThan400Points) {
    for (int step = 0; step <= 70; ++step) {
        for (double wilt : {0.0, 1.0}) EXPECT_LE(pointCount(Tree::shape(false, step / 10.0, wilt)), 400u) << step;
    }
}

TEST(TarnwickTreeTest, PathsComeInTheirOrder) {
    const Tree::Shape s = Tree::shape(false, 1.2, 0);  // trunk, leaves, mound
    const auto paths = Tree::paths(s);
    ASSERT_EQ(paths.size(), 1 + s.leaves.size() + 1);
    EXPECT_EQ(paths.front().size(), s.trunk.size() + 1);  // the polygon, closed
    EXPECT_EQ(paths.back().front().p[0], (Tree::Vec{-s.mound->rx, 0}));
    EXPECT_FALSE(Tree::seedPath(std::nullopt));
    // A seed too small to see draws nothing; the soil seed always draws.
    Tree::Shape tiny;
    tiny.seed = Tree::Seed{0, 2.6, 4.3, 2.9, -25, 0.01};
    EXPECT_TRUE(Tree::paths(tiny).empty());
    EXPECT_TRUE(Tree::seedPath(Tree::soil(0.5).seed));
}

}  // namespace
}  // namespace tarnwick
