#include "ui/setup/SetupProgress.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <QImage>
#include <QPainter>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "tests/ui/setup/SetupDrawingsQtApp.hpp"
#include "ui/setup/qt/SetupProgressLine.hpp"

namespace tarnwick {
namespace {

using Phase = SetupProgress::Section::Phase;

std::string en(const char* key, const LocalizationArguments& args = {}) {
    return LocalizationStore::shared().text(key, DisplaySenderLanguage::english, args);
}

TEST(SetupProgressTest, WalkSectionsByStepNumbers) {
    const struct {
        std::vector<int> steps;
        int current;
        Phase phases[4];
        double shares[4];
        int reached[4];
    } cases[] = {
        // Steps 1–7 on 4: allow done, connect on and full (3 and 4 reached), pair and finish ahead.
        {{1, 2, 3, 4, 5, 6, 7}, 4, {Phase::done, Phase::on, Phase::ahead, Phase::ahead}, {1, 1, 0, 0}, {2, 2, 0, 0}},
        // A section the walk never shows: empty while ahead, full once on or done.
        {{3, 4, 7}, 2, {Phase::on, Phase::ahead, Phase::ahead, Phase::ahead}, {1, 0, 0, 0}, {0, 0, 0, 0}},
        {{3, 4, 7}, 6, {Phase::done, Phase::done, Phase::on, Phase::ahead}, {1, 1, 1, 0}, {0, 2, 0, 0}},
        // On the first step of connect: half its bar.
        {{1, 2, 3, 4, 5, 6, 7}, 3, {Phase::done, Phase::on, Phase::ahead, Phase::ahead}, {1, 0.5, 0, 0}, {2, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        const SetupProgress p = SetupProgress::walk(c.steps, c.current);
        ASSERT_EQ(p.sections.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(p.sections[i].phase, c.phases[i]) << "current " << c.current << " section " << i;
            EXPECT_DOUBLE_EQ(p.sections[i].share, c.shares[i]) << "current " << c.current << " section " << i;
            EXPECT_EQ(p.sections[i].reached, c.reached[i]) << "current " << c.current << " section " << i;
            EXPECT_FALSE(p.sections[i].wide);
        }
    }
}

TEST(SetupProgressTest, SingleStepIsOneWideSectionClampedToAtLeastOneOfOne) {
    const SetupProgress zero = SetupProgress::singleStep(0, 0);
    ASSERT_EQ(zero.sections.size(), 1u);
    const auto& s = zero.sections[0];
    EXPECT_EQ(s.values.at("n"), "1");
    EXPECT_EQ(s.values.at("total"), "1");
    EXPECT_EQ(s.share, 1.0);
    EXPECT_TRUE(s.wide);
    EXPECT_EQ(s.phase, Phase::on);
    EXPECT_EQ(zero.accessibilityLabel(DisplaySenderLanguage::english).find("%{"), std::string::npos)
        << "the step text is filled";
    const SetupProgress over = SetupProgress::singleStep(9, 3);
    EXPECT_EQ(over.sections[0].reached, 3);
    EXPECT_DOUBLE_EQ(SetupProgress::singleStep(1, 3).sections[0].share, 1.0 / 3);
}

TEST(SetupProgressTest, TheEndOfTheWalkHasFinishOnWithAFullBarAndTheLabelNamesIt) {
    const SetupProgress& end = SetupProgress::finished();
    ASSERT_EQ(end.sections.size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(end.sections[i].phase, Phase::done);
    EXPECT_EQ(end.sections[3].phase, Phase::on) << "the last step equal to the current is on, not done";
    for (const auto& s : end.sections) EXPECT_EQ(s.share, 1.0);
    EXPECT_EQ(end.accessibilityLabel(DisplaySenderLanguage::english),
              en("sender.setup.progress.section",
                 {{"section", en("sender.setup.progress.finish")}, {"n", "1"}, {"total", "1"}}));
}

TEST(SetupProgressTest, WithNoSectionOnTheLabelIsTheOverview) {
    SetupProgress all = SetupProgress::walk({1, 2, 3, 4, 5, 6, 7}, 8);
    for (const auto& s : all.sections) EXPECT_EQ(s.phase, Phase::done);
    const std::string label = all.accessibilityLabel(DisplaySenderLanguage::english);
    EXPECT_EQ(label, en("sender.setup.progress.overview"));
    EXPECT_EQ(label.find("[["), std::string::npos);
}

TEST(SetupProgressLineTest, SameSectionsFillOnASpringAfter140MsAndANewCountSwapsAtOnce) {
    testing::ensureOffscreenSetupApp();
    auto clock = std::make_shared<ManualMotionClock>();
    auto* line = new SetupProgressLine(SetupProgress::walk({1, 2, 3, 4, 5, 6, 7}, 3), nullptr);
    MotionWindow window(line, testing::manualSetupSources(clock));
    window.show();
    EXPECT_DOUBLE_EQ(line->fill(1), 0.5) << "shown at once when made";
    EXPECT_EQ(line->accessibleName().toStdString(),
              en("sender.setup.progress.section", {{"section", en("sender.setup.progress.connect")}, {"n", "1"}, {"total", "2"}}));
    line->setProgress(SetupProgress::walk({1, 2, 3, 4, 5, 6, 7}, 4));
    clock->advance(130);
    EXPECT_DOUBLE_EQ(line->fill(1), 0.5) << "the spring waits 140 ms";
    clock->advance(100);
    EXPECT_GT(line->fill(1), 0.5);
    EXPECT_LT(line->fill(1), 1.0);
    clock->advance(1500);
    EXPECT_DOUBLE_EQ(line->fill(1), 1.0);
    // Four sections to one: no animation.
    line->setProgress(SetupProgress::singleStep(1, 4));
    EXPECT_DOUBLE_EQ(line->fill(0), 0.25);
    // A fill outside 0…1 is drawn clamped; the picture carries no unlooked-up key.
    SetupProgress odd = SetupProgress::walk({1, 2, 3, 4, 5, 6, 7}, 7);
    odd.sections[0].share = 3;
    line->setProgress(odd);
    EXPECT_DOUBLE_EQ(line->fill(0), 1.0);
    line->resize(line->sizeHint());
    const QImage picture = line->grab().toImage();
    EXPECT_FALSE(picture.isNull());
}

TEST(SetupProgressLineTest, UnderReduceMotionTheBarsMoveAtOnce) {
    testing::ensureOffscreenSetupApp();
    auto clock = std::make_shared<ManualMotionClock>();
    auto* line = new SetupProgressLine(SetupProgress::walk({1, 2, 3, 4}, 3), nullptr);
    MotionWindow window(line, testing::manualSetupSources(clock, true));
    window.show();
    line->setProgress(SetupProgress::walk({1, 2, 3, 4}, 4));
    EXPECT_DOUBLE_EQ(line->fill(1), 1.0);
}

// A shown line whose labels are longer than a cell, every section but the
// last done (a check before each).
std::shared_ptr<ManualMotionClock> clockOfAnOffscreenApp() {
    testing::ensureOffscreenSetupApp();
    return std::make_shared<ManualMotionClock>();
}

struct LongLabelLine {
    LongLabelLine() { window.show(); }
    std::shared_ptr<ManualMotionClock> clock = clockOfAnOffscreenApp();
    SetupProgressLine* line =
        new SetupProgressLine(SetupProgress::walk({1, 2, 3, 4, 5, 6, 7}, 7),
                              [](const std::string&, const auto&) { return std::string("Connecting"); });
    MotionWindow window{line, testing::manualSetupSources(clock)};
};

// Whether anything is drawn in the columns [from, to) of `picture` between the rows [top, bottom).
bool inkIn(const QImage& picture, int from, int to, int top, int bottom) {
    for (int column = from; column < to; ++column)
        for (int row = top; row < bottom; ++row)
            if (qAlpha(picture.pixel(column, row)) != 0) return true;
    return false;
}

QImage pictureOf(SetupProgressLine* line, int width) {
    QImage picture(QSize(width, line->height()), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    line->render(&picture, QPoint(), QRegion(0, 0, width, line->height()), QWidget::DrawChildren);
    return picture;
}

// Every cell keeps its own width whatever its label; a label longer than its
// cell is drawn whole past it, at its natural size, over the bar's spacing.
TEST(SetupProgressLineTest, ALabelStandsWholeAtItsNaturalSizeInItsFixedCell) {
    LongLabelLine shown;
    auto* line = shown.line;
    EXPECT_EQ(line->cellWidths(), std::vector<double>(4, SetupProgressLine::kCellWidth));
    auto wide = SetupProgress::singleStep(2, 5);
    line->setProgress(wide);
    EXPECT_EQ(line->cellWidths(), std::vector<double>{2 * SetupProgressLine::kCellWidth});
    line->setProgress(SetupProgress::walk({1, 2, 3, 4, 5, 6, 7}, 7));
    line->resize(line->sizeHint());
    const QImage picture = pictureOf(line, line->width());
    const int barTop = picture.height() - 3;
    const int cellEnd = static_cast<int>(std::ceil(SetupProgressLine::kCellWidth));
    const int nextCell = static_cast<int>(SetupProgressLine::kCellWidth + SetupProgressLine::kCellSpacing);
    EXPECT_TRUE(inkIn(picture, cellEnd - 3, cellEnd - 1, barTop, picture.height())) << "the first bar reaches its cell's end";
    EXPECT_FALSE(inkIn(picture, cellEnd + 1, nextCell - 1, barTop, picture.height())) << "and stops there";
    EXPECT_TRUE(inkIn(picture, cellEnd + 1, nextCell, 0, barTop - 5)) << "the first label goes on past its cell";
    // The last label is drawn whole: the line is as wide as it reaches.
    EXPECT_GT(line->sizeHint().width(), static_cast<int>(3 * (SetupProgressLine::kCellWidth + SetupProgressLine::kCellSpacing) +
                                                         SetupProgressLine::kCellWidth));
}

// The four sections show where each label keeps clear of the next and all of
// them fit the width; else the line shows its one-section form, whole, and is
// named by it. Without that form a line too narrow draws nothing past its end.
TEST(SetupProgressLineTest, ALabelRunningIntoTheNextOrPastTheLineTakesTheNarrowForm) {
    struct Case {
        const char* label;
        int widthLess;  // the width given: the line's own less this
        bool fits;
    };
    const Case cases[] = {{"Pair", 0, true}, {"Pair", 12, false}, {"Connecting", 0, false}, {"Connecting", -400, false}};
    for (const Case& c : cases) {
        const std::string label = c.label;
        auto text = [label](const std::string&, const auto&) { return label; };
        std::shared_ptr<ManualMotionClock> clock = clockOfAnOffscreenApp();
        auto* line = new SetupProgressLine(SetupProgress::walk({1, 2, 3, 4, 5, 6, 7}, 7), text);
        MotionWindow window{line, testing::manualSetupSources(clock)};
        window.show();
        const int width = line->sizeHint().width() - c.widthLess;
        line->resize(width, line->sizeHint().height());
        EXPECT_EQ(line->labelsFitWithin(width), c.fits) << c.label << " in " << width;
        EXPECT_FALSE(line->showsNarrowForm()) << "no narrow form given";
        EXPECT_FALSE(inkIn(pictureOf(line, width + 60), width + 1, width + 60, 0, line->height()))
            << c.label << ": drawn past the line's " << width;
        line->setNarrowForm(SetupProgress::singleStep(7, 7));
        EXPECT_EQ(line->showsNarrowForm(), !c.fits) << c.label << " in " << width;
        EXPECT_EQ(line->accessibleName().toStdString(),
                  c.fits ? SetupProgress::walk({1, 2, 3, 4, 5, 6, 7}, 7).accessibilityLabel(text) : label)
            << c.label << " in " << width;
    }
    // The narrow form's label stands whole inside a narrow line.
    LongLabelLine shown;
    shown.line->setNarrowForm(SetupProgress::singleStep(7, 7));
    shown.line->resize(140, shown.line->sizeHint().height());
    EXPECT_TRUE(shown.line->showsNarrowForm());
    EXPECT_FALSE(inkIn(pictureOf(shown.line, 180), 141, 180, 0, shown.line->height())) << "drawn past the line";
}

// A section's colours move to its new phase on the (0.42, 0, 0.58, 1) curve
// over 160 ms once 140 ms have gone; under reduce motion, or when the number
// of sections changes, they change at once.
TEST(SetupProgressLineTest, PhaseColoursMoveOnTheirCurveAfter140Ms) {
    struct Case {
        const char* name;
        bool reduce;
        SetupProgress next;
        bool moves;
    };
    const std::vector<int> steps{1, 2, 3, 4, 5, 6, 7};
    const Case cases[] = {
        {"full", false, SetupProgress::walk(steps, 5), true},
        {"reduced", true, SetupProgress::walk(steps, 5), false},
    };
    for (const Case& c : cases) {
        std::shared_ptr<ManualMotionClock> clock = clockOfAnOffscreenApp();
        auto* line = new SetupProgressLine(SetupProgress::walk(steps, 4), nullptr);
        MotionWindow window(line, testing::manualSetupSources(clock, c.reduce));
        window.show();
        const QColor ahead = kitColor(line, TWColorToken::setupText3), on = kitColor(line, TWColorToken::setupText1),
                     done = kitColor(line, TWColorToken::setupText2);
        ASSERT_NE(ahead, on);
        ASSERT_NE(on, done);
        EXPECT_EQ(line->labelColour(2), ahead) << "pair ahead, as made";
        line->setProgress(c.next);  // connect turns done, pair on
        if (!c.moves) {
            EXPECT_EQ(line->labelColour(1), done) << c.name;
            EXPECT_EQ(line->labelColour(2), on) << c.name;
            continue;
        }
        clock->advance(135);
        EXPECT_EQ(line->labelColour(1), on) << "the colours wait 140 ms";
        EXPECT_EQ(line->labelColour(2), ahead);
        clock->advance(85);  // halfway along the curve, which is symmetric
        EXPECT_NEAR(line->phaseShare(2), 0.5, 0.05);
        EXPECT_NE(line->labelColour(2), ahead);
        EXPECT_NE(line->labelColour(2), on);
        clock->advance(85);
        EXPECT_EQ(line->labelColour(1), done);
        EXPECT_EQ(line->labelColour(2), on);
        // One section from four: at once.
        line->setProgress(SetupProgress::singleStep(1, 4));
        EXPECT_EQ(line->labelColour(0), on);
        EXPECT_DOUBLE_EQ(line->phaseShare(0), 1);
    }
}

}  // namespace
}  // namespace tarnwick
