// The health chart drawn offscreen, 600 wide: its scale tops, its texts in the
// interface language, the outage band's tint and the legend.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QImage>

#include "DisplayShared/LocalizationStore.hpp"
#include "diagnostics/HealthChartFigures.hpp"
#include "diagnostics/qt/HealthChartView.hpp"
#include "kit/qt/KitPaint.hpp"
#include "tests/ui/home/HomeQtApp.hpp"

namespace tarnwick {
namespace {

using Metric = HealthGraphTimeline::Metric;
constexpr auto kEnglish = DisplaySenderLanguage::english;
// Half a second into its second, so a report 0.1 s into slot 300 is still in the past.
constexpr double kChartNow = 1'800'000'000.5;

HealthGraphTimeline timelineOf(std::vector<std::pair<int, HealthGraphTimeline::Slot>> reports) {
    // Slot 0 starts 300 s before the current second and slot 300 is the current one, so slot 290
    // becomes 1,799,999,990.1. The extra 0.1 keeps each time clear of the boundary between two
    // seconds. Frames and steady are cut to whole numbers because a sample stores them as
    // integers; the milliseconds pass through unchanged, unset included.
    std::vector<HealthSample> samples;
    for (const auto& [slot, values] : reports) {
        HealthSample s;
        s.sessionID = "s";
        s.time = std::floor(kChartNow) - 300 + slot + 0.1;
        if (values.frames) s.framesShown = static_cast<int64_t>(*values.frames);
        if (values.steady) s.onTimePercent = static_cast<int64_t>(*values.steady);
        s.panelP50Ms = values.milliseconds;
        samples.push_back(s);
    }
    return HealthGraphTimeline::build(samples, "s", kChartNow);
}

std::vector<HealthMetricChart*> chartsOf(QWidget& view) {
    std::vector<HealthMetricChart*> charts;
    // The order of the names fixes the indexes the tests use: 0 for frames, 1 for steady, 2 for
    // milliseconds. A child that is missing or of another type is skipped, which is why callers
    // check the size before relying on an index.
    for (const char* name : {"HealthGraph.frames", "HealthGraph.steady", "HealthGraph.milliseconds"})
        if (auto* chart = dynamic_cast<HealthMetricChart*>(view.findChild<QWidget*>(name))) charts.push_back(chart);
    return charts;
}

class HealthChartViewTest : public ::testing::Test {
protected:
    // Qt needs an application object before the first widget is constructed, so this has to run
    // ahead of each test body.
    void SetUp() override { testing::ensureHomeQtApplication(); }
};

TEST_F(HealthChartViewTest, AnEmptyGraphShowsNoReadingsUnderTopsOf60And100And50) {
    HealthChartView view(timelineOf({}), kEnglish, [] {});
    // The view is never shown, so nothing lays it out by itself: the size is set by hand, with the
    // height the view asks for at this point.
    view.resize(600, view.sizeHint().height());
    const auto charts = chartsOf(view);
    ASSERT_EQ(charts.size(), 3u);
    // Read from the same store the view draws on, so a change of wording does not break the test.
    const std::string none = LocalizationStore::shared().text("sender.diagnostics.no_readings", kEnglish);
    const double tops[] = {60, 100, 50};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(charts[i]->top(), tops[i]) << i;
        EXPECT_EQ(charts[i]->latestText().toStdString(), none) << i;
    }
    EXPECT_EQ(view.findChild<QWidget*>("HealthGraph.legend"), nullptr);
}

TEST_F(HealthChartViewTest, TopsRoundUpToTheirSteps) {
    struct Case {
        Metric metric;
        double largest;
        double top;
    };
    // A value already on a step stays there, 60 frames giving 60, while 61 goes up to 80. Small
    // values do not shrink the scale: 0.4 ms still gets a top of 50.
    const Case cases[] = {{Metric::frames, 61, 80},       {Metric::frames, 60, 60},  {Metric::milliseconds, 0.4, 50},
                          {Metric::milliseconds, 51, 60}, {Metric::steady, 100, 100}};
    for (const Case& c : cases) {
        // The conditional picks the field itself, so only the metric under test is filled and the
        // other two stay unset.
        HealthGraphTimeline::Slot slot;
        (c.metric == Metric::frames ? slot.frames : c.metric == Metric::steady ? slot.steady : slot.milliseconds) =
            c.largest;
        EXPECT_EQ(HealthChartFigures::upperBound(timelineOf({{299, slot}}), c.metric), c.top) << c.largest;
    }
}

TEST_F(HealthChartViewTest, ValuesAndLabelsFollowTheLanguage) {
    const auto de = DisplaySenderLanguage::german;
    // The flag asks for whole numbers: 12.34 ms loses its decimal with it. Frames come out whole
    // even without it, 59.6 as 60.
    EXPECT_EQ(HealthChartFigures::formattedValue(12.34, Metric::milliseconds, false, de), "12,3 ms");
    EXPECT_EQ(HealthChartFigures::formattedValue(12.34, Metric::milliseconds, true, de), "12 ms");
    EXPECT_EQ(HealthChartFigures::formattedValue(59.6, Metric::frames, false, kEnglish), "60 fps");
    EXPECT_EQ(HealthChartFigures::formattedValue(97, Metric::steady, false, kEnglish), "97%");
    const DiagnosticsTexts texts = [](std::string_view key, const LocalizationArguments& args) {
        return std::string(key) + (args.empty() ? "" : "=" + args.begin()->second);
    };
    // The label counts back from slot 300 in minutes: slot 0 is 300 s back, so 5, and slot 180 is
    // 120 s back, so 2. Slot 300 has its own text instead of zero minutes.
    EXPECT_EQ(HealthChartFigures::axisLabel(0, texts), "sender.diagnostics.minutes_ago=5");
    EXPECT_EQ(HealthChartFigures::axisLabel(180, texts), "sender.diagnostics.minutes_ago=2");
    EXPECT_EQ(HealthChartFigures::axisLabel(300, texts), "sender.diagnostics.now");
}

TEST_F(HealthChartViewTest, TheOutageBandTintsTheChartAndBringsTheLegend) {
    // One report 10 s ago: the outage 291..<301, and the line held at 30 fps.
    HealthChartView view(timelineOf({{290, {30.0, 90.0, 5.0}}}), kEnglish, [] {});
    view.resize(600, view.sizeHint().height());
    EXPECT_NE(view.findChild<QWidget*>("HealthGraph.legend"), nullptr);
    HealthMetricChart* frames = chartsOf(view)[0];
    EXPECT_EQ(frames->latestText().toStdString(), "30 fps");
    // Grabbing renders the widget into a pixmap without a window on screen.
    const QImage image = frames->grab().toImage();
    const QRectF plot = frames->plotRect();
    const int y = static_cast<int>(plot.top() + plot.height() * 0.2);  // above the line, off the grid
    // Second 296 lies within the band. Second 270 comes before the only report, so it has neither
    // band nor line and shows the plain background at the same height.
    const QColor inside = image.pixelColor(static_cast<int>(frames->xOf(296)), y);
    const QColor outside = image.pixelColor(static_cast<int>(frames->xOf(270)), y);
    // Checked first because the comparison below allows 2.5 per channel, and a very faint or
    // absent tint could slip through that.
    ASSERT_NE(inside, outside);
    // The kit's accent at 0.1 over what lies beside the band.
    const QColor accent = kitColor(frames, TWColorToken::accent);
    // One tenth of the tint plus nine tenths of the background: 100 over 200 gives 10 + 180 = 190.
    // The tolerance absorbs rounding to whole colour levels.
    auto expected = [](int over, int base) { return over * 0.1 + base * 0.9; };
    EXPECT_NEAR(inside.red(), expected(accent.red(), outside.red()), 2.5);
    EXPECT_NEAR(inside.green(), expected(accent.green(), outside.green()), 2.5);
    EXPECT_NEAR(inside.blue(), expected(accent.blue(), outside.blue()), 2.5);

    // A report in second 299 leaves only the current second without one, too short for an outage,
    // so there is no band to explain and no legend.
    HealthChartView quiet(timelineOf({{299, {30.0, 90.0, 5.0}}}), kEnglish, [] {});
    EXPECT_EQ(quiet.findChild<QWidget*>("HealthGraph.legend"), nullptr);
}

TEST_F(HealthChartViewTest, EachMarkIsReadByItsLabelAndValue) {
    // One report 10 s ago: a band over 291..<301, points 290 to 300 held at the report, the now point.
    const auto de = DisplaySenderLanguage::german;
    HealthChartView view(timelineOf({{290, {30.0, 90.0, 5.0}}}), de, [] {});
    view.resize(600, view.sizeHint().height());
    const auto charts = chartsOf(view);
    ASSERT_EQ(charts.size(), 3u);
    auto text = [de](const char* key, const LocalizationArguments& args = {}) {
        return QString::fromStdString(LocalizationStore::shared().text(key, de, args));
    };
    QAccessibleInterface* chart = QAccessible::queryAccessibleInterface(charts[2]);
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->text(QAccessible::Name).toStdString(),
              LocalizationStore::shared().text(HealthChartFigures::titleKey(Metric::milliseconds), de));
    // In the order they are seen: the heading read as one and the scale, the
    // marks on the plot, then the seconds under it.
    const int t = 1 + 3, marks = 1 + 11 + 1, times = 3;
    ASSERT_EQ(chart->childCount(), t + marks + times);
    EXPECT_EQ(chart->child(0)->role(), QAccessible::StaticText);
    EXPECT_EQ(chart->child(0)->text(QAccessible::Name), chart->text(QAccessible::Name) + ", " + charts[2]->latestText());
    EXPECT_EQ(chart->child(t + marks + times - 1)->text(QAccessible::Name).toStdString(),
              HealthChartFigures::axisLabel(300, [&](std::string_view key, const LocalizationArguments& args) {
                  return LocalizationStore::shared().text(key, de, args);
              }));
    EXPECT_EQ(chart->child(t + marks)->role(), QAccessible::StaticText) << "the seconds follow the marks";
    struct Expected {
        int child;
        QString name;
        QString value;
    };
    // The band is child 4 and carries no value. The first point, child 5, is 10 s old, which
    // counts as 0 whole minutes. The now point, child 16, repeats the held 5 ms with the German
    // comma.
    const Expected expected[] = {
        {t + 0, text("sender.diagnostics.missing_reports"), ""},
        {t + 1, text("sender.diagnostics.minutes_ago", {{"minutes", "0"}}), "5,0 ms"},
        {t + 12, text("sender.diagnostics.now"), "5,0 ms"},
    };
    for (const Expected& e : expected) {
        QAccessibleInterface* mark = chart->child(e.child);
        ASSERT_NE(mark, nullptr) << e.child;
        EXPECT_EQ(mark->text(QAccessible::Name), e.name) << e.child;
        EXPECT_EQ(mark->text(QAccessible::Value), e.value) << e.child;
        // Looking a child up by index and asking for its index must agree, or a screen reader
        // would lose its place.
        EXPECT_EQ(chart->indexOfChild(mark), e.child);
    }
    // The band covers its seconds; a point sits on its second.
    const QRect band = chart->child(t)->rect();
    // Accessible rectangles are in screen coordinates while xOf counts from the chart's left edge,
    // so the chart's origin is subtracted before comparing.
    const QPoint origin = charts[2]->mapToGlobal(QPoint(0, 0));
    EXPECT_NEAR(band.left() - origin.x(), charts[2]->xOf(291), 1);
    // The outage ends before 301, but the plot's last second is 300, so the band's right edge is
    // expected there.
    EXPECT_NEAR(band.right() - origin.x(), charts[2]->xOf(300), 1);
    EXPECT_NEAR(chart->child(t + 1)->rect().center().x() - origin.x(), charts[2]->xOf(290), 1);
    // An index one past the last child gives null instead of a stray interface.
    EXPECT_EQ(chart->child(t + marks + times), nullptr);
}

}  // namespace
}  // namespace tarnwick
