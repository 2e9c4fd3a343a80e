/*
 * Draws a row of labelled bars and moves them from one progress to the next. Four parallel vectors
 * hold a fill track, a check track, the phase before and a colour share per section; restAt
 * rebuilds them at rest, and setProgress retargets them when the section count is unchanged. A
 * frame driver repaints while a track is unfinished, and painting reads the tracks at the driver's
 * present time. Label and cell widths decide the size hint and whether the one-section form
 * replaces the row, so a change of progress, narrow form or width also renews the spoken name.
 */
#include "ui/setup/qt/SetupProgressLine.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "kit/qt/KitPaint.hpp"
#include "kit/qt/Keycaps.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/MotionWindow.hpp"

namespace tarnwick {

namespace {

using Phase = SetupProgress::Section::Phase;
// The label row, the gap and the 3.12 point bar stack to 21.8 points, which sizeHint rounds up to
// 22.
constexpr double kLabelHeight = 14;
constexpr double kGap = 4.68;
constexpr double kCheckSize = 9.6;
constexpr double kCheckSpacing = 2.6;

// A done section leaves the switch by break and takes the return at the end.
TWColorToken labelToken(Phase phase) {
    switch (phase) {
        case Phase::ahead: return TWColorToken::setupText3;
        case Phase::on: return TWColorToken::setupText1;
        case Phase::done: break;
    }
    return TWColorToken::setupText2;
}

// Sections ahead and on share one token, so a bar's colour changes only on the way into or out of
// done.
TWColorToken barFillToken(Phase phase) { return phase == Phase::done ? TWColorToken::setupText3 : TWColorToken::setupText1; }

// The phases' colours move on this curve, over 160 ms after the bars' 140 ms.
KitAnimation phaseChange() { return KitAnimation::curve(BezierPoints{0.42, 0, 0.58, 1}, 160, 140); }

// Blends each channel, alpha included, on its own. The share is clamped, so the result stays
// between the two colours: a channel going from 0.2 to 0.6 at share 0.25 gives 0.3.
QColor mixed(const QColor& from, const QColor& to, double share) {
    const double t = std::clamp(share, 0.0, 1.0);
    return QColor::fromRgbF(static_cast<float>(from.redF() + (to.redF() - from.redF()) * t),
                            static_cast<float>(from.greenF() + (to.greenF() - from.greenF()) * t),
                            static_cast<float>(from.blueF() + (to.blueF() - from.blueF()) * t),
                            static_cast<float>(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
}

}  // namespace

// An empty text function is replaced by the English one, because measuring, naming and painting
// all call text_ without a check.
SetupProgressLine::SetupProgressLine(SetupProgress progress, SetupProgress::TextOf text, QWidget* parent)
    : QWidget(parent), progress_(std::move(progress)), text_(text ? std::move(text) : SetupProgress::textIn(DisplaySenderLanguage::english)),
      frames_(std::make_unique<FrameDriver>(this, [this](double t) {
          // The repaint is asked for before the tracks are checked, so the frame on which the last
          // one finishes is drawn too.
          update();
          for (const auto* tracks : {&fills_, &checks_, &phaseShares_})
              for (const MotionTrack& track : *tracks)
                  if (!track.finished(t)) return true;
          return false;
      })) {
    setObjectName("setup.progressLine");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    restAt(progress_);
    nameForAssistiveTools();
}

// Sizes the four vectors to the given sections, which setProgress relies on when it indexes them.
// The phase before equals the section's own and the share is 1, so no colour blend is left over.
void SetupProgressLine::restAt(const SetupProgress& progress) {
    fills_.clear();
    checks_.clear();
    phasesBefore_.clear();
    phaseShares_.clear();
    for (const auto& s : progress.sections) {
        fills_.push_back(MotionTrack::at(s.share));
        checks_.push_back(MotionTrack::at(s.phase == Phase::done ? 1 : 0));
        phasesBefore_.push_back(s.phase);
        phaseShares_.push_back(MotionTrack::at(1));
    }
}

// Only stores the start; the motion begins in showEvent, where the widget stands in its window. A
// start equal to the present progress is ignored, as there is nothing to move.
void SetupProgressLine::followFrom(SetupProgress before) {
    if (before == progress_) return;
    before_ = std::move(before);
}

void SetupProgressLine::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!before_) return;
    // Shown now, the line moves from the page before's progress on the window's clock.
    SetupProgress own = std::move(progress_);
    // The earlier progress becomes the present one for a moment, at rest, so that setProgress sees
    // a real difference and animates it. Clearing before_ keeps a later showing from playing the
    // move again.
    progress_ = std::move(*before_);
    before_.reset();
    restAt(progress_);
    setProgress(std::move(own));
}

// The driver's callback updates this widget and reads the tracks, so it goes first, while both
// still exist.
SetupProgressLine::~SetupProgressLine() { frames_.reset(); }

double SetupProgressLine::now() const { return frames_->now(); }

// Compares the new progress with progress_ section by section and gives each track its new target
// from the present time. Equal progress returns early and leaves running motion alone.
void SetupProgressLine::setProgress(SetupProgress progress) {
    if (progress == progress_) return;
    const bool sameCount = progress.sections.size() == progress_.sections.size();
    const bool full = MotionWindow::contextOf(this).mode() == TWKitMotionMode::full;
    const double t = now();
    // With another count the old tracks match no section, so they are rebuilt at rest and the loop
    // below is skipped.
    if (!sameCount) restAt(progress);
    for (size_t i = 0; sameCount && i < progress.sections.size(); ++i) {
        const auto& s = progress.sections[i];
        // The check is compared with its track's target, not its present value: a check still
        // waiting out its delay already has target 1 and does not count as arriving again.
        const double check = s.phase == Phase::done ? 1 : 0;
        fills_[i].animate(s.share, t, full ? std::optional(KitAnimation::spring(0.4, 1, 140)) : std::nullopt);
        // A check arrives with a bounce after 260 ms and goes at once.
        const bool arrives = check > checks_[i].to;
        checks_[i].animate(check, t, full && arrives ? std::optional(KitAnimation::spring(0.4, 0.45, 260)) : std::nullopt);
        // A change may interrupt an earlier one, so the start is whichever phase shows more now.
        // With on to done at share 0.3 the section still counts as on; at 0.5 or more it counts as
        // done.
        const Phase shown = phaseShares_[i].value(t) < 0.5 ? phasesBefore_[i] : progress_.sections[i].phase;
        // Going back to the phase that still shows, or moving without full motion, needs no blend:
        // the section rests in its new phase at once.
        if (!full || shown == s.phase) {
            phasesBefore_[i] = s.phase;
            phaseShares_[i].set(1, t);
        } else {
            // The colours go from the phase shown now to the new one.
            phasesBefore_[i] = shown;
            // The share is put back to 0 first, otherwise the new blend would begin at the value
            // the interrupted one had reached.
            phaseShares_[i].set(0, t);
            phaseShares_[i].animate(1, t, phaseChange());
        }
    }
    // Stored only after the loop, which still reads the old phases from progress_. The name and
    // the size hint depend on the new value, as a done section's label is wider by its check, so
    // they are renewed after it.
    progress_ = std::move(progress);
    nameForAssistiveTools();
    updateGeometry();
    update();
    frames_->run();
}

// An empty value takes the narrow form away. The size hint is measured from progress_ alone, so
// the layout need not be told.
void SetupProgressLine::setNarrowForm(std::optional<SetupProgress> narrow) {
    if (narrow == narrow_) return;
    narrow_ = std::move(narrow);
    nameForAssistiveTools();
    update();
}

// Each label but the last may take its cell plus 7.28 points: 64.48 after a plain cell, so a label
// 64 wide passes and one 65 wide fails. The last label has no neighbour and counts through extent,
// with half a point of tolerance.
bool SetupProgressLine::labelsFitWithin(double available) const {
    const std::vector<double> labels = labelWidths();
    const std::vector<double> cells = cellWidths();
    // A label may reach into the spacing after its cell, keeping clear of the next label.
    for (size_t i = 0; i + 1 < labels.size(); ++i)
        if (labels[i] > cells[i] + kCellSpacing - kCheckSpacing) return false;
    return extent() <= available + 0.5;
}

// The last section ends the row without spacing and counts with the wider of its cell and label:
// two plain cells before a last label of 80 give 2 × 67.08 + 80 = 214.16. No sections give 0.
double SetupProgressLine::extent() const {
    const std::vector<double> labels = labelWidths();
    const std::vector<double> cells = cellWidths();
    double x = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i + 1 == cells.size()) return x + std::max(cells[i], labels[i]);
        x += cells[i] + kCellSpacing;
    }
    return 0;
}

