/*
 * Runs a group of animated widgets: a holder that folds its content away, a switch, a spinner, a
 * one-off motion and a small display picture. Each keeps a motion model or a start time, and a
 * FrameDriver that calls its frame function until that returns false. Changes go into the model
 * before run(), because run() asks for a frame at once and subscribes only if that frame reports
 * motion. The folding holder applies frames to its content; the others just repaint, and
 * paintEvent() works out the state for the current time.
 */
#include "kit/qt/MotionWidgets.hpp"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <array>
#include <cmath>
#include <limits>

#include "kit/PreviewPalette.hpp"
#include "kit/qt/FocusRing.hpp"
#include "kit/qt/KitAccessible.hpp"

namespace tarnwick {

FrameDriver::FrameDriver(QWidget* owner, std::function<bool(double)> frame) : owner_(owner), frame_(std::move(frame)) {}

// Without a clock the time is infinite, later than the end of any timed motion, so code that
// subtracts times has to expect infinities and NaN.
double FrameDriver::now() const {
    MotionClock* clock = MotionWindow::clockOf(owner_);
    return clock ? clock->now() : std::numeric_limits<double>::infinity();
}

void FrameDriver::run() {
    MotionClock* clock = MotionWindow::clockOf(owner_);
    if (!clock) {
        frame_(now());
        return;
    }
    if (running_) return;
    // A change that is already complete (still mode, or nothing to move) needs no frames.
    if (!frame_(clock->now())) return;
    running_ = true;
    // Assigning drops the token of a run that ended (the clock already let it go).
    subscription_ = clock->frames([this](double nowMs) {
        bool more = frame_(nowMs);
        // Without this reset the next run() would return early and never subscribe again.
        if (!more) running_ = false;
        return more;
    });
}

PresenceView::PresenceView(QWidget* content, bool isShown, PresencePlan plan, double spacing, QWidget* parent)
    : QWidget(parent),
      content_(content),
      opacity_(new QGraphicsOpacityEffect(this)),
      model_(isShown, std::move(plan)),
      spacing_(spacing),
      driver_(this, [this](double nowMs) { return apply(nowMs); }) {
    content_->setParent(this);
    content_->setGraphicsEffect(opacity_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    apply(driver_.now());
}

PresenceView* PresenceView::hint(QWidget* content, bool isShown, double spacing, QWidget* parent) {
    return new PresenceView(content, isShown, PresencePlan::hint(), spacing, parent);
}

// The full height, gap above the content included: spacing 8 and a content 20 high give 28. For
// content that wraps it depends on the width; the content's hint stands in while the view has
// none.
double PresenceView::naturalHeight() const {
    int w = width() > 0 ? width() : content_->sizeHint().width();
    int h = content_->hasHeightForWidth() ? content_->heightForWidth(w) : content_->sizeHint().height();
    // A content without a layout has no size hint: its minimum height stands in.
    return spacing_ + std::max({h, content_->minimumHeight(), 0});
}

QSize PresenceView::sizeHint() const {
    return {content_->sizeHint().width(), static_cast<int>(std::lround(fractionHeight(applied_.height, naturalHeight())))};
}

QSize PresenceView::minimumSizeHint() const { return {0, sizeHint().height()}; }

void PresenceView::setShown(bool shown) {
    model_.setShown(shown, MotionWindow::contextOf(this).mode(), driver_.now());
    driver_.run();
}

// Puts one frame of the model on the content. applied_ is set first because the height is worked
// out from it, here and in sizeHint() and fitContent(). The result tells the driver whether to go
// on.
bool PresenceView::apply(double nowMs) {
    applied_ = model_.frame(nowMs);
    content_->setVisible(applied_.mounted);
    opacity_->setOpacity(applied_.opacity);
    // Opaque content draws itself: an effect around it would keep the effects
    // of its own children (a shake, a bloom) from being drawn on screen.
    opacity_->setEnabled(applied_.opacity < 1);
    setFixedHeight(static_cast<int>(std::lround(fractionHeight(applied_.height, naturalHeight()))));
    return model_.isMoving(nowMs);
}

void PresenceView::resizeEvent(QResizeEvent*) { fitContent(); }

bool PresenceView::event(QEvent* event) {
    // The content's words or rows changed what it needs.
    if (event->type() == QEvent::LayoutRequest) fitContent();
    return QWidget::event(event);
}

void PresenceView::fitContent() {
    // At a new width, or with new words, content that wraps has another natural height: the view takes it.
    const int height = static_cast<int>(std::lround(fractionHeight(applied_.height, naturalHeight())));
    // A new fixed height leads back here through resizeEvent(); the comparison ends that round
    // once the height matches.
    if (height != this->height()) setFixedHeight(height);
    // The content keeps its natural height at the top; the view shows a top slice of it.
    content_->setGeometry(0, static_cast<int>(spacing_), width(), static_cast<int>(naturalHeight() - spacing_));
}

SpringSwitch::SpringSwitch(bool isOn, QWidget* parent)
    : QWidget(parent), model_(isOn), driver_(this, [this](double nowMs) {
          update();
          return model_.isMoving(nowMs);
      }) {
    setFixedSize(32, 19);
    installKitAccessibility();  // read as a check box
    // Tab reaches it and Space turns it; a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setFocusRingShape(this, FocusRingShape::capsule);
}

void SpringSwitch::setOn(bool on) {
    // Setting the present value announces and animates nothing. onToggle is called from toggle()
    // and not from here, so a value set by code does not come back as a user's choice.
    if (on == model_.isOn()) return;
    model_.setOn(on, MotionWindow::contextOf(this).mode(), driver_.now());
    checkedChanged(this);
    driver_.run();
}

// QWidget's own handler would ignore the press; accepted here, it makes Qt send the release to the
// switch even when the pointer has left it.
void SpringSwitch::mousePressEvent(QMouseEvent*) {
    model_.setPressed(true, MotionWindow::contextOf(this).mode(), driver_.now());
    driver_.run();
}

void SpringSwitch::mouseReleaseEvent(QMouseEvent* event) {
    model_.setPressed(false, MotionWindow::contextOf(this).mode(), driver_.now());
    if (rect().contains(event->position().toPoint())) toggle();
    // Needed for a release outside the switch, where toggle() is not called and the knob still has
    // to leave its pressed shape.
    driver_.run();
}

void SpringSwitch::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Space || event->modifiers() != Qt::NoModifier) return QWidget::keyPressEvent(event);
    // A held Space repeats its key press; skipping the repeats turns the switch once per press.
    if (!event->isAutoRepeat() && isEnabled()) toggle();
}

