#include "ui/setup/StepDots.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <filesystem>

#include "kit/MotionClock.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/ui/setup/SetupDrawingsQtApp.hpp"
#include "ui/setup/SetupProgress.hpp"
#include "ui/setup/qt/StepDotsRow.hpp"

namespace tarnwick {
namespace {

using namespace SetupDotsMotion;

Flight flyFromRest(SetupDots before, SetupDots after) {
    const Flight old = resting(before.current, before.total);
    return fly(old, poses(old, before.current, TWKitMotionMode::full, kFlightMs), before, after);
}

std::vector<int> endIds(const Flight& f, int current) {
    std::vector<int> ids;
    for (const DotPose& p : poses(f, current, TWKitMotionMode::full, kFlightMs)) ids.push_back(p.id);
    return ids;
}

TEST(StepDotsTest, TotalsChangeAroundTheCurrentDot) {
    const struct {
        SetupDots before, after;
        std::vector<int> ids;
    } cases[] = {
        // Added with a lead of 1: just before the new current and just after it.
        {{1, 3}, {2, 5}, {0, 3, 1, 4, 2}},
        // Removed with a lead of 2: the old positions 2 and 3 go; the old current keeps its id.
        {{4, 5}, {2, 3}, {0, 1, 4}},
        // To and from none, without looping for positions that are not there.
        {{1, 3}, {0, 0}, {}},
        {{0, 0}, {1, 3}, {0, 1, 2}},
        {{2, 3}, {0, 0}, {}},
    };
    for (const auto& c : cases) {
        const Flight f = flyFromRest(c.before, c.after);
        EXPECT_EQ(f.ids, c.ids) << c.before.total << " → " << c.after.total;
        EXPECT_EQ(endIds(f, c.after.current), c.ids) << "only the new dots rest at the end";
    }
    EXPECT_EQ(changedPositions(2, 5, 2, 1), (std::vector<int>{1, 3}));
    EXPECT_EQ(changedPositions(4, 5, 2, 2), (std::vector<int>{2, 3}));
    EXPECT_EQ(changedPositions(1, 3, 3, 1), (std::vector<int>{0, 2})) << "never the anchor, never more than there are";
}

TEST(StepDotsTest, NewDotsGrowFromZeroWidthAndDroppedOnesShrinkAway) {
    const Flight grow = flyFromRest({1, 3}, {2, 5});
    for (const Track& t : grow.tracks) {
        if (t.id < 3) continue;
        EXPECT_EQ(t.from.widthScale, 0) << t.id;
        EXPECT_EQ(t.from.opacity, 0) << t.id;
    }
    // The old current dot (id 1) slides to position 2 and is current there.
    const auto end = poses(grow, 2, TWKitMotionMode::full, kFlightMs);
    EXPECT_EQ(end[2].id, 1);
    EXPECT_EQ(end[2].tone, Tone::current);
    EXPECT_DOUBLE_EQ(end[2].centre, centre(2));

    const Flight none = flyFromRest({1, 3}, {0, 0});
    const auto start = poses(none, 0, TWKitMotionMode::full, 0);
    EXPECT_EQ(start.size(), 3u) << "the dropped dots are still there when the flight starts";
    // Reduced: at their ends at once.
    EXPECT_TRUE(poses(none, 0, TWKitMotionMode::reduced, 0).empty());
    // A flight interrupted half way starts the next one from where the dots are.
    const Flight half = flyFromRest({0, 2}, {0, 4});
    const auto mid = poses(half, 0, TWKitMotionMode::full, 140);
    const Flight next = fly(half, mid, {0, 4}, {0, 3});
    for (const Track& t : next.tracks)
        for (const DotPose& p : mid)
            if (p.id == t.id) {
                EXPECT_EQ(t.from, p) << t.id;
            }
}

TEST(StepDotsTest, RowWidthAndCentres) {
    EXPECT_EQ(rowWidth(0), 0);
    EXPECT_DOUBLE_EQ(rowWidth(5), 6.8 * 5 + 6.2 * 4);
    EXPECT_DOUBLE_EQ(centre(0), 3.4);
    EXPECT_DOUBLE_EQ(centre(4), 3.4 + 52);
}

TEST(StepDotsRowTest, ARowOfFiveDrawsItsDotsAtTheirCentres) {
    testing::ensureOffscreenSetupApp();
    auto clock = std::make_shared<ManualMotionClock>();
    auto* row = new StepDotsRow({2, 5});
    MotionWindow window(row, testing::manualSetupSources(clock));
    window.show();
    row->resize(row->sizeHint());
    ASSERT_EQ(row->width(), 59);
    // Drawn at twice the size, the dots' runs along the middle line give their centres.
    QImage image(row->size() * 2, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.scale(2, 2);
        row->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);  // the dots alone, no background
    }
    const std::filesystem::path dir = testing::testArtifacts("setup");
    std::filesystem::create_directories(dir);
    image.save(QString::fromStdString((dir / "step-dots-5.png").string()));
    std::vector<double> centres;
    int start = -1;
    const int y = image.height() / 2;
    for (int x = 0; x <= image.width(); ++x) {
        const bool ink = x < image.width() && qAlpha(image.pixel(x, y)) > 12;  // the dots ahead are faint
        if (ink && start < 0) start = x;
        if (!ink && start >= 0) {
            centres.push_back((start + x) / 4.0);
            start = -1;
        }
    }
    ASSERT_EQ(centres.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(centres[i], 3.4 + 13 * i, 0.5) << i;
}

TEST(StepDotsRowTest, ANewTotalFliesOnTheWindowClockAndTheNewCurrentPops) {
    testing::ensureOffscreenSetupApp();
    auto clock = std::make_shared<ManualMotionClock>();
    auto* row = new StepDotsRow({1, 3});
    MotionWindow window(row, testing::manualSetupSources(clock));
    window.show();
    row->setDots({2, 5});
    clock->advance(100);
    bool between = false;
    for (const DotPose& p : row->shownDots()) between |= p.widthScale > 0 && p.widthScale < 1;
    EXPECT_TRUE(between) << "new dots are growing";
    EXPECT_GT(row->scaleOf(1), 1) << "the new current dot pops";
    clock->advance(1000);
    ASSERT_EQ(row->shownDots().size(), 5u);
    for (const DotPose& p : row->shownDots()) EXPECT_EQ(p.widthScale, 1);
    EXPECT_EQ(row->scaleOf(1), 1);
    EXPECT_EQ(clock->activeFrames(), 0u) << "no frames asked for at rest";
    EXPECT_EQ(row->accessibleName().toStdString(),
              SetupProgress::textIn(DisplaySenderLanguage::english)("sender.setup.progress.step", {{"current", "3"}, {"total", "5"}}));
}

}  // namespace
}  // namespace tarnwick

// Under the sanitizers: the D-Bus and fontconfig libraries Qt loads keep a few
// allocations to the end of the process on purpose.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libfontconfig.so\n"; }
