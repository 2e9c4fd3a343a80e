/*
 * Checks the pop an icon plays when its page becomes selected, from the bare scale curve up to a
 * real sidebar row in a MotionWindow. PageIconPop::scale depends only on the motion mode and the
 * elapsed time, while a PageIconPop object remembers when its pop began. Time comes in as an
 * argument or from a ManualMotionClock, so nothing here waits on real time. The page key checks
 * cover how one shown page is told from another.
 */
#include "ui/home/HomePageIconPop.hpp"

#include <gtest/gtest.h>

#include <QApplication>

#include "kit/qt/MotionWindow.hpp"
#include "tests/ui/home/HomeQtApp.hpp"
#include "ui/home/HomePageLeave.hpp"
#include "ui/home/qt/HomeSidebarRow.hpp"

namespace tarnwick {
namespace {

TEST(PageIconPop, SpringScale) {
    using M = TWKitMotionMode;
    EXPECT_DOUBLE_EQ(PageIconPop::scale(M::full, 0), 0.78);
    // Elapsed time below zero is held at the starting scale.
    EXPECT_DOUBLE_EQ(PageIconPop::scale(M::full, -5), 0.78);
    EXPECT_GT(PageIconPop::scale(M::full, 200), 1.0);
    // The overshoot peaks near 224 ms at about 104.5 %.
    EXPECT_NEAR(PageIconPop::scale(M::full, 224), 1.045, 0.002);
    EXPECT_LT(PageIconPop::scale(M::full, 100), 1.0);
    // From 880 on the scale is 1 itself, not just close to it, so the icon rests at its natural
    // size.
    EXPECT_DOUBLE_EQ(PageIconPop::scale(M::full, 880), 1.0);
    EXPECT_DOUBLE_EQ(PageIconPop::scale(M::full, 5000), 1.0);
    for (M mode : {M::reduced, M::still})
        for (double e : {0.0, 200.0}) EXPECT_DOUBLE_EQ(PageIconPop::scale(mode, e), 1.0);
}

TEST(PageIconPop, OnlyBecomingSelectedWithFullMotionPops) {
    PageIconPop pop;
    EXPECT_DOUBLE_EQ(pop.scaleAt(TWKitMotionMode::full, 0), 1.0);  // never played
    pop.selectionChanged(false, TWKitMotionMode::full, 100);
    EXPECT_DOUBLE_EQ(pop.scaleAt(TWKitMotionMode::full, 100), 1.0);
    // The mode at the moment of selection decides whether a pop starts. Asking later with full
    // motion does not bring one to life.
    pop.selectionChanged(true, TWKitMotionMode::reduced, 100);
    EXPECT_DOUBLE_EQ(pop.scaleAt(TWKitMotionMode::full, 100), 1.0);
    pop.selectionChanged(true, TWKitMotionMode::full, 1000);
    EXPECT_DOUBLE_EQ(pop.scaleAt(TWKitMotionMode::full, 1000), 0.78);
    // Begun at 1000 and lasting 880, the pop still moves at 1879 and rests at 1880.
    EXPECT_TRUE(pop.moving(1879));
    EXPECT_FALSE(pop.moving(1880));
}

TEST(PageIconPop, PageKeysTellPagesApart) {
    EXPECT_EQ(homePageKey(HomeDestination::onPage(3, HomePage::sound)),
              homePageKey(HomeDestination::onPage(3, HomePage::sound)));
    // Both destinations name session 3, so the key must carry the kind of page as well as the id.
    EXPECT_NE(homePageKey(HomeDestination::status(3)), homePageKey(HomeDestination::onPage(3, HomePage::display)));
    EXPECT_NE(homePageKey(HomeDestination::onPage(3, HomePage::sound)),
              homePageKey(HomeDestination::onPage(4, HomePage::sound)));
    EXPECT_NE(homePageKey(HomeDestination::empty()), homePageKey(HomeDestination::thisMac()));
}

// A sidebar row on the window's clock: selecting it pops its icon, a row
// selected from the start and reduce motion do not.
TEST(PageIconPop, SidebarRowPopsOnTheClock) {
    testing::ensureHomeQtApplication();
    for (const bool reduce : {false, true}) {
        // The test and the window share this clock, so advancing it here moves the row's time.
        auto clock = std::make_shared<ManualMotionClock>(1000);
        auto* row = new HomeSidebarRow({IconSource{TarnGlyph::display}, "Sound", {}, true, false, std::nullopt, false});
        MotionWindow::Sources motion;
        motion.clock = clock;
        motion.appearance = [] { return std::optional(KitAppearance::light); };
        motion.reduceMotion = [reduce] { return reduce; };
        MotionWindow window(row, motion);
        window.resize(200, 40);
        window.show();
        QApplication::processEvents();
        EXPECT_DOUBLE_EQ(row->iconScale(), 1.0) << "selected from the start";
        // Copying the current look and changing one field keeps everything else equal. The row
        // starts selected, so it must be deselected before selecting it can count as a change.
        HomeSidebarRow::Look look = row->look();
        look.selected = false;
        row->setLook(look);
        EXPECT_DOUBLE_EQ(row->iconScale(), 1.0) << "deselected";
        look.selected = true;
        row->setLook(look);
        if (reduce) {
            EXPECT_DOUBLE_EQ(row->iconScale(), 1.0);
            continue;
        }
        EXPECT_DOUBLE_EQ(row->iconScale(), 0.78);
        clock->advance(200);
        EXPECT_GT(row->iconScale(), 1.0);
        // 200 plus 680 reaches the 880 at which the pop ends.
        clock->advance(680);
        EXPECT_DOUBLE_EQ(row->iconScale(), 1.0);
        EXPECT_EQ(clock->activeFrames(), 0u) << "frames stop once the pop rests";
    }
}

}  // namespace
}  // namespace tarnwick