// Measured at the widget's present width, so the answer can change with a resize. A single section
// keeps the ordinary form.
bool SetupProgressLine::showsNarrowForm() const {
    return narrow_ && progress_.sections.size() > 1 && !labelsFitWithin(width());
}

// Must run after progress_, narrow_ or the width changed, since it asks which form is showing. A
// single section gets an empty description.
void SetupProgressLine::nameForAssistiveTools() {
    const SetupProgress& shown = showsNarrowForm() ? *narrow_ : progress_;
    setAccessibleName(QString::fromStdString(shown.accessibilityLabel(text_)));
    // The name says where the walk is; the sections' labels drawn along the line follow it.
    QStringList labels;
    if (shown.sections.size() > 1)
        for (const auto& section : shown.sections) labels << QString::fromStdString(text_(section.key, section.values));
    setAccessibleDescription(labels.join(", "));
    spokenTextChanged(this);
}

void SetupProgressLine::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    nameForAssistiveTools();
}

// The present track value held within 0 and 1; an index without a track counts as empty.
double SetupProgressLine::fill(size_t i) const {
    return i < fills_.size() ? std::clamp(fills_[i].value(now()), 0.0, 1.0) : 0;
}

// The check's spring bounces, so its value is clamped before it serves as an opacity.
double SetupProgressLine::checkOpacity(size_t i) const {
    return i < checks_.size() ? std::clamp(checks_[i].value(now()), 0.0, 1.0) : 0;
}

