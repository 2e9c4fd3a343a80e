/*
 * Builds the health graph out of one painted chart per metric and gives each chart a matching tree
 * of accessible parts. A timeline enters through the view, which hands it to its charts; each
 * chart keeps a copy and works out its scale, latest value and marks from it. Painting and the
 * accessible parts both read that stored state through the same geometry helpers, so what is read
 * aloud lies where it is drawn. The order of the drawn texts is shared knowledge between the chart
 * and its accessible parts, and the two must change together.
 */
#include "diagnostics/qt/HealthChartView.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

#include "DisplayShared/LocalizationStore.hpp"
#include "diagnostics/HealthChartFigures.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/PageKit.hpp"
#include "kit/qt/PaintedPartFace.hpp"
#include "kit/qt/ToQString.hpp"

namespace tarnwick {

namespace {

using Metric = HealthGraphTimeline::Metric;
// Heights and widths in widget units. The scale's values have a column of their own at the left,
// and the plot starts 6 to the right of it.
constexpr double kHeadingHeight = 20;
constexpr double kAxisWidth = 48;
constexpr double kLabelsHeight = 16;

// The language is captured by value, so the returned function stays usable after the caller's
// variable is gone.
DiagnosticsTexts textsIn(DisplaySenderLanguage language) {
    return [language](std::string_view key, const LocalizationArguments& args) {
        return LocalizationStore::shared().text(key, language, args);
    };
}

// The chart's parts in the order they are seen: the heading and the scale's
// values, the marks on the plot, then the seconds under it.
struct ChartPart {
    // Tells which list `index` counts in: true for drawnTexts(), false for marks().
    bool drawnText;
    size_t index;  // of the drawn texts, or of the marks
};

// One heading and three scale values, which drawnTexts() must put first. A text added before or
// among them needs this count changed as well.
constexpr size_t kHeadingAndScale = 4;

// Maps a child's position to its part, or to nothing outside the range. With 7 texts and 10 marks,
// positions 0 to 3 are texts 0 to 3, 4 to 13 are marks 0 to 9, and 14 to 16 are texts 4 to 6 (14 -
// 10 = 4). A chart without seconds has 4 texts, so its marks are the last children.
std::optional<ChartPart> chartPartAt(const HealthMetricChart& chart, int position) {
    if (position < 0) return std::nullopt;
    const size_t at = static_cast<size_t>(position), texts = chart.drawnTexts().size(), marks = chart.marks().size();
    const size_t leading = std::min(texts, kHeadingAndScale);
    if (at < leading) return ChartPart{true, at};
    if (at < leading + marks) return ChartPart{false, at - leading};
    if (at < texts + marks) return ChartPart{true, at - marks};
    return std::nullopt;
}

// One piece of a chart for assistive technology: a text it draws, or a mark
// with its label and value; and where it is drawn. Lives as long as the
// chart's interface.
class ChartMarkAccessible : public PaintedPartFace {
public:
    // Keeps a position and no copy of the part, so each question is answered from the chart's
    // present state. After a refresh the same face can stand for something else: with 10 marks
    // position 14 is the first seconds label, with 12 marks it is mark 10.
    ChartMarkAccessible(HealthMetricChart* chart, int index) : PaintedPartFace(chart), chart_(chart), index_(index) {}
    // Turns false when the chart is destroyed, which clears the QPointer, or when a new timeline
    // leaves fewer parts than this position needs.
    bool isValid() const override { return chart_ && chartPartAt(*chart_, index_).has_value(); }
    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        // A drawn text has only a name, while a mark has a label as its name and a reading as its
        // value.
        if (auto drawn = drawnText()) return t == QAccessible::Name ? drawn->text : QString();
        const auto& mark = chart_->marks()[markIndex()];
        if (t == QAccessible::Name) return qs(mark.label);
        if (t == QAccessible::Value) return qs(mark.value);
        return {};
    }
    QRect rect() const override {
        if (!isValid()) return {};
        // Rectangles are in the chart's own coordinates and are computed at each call, so they
        // follow a resize or move; assistive technology expects screen coordinates.
        const auto drawn = drawnText();
        const QRectF area = drawn ? drawn->rect : chart_->markRect(markIndex());
        return QRect(chart_->mapToGlobal(area.topLeft().toPoint()), area.size().toSize());
    }
    QAccessible::Role role() const override { return drawnText() ? QAccessible::StaticText : QAccessible::Graphic; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.readOnly = true;
        return state;
    }

private:
    // Empty when the position stands for a mark, which is how the callers tell the two kinds
    // apart.
    std::optional<HealthMetricChart::DrawnText> drawnText() const {
        const auto part = chartPartAt(*chart_, index_);
        if (!part || !part->drawnText) return std::nullopt;
        return chart_->drawnTexts()[part->index];
    }
    // Precondition: the position stands for a mark. The result of chartPartAt() is used unchecked,
    // so text() and rect() first test isValid() and drawnText().
    size_t markIndex() const { return chartPartAt(*chart_, index_)->index; }

