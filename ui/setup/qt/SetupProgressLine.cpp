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
constexpr double kLabelHeight = 14;
constexpr double kGap = 4.68;
constexpr double kCheckSize = 9.6;
constexpr double kCheckSpacing = 2.6;

TWColorToken labelColour(Phase phase) {
    switch (phase) {
        case Phase::ahead: return TWColorToken::setupText3;
        case Phase::on: return TWColorToken::setupText1;
        case Phase::done: break;
    }
    return TWColorToken::setupText2;
}

}  // namespace

SetupProgressLine::SetupProgressLine(SetupProgress progress, SetupProgress::TextOf text, QWidget* parent)
    : QWidget(parent), progress_(std::move(progress)), text_(text ? std::move(text) : SetupProgress::textIn(DisplaySenderLanguage::english)),
      frames_(std::make_unique<FrameDriver>(this, [this](double t) {
          update();
          for (const auto* tracks : {&fills_, &checks_})
              for (const MotionTrack& track : *tracks)
                  if (!track.finished(t)) return true;
          return false;
      })) {
    setObjectName("setup.progressLine");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    for (const auto& s : progress_.sections) {
        fills_.push_back(MotionTrack::at(s.share));
        checks_.push_back(MotionTrack::at(s.phase == Phase::done ? 1 : 0));
    }
    nameForAssistiveTools();
}

SetupProgressLine::~SetupProgressLine() { frames_.reset(); }

double SetupProgressLine::now() const { return frames_->now(); }

void SetupProgressLine::setProgress(SetupProgress progress) {
    if (progress == progress_) return;
    const bool sameCount = progress.sections.size() == progress_.sections.size();
    const bool full = MotionWindow::contextOf(this).mode() == TWKitMotionMode::full;
    const double t = now();
    if (!sameCount) {
        fills_.clear();
        checks_.clear();
    }
    for (size_t i = 0; i < progress.sections.size(); ++i) {
        const auto& s = progress.sections[i];
        const double check = s.phase == Phase::done ? 1 : 0;
        if (!sameCount) {
            fills_.push_back(MotionTrack::at(s.share));
            checks_.push_back(MotionTrack::at(check));
            continue;
        }
        fills_[i].animate(s.share, t, full ? std::optional(KitAnimation::spring(0.4, 1, 140)) : std::nullopt);
        // A check arrives with a bounce after 260 ms and goes at once.
        const bool arrives = check > checks_[i].to;
        checks_[i].animate(check, t, full && arrives ? std::optional(KitAnimation::spring(0.4, 0.45, 260)) : std::nullopt);
    }
    progress_ = std::move(progress);
    nameForAssistiveTools();
    updateGeometry();
    update();
    frames_->run();
}

void SetupProgressLine::setNarrowForm(std::optional<SetupProgress> narrow) {
    if (narrow == narrow_) return;
    narrow_ = std::move(narrow);
    nameForAssistiveTools();
    update();
}

bool SetupProgressLine::labelsFitWithin(double available) const {
    const std::vector<double> labels = labelWidths();
    double total = labels.empty() ? 0 : kCellSpacing * (labels.size() - 1);
    for (const double w : labels) total += w;
    return total <= available + 0.5;
}

bool SetupProgressLine::showsNarrowForm() const {
    return narrow_ && progress_.sections.size() > 1 && !labelsFitWithin(width());
}

void SetupProgressLine::nameForAssistiveTools() {
    const SetupProgress& shown = showsNarrowForm() ? *narrow_ : progress_;
    setAccessibleName(QString::fromStdString(shown.accessibilityLabel(text_)));
}

void SetupProgressLine::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    nameForAssistiveTools();
}

double SetupProgressLine::fill(size_t i) const {
    return i < fills_.size() ? std::clamp(fills_[i].value(now()), 0.0, 1.0) : 0;
}

double SetupProgressLine::checkOpacity(size_t i) const {
    return i < checks_.size() ? std::clamp(checks_[i].value(now()), 0.0, 1.0) : 0;
}

std::vector<double> SetupProgressLine::labelWidths() const {
    const QFontMetricsF metrics(kitFont(KitFonts::pill));
    std::vector<double> widths;
    widths.reserve(progress_.sections.size());
    for (const auto& s : progress_.sections) {
        // The check's room counts whatever the phase, so a section turning
        // done does not push the sections after it along.
        widths.push_back(std::ceil(kCheckSize + kCheckSpacing +
                                   metrics.horizontalAdvance(QString::fromStdString(text_(s.key, s.values)))));
    }
    return widths;
}

