#pragma once
// The five-minute health graph: a header with the title, the export button and
// (with an outage) the legend; the frames, on-time and panel-delay charts
// stacked, each with its latest value; a footnote on held readings.

#include <QWidget>

#include <functional>
#include <vector>

#include "diagnostics/HealthChartFigures.hpp"
#include "diagnostics/HealthGraphTimeline.hpp"
#include "DisplayShared/DisplaySenderLanguage.hpp"

class QHBoxLayout;
class QVBoxLayout;

namespace tarnwick {

class HealthMetricChart;

class HealthChartView : public QWidget {
public:
    HealthChartView(HealthGraphTimeline timeline, DisplaySenderLanguage language, std::function<void()> onExport,
                    QWidget* parent = nullptr);
    // Draws another five minutes in the same charts; the legend comes and goes with the outages.
    void setTimeline(const HealthGraphTimeline& timeline);

private:
    void showLegend(bool shown);

    DisplaySenderLanguage language_;
    QHBoxLayout* header_;
    QWidget* legend_ = nullptr;
    std::vector<HealthMetricChart*> charts_;
};

// One metric's heading and chart, painted: bands, line, now point, axes.
class HealthMetricChart : public QWidget {
public:
    HealthMetricChart(const HealthGraphTimeline& timeline, HealthGraphTimeline::Metric metric,
                      DisplaySenderLanguage language, QWidget* parent = nullptr);
    void setTimeline(const HealthGraphTimeline& timeline);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {200, sizeHint().height()}; }
    // The top of the vertical scale and the heading's latest value, as drawn.
    double top() const { return top_; }
    QString latestText() const { return latest_; }
    // The plot area in widget coordinates and the x of a slot in it.
    QRectF plotRect() const;
    double xOf(double second) const;
    // The marks as assistive technology reads them (each band, line point and
    // the now point), and where each is drawn.
    const std::vector<HealthChartFigures::MarkLabel>& marks() const { return marks_; }
    QRectF markRect(size_t index) const;
    // The words it draws besides the marks, where each is drawn: the heading
    // (its title and latest value, read as one), the scale's values and the
    // seconds under the delay chart.
    struct DrawnText {
        QString text;
        QRectF rect;
    };
    std::vector<DrawnText> drawnTexts() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double chartHeight() const;
    bool labelsBelow() const;
    double yOf(double value) const;

    HealthGraphTimeline timeline_;
    HealthGraphTimeline::Metric metric_;
    DisplaySenderLanguage language_;
    double top_ = 0;
    QString title_;
    QString latest_;
    std::vector<HealthChartFigures::MarkLabel> marks_;
};

}  // namespace tarnwick
