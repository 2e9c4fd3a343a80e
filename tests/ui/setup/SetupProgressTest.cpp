#include "ui/setup/SetupProgress.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <QImage>
#include <QPainter>

#include "DisplayShared/LocalizationStore.hpp"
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

TEST(SetupProgressLineTest, ALongLabelAfterItsCheckKeepsClearOfTheNextSection) {
    LongLabelLine shown;
    auto* line = shown.line;
    line->resize(line->sizeHint());
    QImage picture(line->size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    line->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    const std::vector<double> widths = line->cellWidths();
    ASSERT_EQ(widths.size(), 4u);
    const int labelBottom = picture.height() - 8;  // above the gap and the bar
    double x = 0;
    for (size_t i = 0; i + 1 < widths.size(); ++i) {
        x += widths[i];
        EXPECT_GE(widths[i], SetupProgressLine::kCellWidth);
        // Nothing is drawn in the spacing between this cell and the next.
        for (int column = static_cast<int>(std::ceil(x)) + 1; column < static_cast<int>(x + SetupProgressLine::kCellSpacing) - 1; ++column)
            for (int row = 0; row < labelBottom; ++row)
                ASSERT_EQ(qAlpha(picture.pixel(column, row)), 0) << "section " << i << " spills at (" << column << ", " << row << ")";
        x += SetupProgressLine::kCellSpacing;
    }
    EXPECT_GE(line->sizeHint().width(), static_cast<int>(x + widths.back()));
}

// A line narrower than its labels: the four sections still fit within it,
// each its share smaller, and no label is drawn past the line's end.
TEST(SetupProgressLineTest, ALineNarrowerThanItsLabelsFitsEverySectionAndCutsTheLabels) {
    LongLabelLine shown;
    auto* line = shown.line;
    const int narrow = line->sizeHint().width() * 3 / 4;
    for (const int available : {narrow, 60}) {
        const auto widths = line->cellWidthsWithin(available);
        ASSERT_EQ(widths.size(), 4u);
        double drawn = SetupProgressLine::kCellSpacing * 3;
        for (const double w : widths) {
            EXPECT_GE(w, 0.0);
            drawn += w;
        }
        EXPECT_LE(drawn, std::max<double>(available, SetupProgressLine::kCellSpacing * 3) + 0.5) << available;
    }
    // Drawn inside a wider picture, nothing lands right of the line's width.
    line->resize(narrow, line->sizeHint().height());
    QImage picture(QSize(narrow + 40, line->height()), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    line->render(&picture, QPoint(), QRegion(0, 0, narrow + 40, line->height()), QWidget::DrawChildren);
    for (int column = narrow + 1; column < picture.width(); ++column)
        for (int row = 0; row < picture.height(); ++row)
            ASSERT_EQ(qAlpha(picture.pixel(column, row)), 0) << "drawn past the line at (" << column << ", " << row << ")";
}

// Given its one-section form, a line too narrow for its sections' labels
// shows that form instead, whole, and names it for assistive tools; wide
// enough, it shows the sections.
TEST(SetupProgressLineTest, WithItsNarrowFormALineTooNarrowForItsLabelsCutsNone) {
    LongLabelLine shown;
    auto* line = shown.line;
    line->setNarrowForm(SetupProgress::singleStep(7, 7));
    const int whole = line->sizeHint().width();
    struct Case {
        int width;
        bool narrow;
    };
    for (const Case c : {Case{whole, false}, Case{whole * 3 / 4, true}, Case{140, true}}) {
        line->resize(c.width, line->sizeHint().height());
        EXPECT_EQ(line->labelsFitWithin(c.width), !c.narrow) << c.width;
        EXPECT_EQ(line->showsNarrowForm(), c.narrow) << c.width;
        EXPECT_EQ(line->accessibleName().toStdString(),
                  c.narrow ? "Connecting" : SetupProgress::walk({1, 2, 3, 4, 5, 6, 7}, 7).accessibilityLabel(
                                                [](const std::string&, const auto&) { return std::string("Connecting"); }))
            << c.width;
    }
    // The narrow form's label stands whole inside the line.
    QImage picture(QSize(180, line->height()), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    line->render(&picture, QPoint(), QRegion(0, 0, 180, line->height()), QWidget::DrawChildren);
    for (int column = 141; column < picture.width(); ++column)
        for (int row = 0; row < picture.height(); ++row)
            ASSERT_EQ(qAlpha(picture.pixel(column, row)), 0) << "drawn past the line at (" << column << ", " << row << ")";
}

}  // namespace
}  // namespace tarnwick