std::vector<double> SetupProgressLine::cellWidths() const {
    std::vector<double> widths = labelWidths();
    for (size_t i = 0; i < widths.size(); ++i)
        widths[i] = std::max((progress_.sections[i].wide ? 2 : 1) * kCellWidth, widths[i]);
    return widths;
}

std::vector<double> SetupProgressLine::cellWidthsWithin(double available) const {
    std::vector<double> widths = cellWidths();
    const std::vector<double> labels = labelWidths();
    double total = widths.empty() ? 0 : kCellSpacing * (widths.size() - 1);
    double slack = 0;
    for (size_t i = 0; i < widths.size(); ++i) {
        total += widths[i];
        slack += widths[i] - labels[i];
    }
    const double deficit = total - available;
    if (deficit <= 0) return widths;
    if (slack > 0) {
        const double share = std::min(1.0, deficit / slack);
        for (size_t i = 0; i < widths.size(); ++i) widths[i] -= (widths[i] - labels[i]) * share;
        if (deficit <= slack) return widths;
    }
    // Even the labels do not fit: every section gives up the same part of
    // itself, and its label is cut short where it is drawn.
    const double spacing = widths.empty() ? 0 : kCellSpacing * (widths.size() - 1);
    double labelled = 0;
    for (const double w : widths) labelled += w;
    const double scale = labelled > 0 ? std::max(0.0, available - spacing) / labelled : 0;
    for (double& w : widths) w *= scale;
    return widths;
}

QSize SetupProgressLine::sizeHint() const {
    double width = 0;
    for (const double cell : cellWidths()) width += cell;
    if (!progress_.sections.empty()) width += kCellSpacing * (progress_.sections.size() - 1);
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(kLabelHeight + kGap + kBarHeight))};
}

// One wide section, its label whole and its bar filled by its share.
void SetupProgressLine::paintNarrowForm(QPainter& p) {
    const auto& s = narrow_->sections.front();
    const QFont font = kitFont(KitFonts::pill);
    const QString label = QString::fromStdString(text_(s.key, s.values));
    const double barTop = height() - kBarHeight;
    const double labelTop = barTop - kGap - kLabelHeight;
    const double width = std::min<double>(this->width(), std::max((s.wide ? 2 : 1) * kCellWidth,
                                                                  QFontMetricsF(font).horizontalAdvance(label)));
    p.setPen(kitColor(this, labelColour(s.phase)));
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
    const double barTop = height() - kBarHeight;
    const double labelTop = barTop - kGap - kLabelHeight;
    const std::vector<double> widths = cellWidthsWithin(width());
    double x = 0;
    for (size_t i = 0; i < progress_.sections.size(); ++i) {
        const auto& s = progress_.sections[i];
        const double width = widths[i];
        const QColor colour = kitColor(this, labelColour(s.phase));
        double textX = x;
        const double check = checkOpacity(i);
        if (s.phase == Phase::done && check > 0) {
            const double scale = 0.4 + 0.6 * std::min(1.0, checks_[i].value(now()));
            const double size = kCheckSize * scale;
            const QRectF box(x + (kCheckSize - size) / 2, labelTop + (kLabelHeight - size) / 2, size, size);
            p.save();
            p.setOpacity(check);
            paintIcon(p, IconSource{TWGlyph::check}, box, colour);
            p.restore();
        }
        if (s.phase == Phase::done) textX += kCheckSize + kCheckSpacing;
        p.setPen(colour);
        const QString label = QFontMetricsF(font).elidedText(QString::fromStdString(text_(s.key, s.values)),
                                                             Qt::ElideRight, std::max(0.0, x + width - textX));
        p.drawText(QRectF(textX, labelTop, 1000, kLabelHeight), Qt::AlignLeft | Qt::AlignVCenter, label);
        // The bar and its fill, both capsules; the fill is clipped to the bar.
        QPainterPath bar;
        bar.addRoundedRect(QRectF(x, barTop, width, kBarHeight), kBarHeight / 2, kBarHeight / 2);
        p.fillPath(bar, kitColor(this, TWColorToken::setupSeparator));
        const double filled = width * fill(i);
        if (filled > 0) {
            QPainterPath fillPath;
            fillPath.addRoundedRect(QRectF(x, barTop, filled, kBarHeight), kBarHeight / 2, kBarHeight / 2);
            p.fillPath(fillPath.intersected(bar),
                       kitColor(this, s.phase == Phase::done ? TWColorToken::setupText3 : TWColorToken::setupText1));
        }
        x += width + kCellSpacing;
    }
}

}  // namespace tarnwick