void SpringSwitch::toggle() {
    setOn(!model_.isOn());
    if (onToggle) onToggle(model_.isOn());
}

void SpringSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(SpringSwitchGeometry::disabledOpacity);
    SpringSwitchMotion::Frame f = model_.frame(driver_.now());
    KitAppearance appearance = MotionWindow::contextOf(this).appearance;
    KitRgba off = resolve(TWAssetColor::twSwitchOff, appearance), on = resolve(TWAssetColor::twAccent, appearance);
    // Blends one channel from off to on: 0.2 and 0.6 at trackOn 0.25 give 0.3. The clamp keeps a
    // trackOn outside 0 to 1, such as 1.1, from running past either colour.
    auto mix = [&](double a, double b) { return a + (b - a) * std::clamp(f.trackOn, 0.0, 1.0); };
    KitRgba track{mix(off.red, on.red), mix(off.green, on.green), mix(off.blue, on.blue), 1};
    painter.fillPath(capsulePath(QRectF(0, 0, 32, 19)), toQColor(track));
    QRectF knob(f.knobOffset, 1.5, f.knobWidth, SpringSwitchGeometry::knobHeight);
    painter.fillPath(capsulePath(knob.translated(0, 1)), QColor(0, 0, 0, 60));
    // The knob's colour follows the state and changes at once, while the track blends with the
    // motion.
    painter.fillPath(capsulePath(knob), kitColor(this, model_.isOn() ? TWAssetColor::twOnAccent : TWAssetColor::twGroup));
}

TarnSpinner::TarnSpinner(double size, double lineWidth, bool animating, QWidget* parent)
    : QWidget(parent), size_(size), lineWidth_(lineWidth), animating_(animating), driver_(this, [this](double) {
          update();
          return isSpinning();
      }) {
    hideFromReaders(this);  // a drawing without words
    int s = static_cast<int>(std::ceil(size));
    setFixedSize(s, s);
}

bool TarnSpinner::isSpinning() const { return animating_ && MotionWindow::contextOf(this).loopsAllowed; }

void TarnSpinner::restart() {
    // A spinner that stops and starts again turns from 0.
    startMs_.reset();
    if (!isSpinning()) {
        update();
        return;
    }
    startMs_ = driver_.now();
    driver_.run();
}