// An index without a track counts as fully arrived, which gives the section its own colour.
double SetupProgressLine::phaseShare(size_t i) const {
    return i < phaseShares_.size() ? std::clamp(phaseShares_[i].value(now()), 0.0, 1.0) : 1;
}

// The token function is passed in so that labels and bars blend by the same share. An index past
// the sections throws, because of at().
QColor SetupProgressLine::phaseColour(size_t i, TWColorToken (*of)(Phase)) const {
    const Phase phase = progress_.sections.at(i).phase;
    const Phase before = i < phasesBefore_.size() ? phasesBefore_[i] : phase;
    return mixed(kitColor(this, of(before)), kitColor(this, of(phase)), phaseShare(i));
}

QColor SetupProgressLine::labelColour(size_t i) const { return phaseColour(i, labelToken); }

// Measures with the font the labels are painted in. The check's 12.2 points count as soon as the
// phase is done, even while the check is still invisible: text of 40.3 gives 52.5, rounded up to
// 53.
std::vector<double> SetupProgressLine::labelWidths() const {
    const QFontMetricsF metrics(kitFont(KitFonts::pill));
    std::vector<double> widths;
    widths.reserve(progress_.sections.size());
    for (const auto& s : progress_.sections) {
        // A done section's label row starts with its check.
        const double check = s.phase == Phase::done ? kCheckSize + kCheckSpacing : 0;
        widths.push_back(std::ceil(check + metrics.horizontalAdvance(QString::fromStdString(text_(s.key, s.values)))));
    }
    return widths;
}

// A wide cell is two plain widths without the spacing between them, 114.4 points.
std::vector<double> SetupProgressLine::cellWidths() const {
    std::vector<double> widths;
    widths.reserve(progress_.sections.size());
    for (const auto& s : progress_.sections) widths.push_back((s.wide ? 2 : 1) * kCellWidth);
    return widths;
}

QSize SetupProgressLine::sizeHint() const {
    return {static_cast<int>(std::ceil(extent())), static_cast<int>(std::ceil(kLabelHeight + kGap + kBarHeight))};
}

