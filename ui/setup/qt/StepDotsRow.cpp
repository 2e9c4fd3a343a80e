/*
 * Draws a row of progress dots whose positions, tones and widths come from a flight, while pops
 * and blooms are kept apart as start times per dot id. setDots compares the new state with the old
 * one, records the flight and start times, then runs the frame driver, whose callback repaints and
 * reports through moving whether anything is still in motion. Painting stores nothing: it works
 * out each pose and scale afresh from the clock, so the recorded times must share the clock behind
 * now().
 */
#include "ui/setup/qt/StepDotsRow.hpp"

#include <QPainter>

#include <algorithm>

#include <cmath>

#include "kit/KitTokens.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWidgets.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "ui/setup/SetupMotionTiming.hpp"

namespace tarnwick {

namespace {

using namespace SetupDotsMotion;
constexpr double kBloomDelayMs = 300;
constexpr double kBloomMs = 420;

TWColorToken colourOf(Tone tone) {
    switch (tone) {
        case Tone::done: return TWColorToken::setupText3;
        case Tone::current: return TWColorToken::setupText1;
        // Ahead leaves the switch and shares the fallback colour with any value outside the enum.
        case Tone::ahead: break;
    }
    return TWColorToken::setupSeparator;
}

// 2.1 for 140 ms, then down to 1 on a bouncy spring, at rest by 1020 ms.
double popScale(double elapsed) {
    // The negated test also turns NaN into scale 1, and a pop read at the very instant it starts
    // is still unscaled.
    if (!(elapsed > 0) || elapsed >= kPopMs) return 1;
    if (elapsed < 140) return 2.1;
    return 2.1 - 1.1 * springProgress(kPopMs - 140, elapsed - 140, 0.4, 0.55);
}

}  // namespace

StepDotsRow::StepDotsRow(SetupDots dots, SetupProgress::TextOf text, QWidget* parent)
    : QWidget(parent),
      dots_(dots),
      text_(text ? std::move(text) : SetupProgress::textIn(DisplaySenderLanguage::english)),
      flight_(resting(dots.current, dots.total)),
      frames_(std::make_unique<FrameDriver>(this, [this](double t) {
          update();
          return moving(t);
      })) {
    setObjectName("setup.dots");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    rename();
}

// The driver's callback captures this, so it is destroyed while the other members still exist.
StepDotsRow::~StepDotsRow() { frames_.reset(); }

void StepDotsRow::rename() {
    // The current index counts from zero but is spoken from one: current 1 of total 5 gives "2"
    // and "5".
    setAccessibleName(QString::fromStdString(text_(
        "sender.setup.progress.step", {{"current", std::to_string(dots_.current + 1)}, {"total", std::to_string(dots_.total)}})));
}

double StepDotsRow::now() const { return frames_->now(); }

TWKitMotionMode StepDotsRow::mode() const { return MotionWindow::contextOf(this).mode(); }

// A bloom's start may lie in the future, which makes its difference negative and so keeps frames
// running through the delay as well.
bool StepDotsRow::moving(double t) const {
    if (flightStart_ && t - *flightStart_ < kFlightMs) return true;
    for (const auto& [id, start] : pops_)
        if (t - start < kPopMs) return true;
    for (const auto& [id, start] : blooms_)
        if (t - start < kBloomMs) return true;
    return false;
}

void StepDotsRow::setDots(SetupDots next) {
    if (next == dots_) return;
    const SetupDots before = dots_;
    const double t = now();
    const bool full = mode() == TWKitMotionMode::full;
    if (next.total != before.total) {
        const double elapsed = flightStart_ ? t - *flightStart_ : kFlightMs;
        // Poses are taken from the old flight and old current dot before either is replaced, so a
        // change in mid-flight sets off from where the dots are now. With no start time the old
        // flight counts as landed.
        const auto present = poses(flight_, before.current, mode(), elapsed);
        flight_ = fly(flight_, present, before, next);
        if (full) flightStart_ = t;
        else flightStart_.reset();
    }
    dots_ = next;
    // Measured from when the bloom was asked for, not from its delayed start. Within the quiet
    // time a dot neither blooms again nor pops on becoming current.
    auto bloomedLately = [&](int id) {
        const auto at = bloomedAt_.find(id);
        return at != bloomedAt_.end() && t - at->second < kBloomQuietMs;
    };
    const int n = next.current;
    if (n != before.current && n >= 0 && n < next.total && n < static_cast<int>(flight_.ids.size())) {
        // Ids are looked up in the flight already updated above, so the index matches the new row.
        const int id = flight_.ids[n];
        // Outside full motion the pop is counted but shows nothing.
        if (!bloomedLately(id) && full) pops_[id] = t;
    }
    // Only a change of bloomNext from false to true starts a bloom; leaving it true while the
    // current dot advances does not.
    if (next.bloomNext && !before.bloomNext && full && n + 1 >= 0 && n + 1 < next.total &&
        n + 1 < static_cast<int>(flight_.ids.size())) {
        const int id = flight_.ids[n + 1];
        if (!bloomedLately(id)) {
            bloomedAt_[id] = t;
            blooms_[id] = t + kBloomDelayMs;
        }
    }
    rename();
    updateGeometry();
    update();
    frames_->run();
}

std::vector<DotPose> StepDotsRow::shownDots() const {
    const double elapsed = flightStart_ ? now() - *flightStart_ : kFlightMs;
    return poses(flight_, dots_.current, mode(), elapsed);
}

double StepDotsRow::scaleOf(int id) const {
    const double t = now();
    double scale = 1;
    if (const auto pop = pops_.find(id); pop != pops_.end()) scale *= popScale(t - pop->second);
    // During the delay the progress passed on is negative: 90 ms after the request it is (90 -
    // 300) / 420 = -0.5.
    if (const auto bloom = blooms_.find(id); bloom != blooms_.end())
        scale *= SetupWalkMotion::dotBloomScale((t - bloom->second) / kBloomMs);
    return scale;
}

QSize StepDotsRow::sizeHint() const {
    return {static_cast<int>(std::ceil(rowWidth(dots_.total))), static_cast<int>(std::ceil(kDiameter))};
}

void StepDotsRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double middle = height() / 2.0;
    for (const DotPose& dot : shownDots()) {
        const double scale = scaleOf(dot.id);
        // widthScale narrows or widens the dot only sideways, and the ellipse stays centred on its
        // pose.
        const double w = kDiameter * scale * dot.widthScale;
        const double h = kDiameter * scale;
        p.setOpacity(std::clamp(dot.opacity, 0.0, 1.0));
        p.setBrush(kitColor(this, colourOf(dot.tone)));
        p.drawEllipse(QRectF(dot.centre - w / 2, middle - h / 2, w, h));
    }
}

}  // namespace tarnwick
