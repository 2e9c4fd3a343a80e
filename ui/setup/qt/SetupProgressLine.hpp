#pragma once
// The progress line in a setup page's footer: one cell per section of a
// SetupProgress, a label (a check before a done section's name) over a thin
// bar filled by the section's share. A new progress with as many sections
// fills its bars on a spring after 140 ms and lands the new checks with a
// bounce; fewer or more sections, reduce motion or a streamed window change at
// once. Where the sections' labels do not fit whole beside the page's buttons
// the line shows its narrow form instead, one wide section ("Step n of N"),
// so that no label is cut. One element for assistive tools, named by the
// progress shown. Main thread.

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "kit/MotionTrack.hpp"
#include "ui/setup/SetupProgress.hpp"

namespace tarnwick {

class FrameDriver;

class SetupProgressLine : public QWidget {
public:
    static constexpr double kCellWidth = 57.2;
    static constexpr double kCellSpacing = 9.88;
    static constexpr double kBarHeight = 3.12;

    SetupProgressLine(SetupProgress progress, SetupProgress::TextOf text, QWidget* parent = nullptr);
    ~SetupProgressLine() override;
    void setProgress(SetupProgress progress);
    const SetupProgress& progress() const { return progress_; }
    // The one-section form shown where the sections' labels do not fit.
    void setNarrowForm(std::optional<SetupProgress> narrow);
    // Whether the line shows its narrow form at its present width.
    bool showsNarrowForm() const;
    // Whether every label of the sections fits whole in `available` points.
    bool labelsFitWithin(double available) const;
    // Each section's cell width: its own width, or wider when its label (with
    // the room a check takes) would run into the next section.
    std::vector<double> cellWidths() const;
    // The cells as drawn in `available` points: their own widths when they
    // fit; else each gives up its room beyond its label in proportion, so
    // the last label still shows beside the page's buttons.
    std::vector<double> cellWidthsWithin(double available) const;
    // The bar of section `i` filled now (0…1) and its check's opacity.
    double fill(size_t i) const;
    double checkOpacity(size_t i) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Each label's width with the room of its check.
    std::vector<double> labelWidths() const;
    double now() const;
    void paintNarrowForm(QPainter& painter);
    void nameForAssistiveTools();

    SetupProgress progress_;
    std::optional<SetupProgress> narrow_;
    SetupProgress::TextOf text_;
    std::vector<MotionTrack> fills_;
    std::vector<MotionTrack> checks_;
    std::unique_ptr<FrameDriver> frames_;
};

}  // namespace tarnwick