// One wide section, its label whole and its bar filled by its share.
void SetupProgressLine::paintNarrowForm(QPainter& p) {
    const auto& s = narrow_->sections.front();
    const QFont font = kitFont(KitFonts::pill);
    const QString label = QString::fromStdString(text_(s.key, s.values));
    const double barTop = height() - kBarHeight;
    const double labelTop = barTop - kGap - kLabelHeight;
    // The bar grows to the label's width but not past the widget: a label of 90 over a plain cell
    // gives a bar of 90, or 80 in a widget 80 wide.
    const double width = std::min<double>(this->width(), std::max((s.wide ? 2 : 1) * kCellWidth,
                                                                  QFontMetricsF(font).horizontalAdvance(label)));
    p.setPen(kitColor(this, labelToken(s.phase)));
    p.drawText(QRectF(0, labelTop, 1000, kLabelHeight), Qt::AlignLeft | Qt::AlignVCenter, label);
    QPainterPath bar;
    bar.addRoundedRect(QRectF(0, barTop, width, kBarHeight), kBarHeight / 2, kBarHeight / 2);
    p.fillPath(bar, kitColor(this, TWColorToken::setupSeparator));
    const double filled = width * std::clamp(s.share, 0.0, 1.0);
    if (filled <= 0) return;
    QPainterPath fillPath;
    fillPath.addRoundedRect(QRectF(0, barTop, filled, kBarHeight), kBarHeight / 2, kBarHeight / 2);
    p.fillPath(fillPath.intersected(bar), kitColor(this, TWColorToken::setupText1));
}

void SetupProgressLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = kitFont(KitFonts::pill);
    p.setFont(font);
    if (showsNarrowForm() && !narrow_->sections.empty()) return paintNarrowForm(p);
    // Laid out from the bottom edge up, so extra height stays empty above the labels.
    const double barTop = height() - kBarHeight;
    const double labelTop = barTop - kGap - kLabelHeight;
    // Labels stand at their natural size; nothing is drawn past the line's own box.
    p.setClipRect(rect());
    const std::vector<double> widths = cellWidths();
    double x = 0;
    for (size_t i = 0; i < progress_.sections.size(); ++i) {
        const auto& s = progress_.sections[i];
        const double width = widths[i];
        const QColor colour = labelColour(i);
        double textX = x;
        const double check = checkOpacity(i);
        if (s.phase == Phase::done && check > 0) {
            // The check grows from 0.4 of its size about its box's centre: at value 0.5 the scale
            // is 0.7 and the size 6.72, inset by 1.44. Capping at 1 keeps the bounce from drawing
            // it larger than its box.
            const double scale = 0.4 + 0.6 * std::min(1.0, checks_[i].value(now()));
            const double size = kCheckSize * scale;
            const QRectF box(x + (kCheckSize - size) / 2, labelTop + (kLabelHeight - size) / 2, size, size);
            p.save();
            p.setOpacity(check);
            paintIcon(p, IconSource{TWGlyph::check}, box, colour);
            p.restore();
        }
        // The text makes room for the check at once when the phase is done, matching labelWidths,
        // so it does not shift when the check appears.
        if (s.phase == Phase::done) textX += kCheckSize + kCheckSpacing;
        p.setPen(colour);
        // The text box is far wider than a cell, so a label can run on into the spacing.
        p.drawText(QRectF(textX, labelTop, 1000, kLabelHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(text_(s.key, s.values)));
        // The bar and its fill, both capsules; the fill is clipped to the bar.
        QPainterPath bar;
        bar.addRoundedRect(QRectF(x, barTop, width, kBarHeight), kBarHeight / 2, kBarHeight / 2);
        p.fillPath(bar, kitColor(this, TWColorToken::setupSeparator));
        const double filled = width * fill(i);
        if (filled > 0) {
            QPainterPath fillPath;
            fillPath.addRoundedRect(QRectF(x, barTop, filled, kBarHeight), kBarHeight / 2, kBarHeight / 2);
            p.fillPath(fillPath.intersected(bar), phaseColour(i, barFillToken));
        }
        x += width + kCellSpacing;
    }
}

}  // namespace tarnwick