void TarnSpinner::setAnimating(bool animating) {
    if (animating == animating_) return;
    animating_ = animating;
    restart();
}

void TarnSpinner::motionContextChanged() {
    // Restarts only where the new context starts or stops the spinner; a change of appearance
    // alone leaves a turning one at its angle.
    if (isSpinning() != startMs_.has_value()) restart();
}

void TarnSpinner::showEvent(QShowEvent*) {
    // The constructor sets no start, so a spinner built animating begins here; one that has a
    // start keeps its angle when shown again.
    if (isSpinning() && !startMs_) restart();
}

double TarnSpinner::angle() const {
    if (!isSpinning() || !startMs_) return 0;
    double elapsed = driver_.now() - *startMs_;
    // Without a clock, infinity minus an infinite start is NaN and minus a finite one stays
    // infinite; both draw the resting angle.
    if (!std::isfinite(elapsed)) return 0;
    // One turn takes 800 ms: 1000 ms give 450 degrees, which leaves 90.
    return std::fmod(elapsed / 800 * 360, 360);
}

void TarnSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(size_ / 2, size_ / 2);
    painter.rotate(angle());
    // The pen straddles the radius, so half its width comes off: size 16 with line width 2 gives
    // radius 7, and the stroke reaches out to 8.
    double r = (size_ - lineWidth_) / 2;
    QPen pen(kitColor(this, TWColorToken::text2), lineWidth_, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    painter.setPen(pen);
    // A circle trimmed to its first three quarters, starting at 3 o'clock, clockwise.
    painter.drawArc(QRectF(-r, -r, 2 * r, 2 * r), 0, -270 * 16);
}

OneShotView::OneShotView(Draw draw, double lengthMs, PoseFunction pose, std::optional<KitColorRef> ringColour,
                         QSize size, QWidget* parent)
    : QWidget(parent),
      draw_(std::move(draw)),
      model_(lengthMs, std::move(pose)),
      ringColour_(ringColour),
      size_(size),
      driver_(this, [this](double nowMs) {
          update();
          return model_.isMoving(nowMs);
      }) {
    // Only a minimum: in a larger widget the content is centred. The ring lies outside the
    // content, so it needs that spare room to show.
    setMinimumSize(size);
}

void OneShotView::trigger() {
    model_.trigger(MotionWindow::contextOf(this).mode(), driver_.now());
    driver_.run();
}

MotionPose OneShotView::pose() const { return model_.frame(driver_.now(), MotionWindow::contextOf(this).mode()); }

void OneShotView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    MotionPose p = pose();
    QRectF content(QPointF(0, 0), QSizeF(size_));
    content.moveCenter(QRectF(rect()).center());
    painter.setOpacity(std::clamp(p.opacity, 0.0, 1.0));
    painter.translate(content.center() + QPointF(p.x, p.y));
    painter.rotate(p.rotation);
    painter.scale(p.scale, p.scale);
    // Moving back makes the turn and the scale work about the content's centre. The ring is drawn
    // under the same transform: a spread of 4 at scale 1.5 covers 6 pixels.
    painter.translate(-content.center());
    if (draw_) draw_(painter, content);
    if (ringColour_ && p.ring.opacity > 0 && p.ring.spread > 0) {
        // A band from the content's edge to `spread` outside it.
        double w = p.ring.spread;
        QColor colour = kitColor(this, *ringColour_);
        colour.setAlphaF(colour.alphaF() * p.ring.opacity);
        QRectF outer = content.adjusted(-w, -w, w, w);
        QPainterPath band = capsulePath(outer);
        band.addPath(capsulePath(content));
        // The content's area lies inside both outlines, so odd-even filling leaves it empty and
        // paints only the band.
        band.setFillRule(Qt::OddEvenFill);
        painter.fillPath(band, colour);
    }
}

DisplayPreviewView::DisplayPreviewView(DisplayPreviewModel::Inputs inputs, bool endingLiveSession,
                                       std::function<bool()> isNight, QWidget* parent)
    : QWidget(parent), model_(inputs, endingLiveSession, std::move(isNight)), driver_(this, [this](double nowMs) {
          update();
          return model_.isMoving(nowMs);
      }) {
    hideFromReaders(this);  // a drawing without words
    setFixedSize(118, 69);
}

void DisplayPreviewView::setLive(bool live) {
    model_.setLive(live, MotionWindow::contextOf(this), driver_.now());
    driver_.run();
}

