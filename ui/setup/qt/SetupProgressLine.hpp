#pragma once
// The progress line in a setup page's footer: one cell per section of a
// SetupProgress, 57.2 points wide (114.4 for a wide one), a label at its
// natural size (a check before a done section's name) over a thin bar as wide
// as the cell, filled by the section's share. A new progress with as many
// sections fills its bars on a spring after 140 ms, moves the sections'
// colours to their new phases on the (0.42, 0, 0.58, 1) curve over 160 ms
// after 140 ms and lands the new checks with a bounce; fewer or more
// sections, reduce motion or a streamed window change at once. Where a label
// would run into the next one, or the labels do not fit beside the page's
// buttons, the line shows its narrow form instead, one wide section ("Step n
// of N"), so that no label is cut. One element for assistive tools, named by
// the progress shown. Main thread.

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "kit/KitColor.hpp"
#include "kit/MotionTrack.hpp"
#include "kit/qt/KitAccessible.hpp"
#include "ui/setup/SetupProgress.hpp"

namespace tarnwick {

class FrameDriver;

// A screen reader reads it as one text: the section it is in and how far.
class SetupProgressLine : public QWidget, public SpokenText {
public:
    static constexpr double kCellWidth = 57.2;
    static constexpr double kCellSpacing = 9.88;
    static constexpr double kBarHeight = 3.12;

    SetupProgressLine(SetupProgress progress, SetupProgress::TextOf text, QWidget* parent = nullptr);
    ~SetupProgressLine() override;
    void setProgress(SetupProgress progress);
    // The progress the page before showed: on its first showing the line
    // starts there and moves to its own as a change of progress does.
    void followFrom(SetupProgress before);
    const SetupProgress& progress() const { return progress_; }
    QString spokenText() const override { return accessibleName(); }
    // The one-section form shown where the sections' labels do not fit.
    void setNarrowForm(std::optional<SetupProgress> narrow);
    // Whether the line shows its narrow form at its present width.
    bool showsNarrowForm() const;
    // Whether every label of the sections stands whole and clear of the next
    // one in `available` points.
    bool labelsFitWithin(double available) const;
    // Each section's cell width (57.2, or 114.4 when wide).
    std::vector<double> cellWidths() const;
    // The bar of section `i` filled now (0…1), its check's opacity, and how
    // far its colours went from the phase before to its own (0…1).
    double fill(size_t i) const;
    double checkOpacity(size_t i) const;
    double phaseShare(size_t i) const;
    // The colour of section `i`'s label now.
    QColor labelColour(size_t i) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Each label's width as drawn, with a done section's check.
    std::vector<double> labelWidths() const;
    // From the first cell's start to the end of the last label or cell.
    double extent() const;
    // A colour of section `i` for its phase, between the phase before and its own.
    QColor phaseColour(size_t i, TWColorToken (*of)(SetupProgress::Section::Phase)) const;
    double now() const;
    void paintNarrowForm(QPainter& painter);
    void nameForAssistiveTools();
    // Every section shown as it is, without motion.
    void restAt(const SetupProgress& progress);

    SetupProgress progress_;
    std::optional<SetupProgress> narrow_;
    std::optional<SetupProgress> before_;
    SetupProgress::TextOf text_;
    std::vector<MotionTrack> fills_;
    std::vector<MotionTrack> checks_;
    // Each section's phase before the last change, and the share of the way to its own.
    std::vector<SetupProgress::Section::Phase> phasesBefore_;
    std::vector<MotionTrack> phaseShares_;
    std::unique_ptr<FrameDriver> frames_;
};

}  // namespace tarnwick