    QPointer<HealthMetricChart> chart_;
    int index_;
};

// The chart as a whole, its texts and marks as children.
class ChartAccessible : public QAccessibleWidget {
public:
    explicit ChartAccessible(HealthMetricChart* chart) : QAccessibleWidget(chart, QAccessible::Chart), chart_(chart) {}
    // Must add up the same two lists that chartPartAt() divides, or some parts could not be
    // reached.
    int childCount() const override {
        return chart_ ? static_cast<int>(chart_->drawnTexts().size() + chart_->marks().size()) : 0;
    }
    QAccessibleInterface* child(int index) const override {
        if (index >= childCount()) return nullptr;
        // The face is made by the function passed in, when faces_ asks for it. faces_ is mutable
        // because child() is const.
        return faces_.at(index, [&] { return new ChartMarkAccessible(chart_, index); });
    }
    int indexOfChild(const QAccessibleInterface* child) const override { return faces_.indexOf(child); }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

private:
    HealthMetricChart* chart_;
    mutable PaintedPartFaces faces_;
};

// Qt offers the factory objects of other classes too; null leaves those to the other factories.
QAccessibleInterface* chartAccessibleFactory(const QString&, QObject* object) {
    if (auto* chart = dynamic_cast<HealthMetricChart*>(object)) return new ChartAccessible(chart);
    return nullptr;
}

// The legend's square: accent at 0.1, outlined at 0.3.
class OutageSwatch : public QWidget {
public:
    OutageSwatch() { setFixedSize(10, 10); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor fill = kitColor(this, TWColorToken::accent);
        QColor edge = fill;
        fill.setAlphaF(0.1);
        edge.setAlphaF(0.3);
        p.fillRect(rect(), fill);
        p.setPen(QPen(edge, 1));
        // A pen 1 wide is centred on its path, so the half-unit inset keeps the outline inside the
        // 10 by 10 square.
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

}  // namespace

// The charts and header widgets become children of this view through its layouts, so the raw
// pointers kept here own nothing. The timeline is only read during construction, since each chart
// stores its own copy.
HealthChartView::HealthChartView(HealthGraphTimeline timeline, DisplaySenderLanguage language,
                                 std::function<void()> onExport, QWidget* parent)
    : QWidget(parent), language_(language), header_(new QHBoxLayout) {
    setObjectName("HealthGraph");
    const DiagnosticsTexts texts = textsIn(language);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(14);

    header_->addWidget(new KitText(qs(texts("sender.diagnostics.last_five_minutes", {})), kitFont(11), TWColorToken::text2));
    header_->addStretch(1);
    auto* exportButton = new KitButton(qs(texts("sender.diagnostics.export_graph", {})), std::move(onExport));
    exportButton->setObjectName("HealthGraph.export");  // its identifier; it is read by its title
    header_->addWidget(exportButton);
    // Comes after the button is added, so the legend stands at the trailing end. A later
    // showLegend() appends as well and gives the same order.
    showLegend(!timeline.outages.empty());
    stack->addLayout(header_);
    for (Metric metric : HealthGraphTimeline::allMetrics) {
        charts_.push_back(new HealthMetricChart(timeline, metric, language));
        stack->addWidget(charts_.back());
    }
    auto* footnote = new KitText(qs(texts("sender.diagnostics.held_readings", {})), kitFont(11), TWColorToken::text2);
    footnote->setWrap(true);
    stack->addWidget(footnote);
}

void HealthChartView::setTimeline(const HealthGraphTimeline& timeline) {
    showLegend(!timeline.outages.empty());
    for (HealthMetricChart* chart : charts_) chart->setTimeline(timeline);
}

void HealthChartView::showLegend(bool shown) {
    // Nothing happens when the legend is already in the wanted state, so a refresh that leaves
    // outages present keeps the same widget.
    if (shown == (legend_ != nullptr)) return;
    if (!shown) {
        // Destroying the widget also removes it from the header's layout and destroys the swatch
        // and text in it. The pointer must then be cleared, because it is what records whether the
        // legend is shown.
        delete legend_;
        legend_ = nullptr;
        return;
    }
    const DiagnosticsTexts texts = textsIn(language_);
    legend_ = new QWidget;
    legend_->setObjectName("HealthGraph.legend");
    auto* row = new QHBoxLayout(legend_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    row->addWidget(new OutageSwatch);
    row->addWidget(new KitText(qs(texts("sender.diagnostics.missing_reports", {})), kitFont(11), TWColorToken::text2));
    header_->addWidget(legend_);
}

HealthMetricChart::HealthMetricChart(const HealthGraphTimeline& timeline, Metric metric, DisplaySenderLanguage language,
                                     QWidget* parent)
    : QWidget(parent), metric_(metric), language_(language) {
    title_ = qs(textsIn(language)(HealthChartFigures::titleKey(metric_), {}));
    // The chart's face is known before anything asks for it (a new name tells a listening screen reader).
    static const bool factoryInstalled = (QAccessible::installFactory(chartAccessibleFactory), true);
    (void)factoryInstalled;
    setAccessibleName(title_);
    setObjectName(metric_ == Metric::frames ? "HealthGraph.frames"
                  : metric_ == Metric::steady ? "HealthGraph.steady" : "HealthGraph.milliseconds");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setTimeline(timeline);
}

// Everything derived from the timeline is renewed here together, so the scale, heading and marks
// agree at the next paint. timeline_ is set first because the figures after it are computed from
// the stored copy.
void HealthMetricChart::setTimeline(const HealthGraphTimeline& timeline) {
    const DiagnosticsTexts texts = textsIn(language_);
    timeline_ = timeline;
    top_ = HealthChartFigures::upperBound(timeline_, metric_);
    std::optional<double> last;
    // Only the last slot counts as the latest value. If it holds no reading, the heading says so
    // even when earlier slots have readings.
    if (!timeline_.secondSlots.empty()) last = HealthGraphTimeline::value(timeline_.secondSlots.back(), metric_);
    latest_ = last ? qs(HealthChartFigures::formattedValue(*last, metric_, false, language_))
                   : qs(texts("sender.diagnostics.no_readings", {}));
    marks_ = HealthChartFigures::markLabels(timeline_, metric_, language_, texts);
    update();
}

double HealthMetricChart::chartHeight() const { return metric_ == Metric::milliseconds ? 92 : 76; }
bool HealthMetricChart::labelsBelow() const { return metric_ == Metric::milliseconds; }

QSize HealthMetricChart::sizeHint() const {
    // The delay chart needs 20 + 6 + 92 + 16 = 134, the others 20 + 6 + 76 = 102. The vertical
    // size policy is fixed, so this is the height a layout gives.
    return {560, static_cast<int>(kHeadingHeight + 6 + chartHeight() + (labelsBelow() ? kLabelsHeight : 0))};
}

QRectF HealthMetricChart::plotRect() const {
    // Leaves 6 above and below the plot inside the chart's height, so the scale values at top and
    // bottom have room. At width 560 the delay plot starts at (54, 32) and is 505 by 80.
    return {kAxisWidth + 6, kHeadingHeight + 6 + 6, width() - kAxisWidth - 6 - 1, chartHeight() - 12};
}

// The plot's width stands for 300 seconds, oldest at the left. At width 560, second 180 lies at 54
// + 505 * 0.6 = 357.
double HealthMetricChart::xOf(double second) const {
    const QRectF plot = plotRect();
    return plot.left() + plot.width() * second / 300.0;
}

double HealthMetricChart::yOf(double value) const {
    const QRectF plot = plotRect();
    // Larger values lie higher, and those outside the scale are held at its edge. With a top of
    // 100 and a plot 80 high, 25 lies 20 above the bottom, and 130 lies on the top line.
    return plot.bottom() - plot.height() * std::clamp(value / top_, 0.0, 1.0);
}

QRectF HealthMetricChart::markRect(size_t index) const {
    if (index >= marks_.size()) return {};
    const auto& mark = marks_[index];
    const QRectF plot = plotRect();
    // A mark without a reading is a band over the plot's full height; one with a reading gets a 6
    // by 6 box centred on its point.
    if (!mark.reading) return QRectF(QPointF(xOf(mark.first), plot.top()), QPointF(xOf(mark.last), plot.bottom()));
    return QRectF(xOf(mark.first) - 3, yOf(*mark.reading) - 3, 6, 6);
}

// Must repeat the rectangles and conditions of paintEvent(), which draws these words itself. The
// title and latest value are two drawings there but one entry here.
std::vector<HealthMetricChart::DrawnText> HealthMetricChart::drawnTexts() const {
    std::vector<DrawnText> texts{{title_ + ", " + latest_, QRectF(0, 0, width(), kHeadingHeight)}};
    for (double value : {top_, top_ / 2, 0.0})
        texts.push_back({qs(HealthChartFigures::formattedValue(value, metric_, true, language_)),
                         QRectF(0, yOf(value) - 8, kAxisWidth, 16)});
    if (labelsBelow()) {
        const DiagnosticsTexts words = textsIn(language_);
        // The plot's bottom plus its 6 of margin: in the delay chart 112 + 6 = 118, which leaves
        // exactly the 16 for labels within the height of 134.
        const double y = plotRect().bottom() + 6;
        const double w = 140;
        texts.push_back({qs(HealthChartFigures::axisLabel(0, words)), QRectF(xOf(0), y, w, kLabelsHeight)});
        texts.push_back({qs(HealthChartFigures::axisLabel(180, words)), QRectF(xOf(180) - w / 2, y, w, kLabelsHeight)});
        texts.push_back({qs(HealthChartFigures::axisLabel(300, words)), QRectF(xOf(300) - w, y, w, kLabelsHeight)});
    }
    return texts;
}

void HealthMetricChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = kitColor(this, TWColorToken::accent);
    const QColor text1 = kitColor(this, TWColorToken::text1);
    const QColor text2 = kitColor(this, TWColorToken::text2);
    const QColor grid = kitColor(this, TWColorToken::separator);

    // The heading: title, and the latest value at the trailing edge.
    p.setFont(kitFont(13));
    p.setPen(text1);
    const QRectF heading(0, 0, width(), kHeadingHeight);
    p.drawText(heading, Qt::AlignLeft | Qt::AlignVCenter, title_);
    QFont digits = kitFont(13);
    digits.setStyleHint(QFont::Monospace);
    p.setFont(digits);
    p.setPen(text2);
    p.drawText(heading, Qt::AlignRight | Qt::AlignVCenter, latest_);

    const QRectF plot = plotRect();

    // Grid and the vertical labels at 0, half and the top.
    p.setFont(kitFont(11));
    for (double value : {0.0, top_ / 2, top_}) {
        const double y = yOf(value);
        p.setPen(QPen(grid, 0.5));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(text2);
        p.drawText(QRectF(0, y - 8, kAxisWidth, 16), Qt::AlignRight | Qt::AlignVCenter,
                   qs(HealthChartFigures::formattedValue(value, metric_, true, language_)));
    }
    QColor vertical = grid;
    // Scales the theme colour's own alpha instead of setting a fixed one, so the vertical lines
    // stay fainter than the horizontal ones in any theme.
    vertical.setAlphaF(vertical.alphaF() * 0.5);
    p.setPen(QPen(vertical, 0.5));
    for (int second = 0; second <= 300; second += 60) p.drawLine(QPointF(xOf(second), plot.top()), QPointF(xOf(second), plot.bottom()));

    // Outage bands, then the line, then the now point.
    QColor band = accent;
    band.setAlphaF(0.1);
    for (const auto& outage : timeline_.outages) {
        // A band that runs past the graph is cut at its right edge: one from 280 to 310 is filled
        // up to 300.
        const double right = xOf(std::min(outage.upper, 300));
        p.fillRect(QRectF(QPointF(xOf(outage.lower), plot.top()), QPointF(right, plot.bottom())), band);
    }
    QPainterPath line;
    bool drawing = false;
    for (size_t i = 0; i < timeline_.secondSlots.size(); ++i) {
        auto value = HealthGraphTimeline::value(timeline_.secondSlots[i], metric_);
        // A slot without a reading adds no point and does not break the line. With readings in
        // slots 0 and 3 only, one straight segment joins them.
        if (!value) continue;
        const QPointF point(xOf(static_cast<double>(i)), yOf(*value));
        if (drawing) line.lineTo(point);
        else line.moveTo(point);
        drawing = true;
    }
    QPen pen(accent, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(line);
    if (!timeline_.secondSlots.empty())
        if (auto last = HealthGraphTimeline::value(timeline_.secondSlots.back(), metric_)) {
            // Drawn under the same condition that gives the heading a figure, so the dot and the
            // figure come and go together.
            p.setPen(Qt::NoPen);
            p.setBrush(accent);
            p.drawEllipse(QPointF(xOf(300), yOf(*last)), 2.0, 2.0);
        }

    // Seconds labels under the delay chart only: 0 leading, 180 centred, 300 trailing.
    if (labelsBelow()) {
        const DiagnosticsTexts texts = textsIn(language_);
        p.setPen(text2);
        const double y = plot.bottom() + 6;
        const double w = 140;
        p.drawText(QRectF(xOf(0), y, w, kLabelsHeight), Qt::AlignLeft | Qt::AlignTop, qs(HealthChartFigures::axisLabel(0, texts)));
        // The box is centred on its second: at width 560 it runs from 357 - 70 = 287 to 427. The
        // outer two labels are set inward from the plot's edges instead.
        p.drawText(QRectF(xOf(180) - w / 2, y, w, kLabelsHeight), Qt::AlignHCenter | Qt::AlignTop,
                   qs(HealthChartFigures::axisLabel(180, texts)));
        p.drawText(QRectF(xOf(300) - w, y, w, kLabelsHeight), Qt::AlignRight | Qt::AlignTop,
                   qs(HealthChartFigures::axisLabel(300, texts)));
    }
}

}  // namespace tarnwick