void DisplayPreviewView::setArrangement(PreviewArrangement arrangement) {
    model_.setArrangement(arrangement, MotionWindow::contextOf(this), driver_.now());
    driver_.run();
}

void DisplayPreviewView::showEvent(QShowEvent*) {
    model_.appear(MotionWindow::contextOf(this), driver_.now());
    driver_.run();
}

DisplayPreviewPicture DisplayPreviewView::picture() const {
    return model_.picture(driver_.now(), MotionWindow::contextOf(this));
}

namespace {
// Opacity from 0 to 1 becomes alpha from 0 to 255 with the fraction cut off: 0.5 gives 127.
template <size_t N>
QGradientStops paletteStops(const std::array<PreviewPaletteStop, N>& stops) {
    QGradientStops out;
    for (const auto& s : stops) out.append({s.location, QColor(s.red, s.green, s.blue, int(s.opacity * 255))});
    return out;
}
}  // namespace

// Paints from back to front: ground, sky, sun, windows. It sets no clip, so the caller has to clip
// to the screen or the sun spills over its lower edge. Sky, sun and windows replace the painter's
// opacity instead of multiplying it, and it is left at 1.
void paintDisplayPicture(QPainter& painter, const QRectF& screen, const DisplayPreviewPicture& picture) {
    const TWHeaderPictureFrame& f = picture.frame;
    painter.fillRect(screen, QColor(22, 18, 15));
    if (f.sky > 0) {
        QLinearGradient sky(screen.topLeft(), screen.bottomLeft());
        sky.setStops(paletteStops(previewPalette(picture.night).sky));
        painter.setOpacity(f.sky);
        painter.fillRect(screen, sky);
    }
    if (f.sunOpacity > 0) {
        // For a screen at y 3 and 63 high, the centre is 34.5, so with sunDrop 0 the sun's centre
        // is at 70, 4 below the lower edge. At scale 1 the disc of radius 22 shows its top 18
        // pixels.
        QPointF centre(screen.center().x(), screen.center().y() + f.sunDrop + 35.5);
        QRadialGradient sun(centre, 31 * f.sunScale);
        // The glow stays transparent beyond its last stop.
        QGradientStops glow = paletteStops(previewPalette(picture.night).glow);
        glow.append({1, glow.last().second});
        sun.setStops(glow);
        painter.setOpacity(f.sunOpacity);
        // The disc is smaller than the gradient's radius of 31, so stops past 22 / 31, about 0.71,
        // fall outside it.
        double half = 22 * f.sunScale;
        painter.setPen(Qt::NoPen);
        painter.setBrush(sun);
        painter.drawEllipse(centre, half, half);
    }
    // The rectangle is in fractions of the screen: a width of 0.5 on 112 pixels gives 56. A window
    // sits 6 pixels low at land 0, 3 at 0.5 and in place at 1.
    auto window = [&](const KitRect& r, double land, double opacity, double presence) {
        double o = opacity * presence;
        if (o <= 0) return;
        QRectF rect(0, 0, r.width * screen.width(), r.height * screen.height());
        rect.moveCenter(QPointF(screen.x() + r.midX() * screen.width(), screen.y() + r.midY() * screen.height() + (1 - land) * 6));
        painter.setOpacity(o);
        painter.fillPath(roundedPath(rect, 2), QColor(255, 250, 242, 235));
    };
    if (f.firstWindow > 0 || f.secondWindow > 0) {
        window(picture.windows.first, f.firstLand, picture.windows.firstOpacity, f.firstWindow);
        window(picture.windows.second, f.secondLand, picture.windows.secondOpacity, f.secondWindow);
    }
    painter.setOpacity(1);
}

void DisplayPreviewView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A soft shadow below, then the bezel, then the screen clipped to its corners.
    for (int i = 0; i < 6; ++i) {
        QRectF shadow(9 - i, 9 + 6 - i, 100 + 2 * i, 51 + 2 * i);
        painter.fillPath(roundedPath(shadow, 4 + i), QColor(0, 0, 0, 14));
    }
    painter.fillPath(roundedPath(QRectF(0, 0, 118, 69), 8), QColor(26, 23, 20));
    QRectF screen(3, 3, 112, 63);
    // Set after the bezel is painted, since the clip would cut the bezel down to the screen.
    painter.setClipPath(roundedPath(screen, 5));
    paintDisplayPicture(painter, screen, picture());
}

}  // namespace tarnwick
