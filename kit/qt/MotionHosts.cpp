/*
 * Hosts that move, fade, scale or ring a child widget over time, and views that animate their own
 * text. A MotionHost asks its pose function for the state at its driver's clock, moves the child's
 * geometry by the pose's x and y, leaves opacity, scale and rotation to a graphics effect, and
 * paints the ring itself. The hosts built on it supply that function through setMotion, change
 * their state when something happens and then call play(), after which apply() tells the driver
 * whether the motion goes on. TextSwapView and RollingFigureView run a driver of their own. The
 * page rows and hints at the end rely on PresenceView to show and hide.
 */
#include "kit/qt/MotionHosts.hpp"

#include <QGraphicsEffect>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

#include "kit/ConnectMotion.hpp"

namespace tarnwick {

// Draws the child with the pose's opacity, scale and rotation (about its centre
// or its bottom edge); the identity pose draws it untouched.
class MotionHost::PoseEffect : public QGraphicsEffect {
public:
    explicit PoseEffect(QObject* parent) : QGraphicsEffect(parent) { setEnabled(false); }

    void setPose(const MotionPose& pose, double scaleY, bool aboutBottom) {
        // Compares only what the effect draws. The pose's x, y and ring belong to the host, so a
        // child that merely slides does not have its effect redrawn from here.
        if (pose.opacity == pose_.opacity && pose.scale == pose_.scale && pose.rotation == pose_.rotation &&
            scaleY == scaleY_ && aboutBottom == aboutBottom_)
            return;
        pose_ = pose;
        scaleY_ = scaleY;
        aboutBottom_ = aboutBottom;
        // At rest the child draws itself: an effect inside another effect (a
        // part opening with its fade) is not drawn on screen by Qt.
        setEnabled(pose.opacity < 1 || pose.scale != 1 || scaleY != 1 || pose.rotation != 0);
        // Qt keeps the effect's bounding rectangle, so it must be told when boundingRectFor would
        // answer differently; otherwise a grown child would be clipped to its old area.
        updateBoundingRect();
        update();
    }

    // The drawn area: the source under the pose's transform (never less than the source).
    QRectF boundingRectFor(const QRectF& rect) const override { return transform(rect).mapRect(rect).united(rect); }

protected:
    void draw(QPainter* painter) override {
        // A widget source drawn straight ignores the painter's opacity: a fade goes through the pixmap.
        bool plain = pose_.scale == 1 && scaleY_ == 1 && pose_.rotation == 0 && pose_.opacity >= 1;
        painter->save();
        painter->setOpacity(painter->opacity() * std::clamp(pose_.opacity, 0.0, 1.0));
        if (plain) {
            drawSource(painter);
        } else {
            QPoint offset;
            // The child is taken as a picture and the picture is transformed. `offset` is where
            // its top left belongs, in the same logical coordinates as the rectangle the transform
            // is built from.
            QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset);
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            // `true` adds the transform to the one the painter already has; replacing that would
            // lose the child's place in the window.
            painter->setTransform(transform(sourceBoundingRect(Qt::LogicalCoordinates)), true);
            painter->drawPixmap(offset, pixmap);
        }
        painter->restore();
    }

private:
    // Qt applies these steps to a point from the last to the first: anchor to the origin, scale,
    // rotate, and back. With a rectangle 100 wide and 40 high, anchored at the bottom and scaled
    // by 0.5, the bottom stays at 40 and the top moves from 0 to 20.
    QTransform transform(const QRectF& r) const {
        QPointF anchor = aboutBottom_ ? QPointF(r.center().x(), r.bottom()) : r.center();
        QTransform t;
        t.translate(anchor.x(), anchor.y());
        t.rotate(pose_.rotation);
        t.scale(pose_.scale, pose_.scale * scaleY_);
        t.translate(-anchor.x(), -anchor.y());
        return t;
    }

    MotionPose pose_;
    double scaleY_ = 1;
    bool aboutBottom_ = false;
};

MotionHost::MotionHost(QWidget* child, int room, QWidget* parent) : MotionHost(child, QSize(room, room), parent) {}

MotionHost::MotionHost(QWidget* child, QSize room, QWidget* parent)
    : QWidget(parent),
      child_(child),
      room_(room),
      effect_(new PoseEffect(this)),
      driver_(this, [this](double nowMs) { return apply(nowMs); }) {
    child_->setParent(this);
    // The child owns the effect from here on, and an effect it had before is deleted.
    child_->setGraphicsEffect(effect_);
    // The host stretches as its child would.
    setSizePolicy(child_->sizePolicy());
    pose_ = [](double) { return MotionPose::identity(); };
    moving_ = [](double) { return false; };
}

// Applies the first pose before returning, so the child never shows unposed. Whatever the pose
// function and the vertical scale read must therefore be ready before this call.
void MotionHost::setMotion(PoseAt pose, MovingAt moving) {
    pose_ = std::move(pose);
    moving_ = std::move(moving);
    apply(now());
}

// Without a colour no ring is drawn; without a corner radius the ring is a capsule.
void MotionHost::setRingColor(std::optional<KitColorRef> color, std::optional<double> cornerRadius) {
    ringColor_ = color;
    cornerRadius_ = cornerRadius;
}

void MotionHost::setRoomBelow(int room) {
    roomBelow_ = room;
    reachBelow();
}

void MotionHost::reachBelow() {
    // A height the host did not give itself comes from its layout: reach past it.
    if (roomBelow_ <= 0 || height() == reachedHeight_) return;
    // Noted before the resize, because the resize leads back here through resizeEvent and must
    // find its own height to stop. A layout height of 50 with 10 below becomes 60, and the call at
    // 60 returns.
    reachedHeight_ = height() + roomBelow_;
    resize(width(), reachedHeight_);
}

void MotionHost::play() { driver_.run(); }

MotionPose MotionHost::currentPose() const { return pose_(driver_.now()); }

// The room counts on both sides of each axis: a child of 100 by 30 with a room of 7 by 0 asks for
// 114 by 30.
QSize MotionHost::sizeHint() const { return child_->sizeHint() + 2 * room_; }

// The room is left out, since place() gives it up before it makes the child smaller.
QSize MotionHost::minimumSizeHint() const {
    QSize least = child_->minimumSizeHint().expandedTo(child_->minimumSize());
    return least.isValid() ? least : QSize(0, 0);
}

bool MotionHost::hasHeightForWidth() const { return child_->hasHeightForWidth(); }

// Picks the child's width as place() does before its limits apply, so the height asked for suits
// the width the child will get. With a child hint of 100 and a room of 7, a width of 120 leaves
// 106, 105 leaves 100 and 80 leaves 80.
int MotionHost::heightForWidth(int width) const {
    // The room across goes first when the width is short.
    int inner = std::max(width - 2 * room_.width(), std::min(width, child_->sizeHint().width()));
    return child_->heightForWidth(inner) + 2 * room_.height();
}

bool MotionHost::event(QEvent* event) {
    // The child is placed by hand and not by a layout, so its request for a new size ends here:
    // the host passes it up and fits the child again.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place(currentPose());
    }
    return QWidget::event(event);
}

// One step of the motion: the driver calls this with its time and learns from the result whether
// there is more to come.
bool MotionHost::apply(double nowMs) {
    place(pose_(nowMs));
    // The ring is painted by the host, so it needs a repaint even where the child's geometry
    // stayed the same.
    update();
    return moving_(nowMs);
}

void MotionHost::place(const MotionPose& pose) {
    // The child keeps the size it asks for (or all there is) before the room takes any.
    const QSize hint = child_->sizeHint();
    // Never narrower or wider than the child can be: a child of fixed width stays centred whole.
    const int w = std::clamp(std::max(width() - 2 * room_.width(), std::min(width(), hint.width())),
                             child_->minimumWidth(), std::max(child_->minimumWidth(), child_->maximumWidth()));
    // Asked at the final width `w`, since a wrapped child's height depends on it.
    const int wanted = child_->hasHeightForWidth() ? child_->heightForWidth(w) : hint.height();
    // Takes off the extra height reachBelow added, so the child is centred in the height its
    // layout gave and not in the reach below it.
    const int boxHeight = height() - (roomBelow_ > 0 && height() == reachedHeight_ ? roomBelow_ : 0);
    // The room shrinks before the child does. With a wanted height of 30 and a room of 4, a box of
    // 44 gives 36, a box of 32 gives 30 and a box of 20 gives 20.
    const int h = std::max(boxHeight - 2 * room_.height(), std::min(boxHeight, wanted));
    QRect inner(0, 0, w, h);
    inner.moveTopLeft(QPoint((width() - w) / 2, (boxHeight - h) / 2));
    // The offset comes after the centring and does not touch the size, so a sliding child is not
    // laid out again. Widget geometry is in whole pixels, hence the rounding.
    child_->setGeometry(inner.translated(static_cast<int>(std::lround(pose.x)), static_cast<int>(std::lround(pose.y))));
    effect_->setPose(pose, verticalScale_ ? verticalScale_(now()) : 1, scaleAboutBottom_);
}

void MotionHost::resizeEvent(QResizeEvent*) {
    // Comes first because place() reads reachedHeight_ to tell the child's box from the reach
    // below it.
    reachBelow();
    place(currentPose());
}

void MotionHost::paintEvent(QPaintEvent*) {
    MotionPose pose = currentPose();
    if (!ringColor_ || pose.ring.opacity <= 0 || pose.ring.spread <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Read from the child's geometry, so the ring follows the pose's x and y; the effect's scale
    // does not show in it.
    QRectF content = QRectF(child_->geometry());
    double s = pose.ring.spread;
    auto shape = [&](const QRectF& r, double grow) {
        return cornerRadius_ ? roundedPath(r, *cornerRadius_ + grow) : capsulePath(r);
    };
    // Two outlines filled by the odd-even rule leave only the band between them. The outer radius
    // grows by the spread, so the band is as wide at the corners as along the sides: radius 6 with
    // a spread of 4 gives 10 outside.
    QPainterPath band = shape(content.adjusted(-s, -s, s, s), s);
    band.addPath(shape(content, 0));
    band.setFillRule(Qt::OddEvenFill);
    QColor colour = kitColor(this, *ringColor_);
    // Multiplied, so a ring colour that is already translucent keeps its share.
    colour.setAlphaF(colour.alphaF() * pose.ring.opacity);
    painter.fillPath(band, colour);
}

ArriveView::ArriveView(QWidget* child, int index, ArriveRole role, QWidget* parent)
    : MotionHost(child, 0, parent), model_(index, role) {
    setScaleAboutBottom(true);
    setMotion([this](double t) { return appeared_ ? model_.frame(t) : MotionPose{0, 0, 0, 1, 0, {}}; },
              [this](double t) { return model_.isMoving(t); });
}

// Only the first show starts the arrival; hiding and showing the view again leaves it as it is.
// The motion context is read here because by now the view stands in its window.
void ArriveView::showEvent(QShowEvent*) {
    if (appeared_) return;
    appeared_ = true;
    model_.appear(MotionWindow::contextOf(this), now());
    play();
}

PageChangeView::PageChangeView(QWidget* child, QWidget* parent) : MotionHost(child, 0, parent) {
    setMotion(
        [this](double t) {
            // Read at each frame, so a change of the motion settings takes effect in the middle of
            // a page change.
            const MotionContext& c = MotionWindow::contextOf(this);
            return model_.frame(t, c.reduceMotion, c.streamedWindow);
        },
        [this](double t) { return model_.isMoving(t); });
}

void PageChangeView::keyChanged() {
    model_.keyChanged(MotionWindow::contextOf(this).mode(), now());
    play();
}

namespace {
// Room around a status child for its ring, and for the bloom's 35 % swell.
// Across, also the shake's 7 points each way; each axis swells by its own length.
QSize statusRoom(const QWidget* child, double ringSpread, bool blooms) {
    QSize size = child->sizeHint().isValid() ? child->sizeHint() : child->minimumSize();
    auto room = [&](double length, double least) {
        // A swell of 35 % about the centre adds 17.5 % on each side. A blooming child of 100 by 24
        // with a spread of 5 gets 18 across (17.5 rounded up) and 5 down, where the swell needs
        // only 4.2.
        return static_cast<int>(std::ceil(std::max({ringSpread, blooms ? 0.175 * length : 0.0, least})));
    };
    return {room(size.width(), 7), room(size.height(), 0)};
}
}  // namespace

StatusMotionView::StatusMotionView(QWidget* child, double ringSpread, std::optional<double> ringCornerRadius,
                                   int ringMilliseconds, QWidget* parent, bool blooms)
    : MotionHost(child, statusRoom(child, ringSpread, blooms), parent),
      spread_(ringSpread),
      ringMilliseconds_(ringMilliseconds) {
    setRingColor(KitColorRef(TWAssetColor::twOK), ringCornerRadius);
    setMotion([this](double t) { return pose(t); },
              [this](double t) {
                  const MotionContext& c = MotionWindow::contextOf(this);
                  // Breathing has no end of its own, so it counts as motion only while it may be
                  // seen; otherwise the driver would be kept running for nothing.
                  bool breathing = pending_ && !c.reduceMotion && !c.streamedWindow && c.loopsAllowed;
                  return shake_.isMoving(t) || ring_.isMoving(t) || bloom_.isMoving(t) || breathing;
              });
}

// Shake, ring, breath and bloom each have their own clock and are put together here, so they can
// overlap.
MotionPose StatusMotionView::pose(double t) const {
    const MotionContext& c = MotionWindow::contextOf(this);
    MotionPose p;
    ShakeFrame shake = redShake(shake_.progress(t), c.mode());
    p.x = shake.x;
    p.opacity = shake.opacity;
    p.ring = ringAppearance(ring_.progress(t), spread_, c.mode());
    // Multiplied onto the shake's opacity so that neither hides the other: 0.8 and 0.5 give 0.4.
    if (breathStartMs_) p.opacity *= amberBreathOpacity(t - *breathStartMs_, pending_, c);
    p.scale = liveBloomScale(bloom_.progress(t), c.mode());
    return p;
}

void StatusMotionView::setLive(bool live) {
    // Blooms only on the change to live; saying live again does not replay it.
    if (live && !live_) bloom_.play(liveBloomAnimation(MotionWindow::contextOf(this).mode()), now());
    live_ = live;
    play();
}

PressableView::PressableView(QWidget* child, QWidget* parent) : MotionHost(child, 0, parent) {
    // Mouse events go to the child and not to the host, so the host has to watch them there.
    child->installEventFilter(this);
    // The effect multiplies the vertical scale by the pose's scale, which is the horizontal one,
    // so the ratio is given here: 0.9 down and 0.96 across give 0.9375, and 0.96 times that is 0.9
    // again. The horizontal scale must not reach zero.
    setVerticalScale([this](double t) { return scaleY_.value(t) / scaleX_.value(t); });
    setMotion(
        [this](double t) {
            MotionPose p;
            p.scale = scaleX_.value(t);
            return p;
        },
        [this](double t) { return !scaleX_.finished(t) || !scaleY_.finished(t); });
}

// A repeated state returns early, so it does not restart a running animation. Both axes get the
// same animation and differ only in their target.
void PressableView::setPressed(bool pressed) {
    if (pressed == pressed_) return;
    pressed_ = pressed;
    const MotionContext& c = MotionWindow::contextOf(this);
    PressScale target = pressedScale(pressed, c.reduceMotion, c.streamedWindow);
    std::optional<KitAnimation> animation = pressAnimation(pressed, c.reduceMotion, c.streamedWindow);
    scaleX_.animate(target.x, now(), animation);
    scaleY_.animate(target.y, now(), animation);
    play();
}

bool PressableView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == child()) {
        if (event->type() == QEvent::MouseButtonPress) setPressed(true);
        if (event->type() == QEvent::MouseButtonRelease) setPressed(false);
    }
    // The press is only noticed above, not consumed; whether the child receives it is for the base
    // class to say.
    return MotionHost::eventFilter(watched, event);
}

void StatusMotionView::setFailureCount(int count) {
    // Only a rising count shakes. Going from 2 to 0 is quiet but still stored, so the next
    // failure, 0 to 1, shakes again.
    if (count > count_) shake_.play(redShakeAnimation(MotionWindow::contextOf(this).mode()), now());
    count_ = count;
    play();
}

void StatusMotionView::setArrived(bool arrived) {
    // As with the bloom, only the change to arrived starts the ring.
    if (arrived && !arrived_) ring_.play(greenRingAnimation(ringMilliseconds_, MotionWindow::contextOf(this).mode()), now());
    arrived_ = arrived;
    play();
}

void StatusMotionView::setPending(bool pending) {
    pending_ = pending;
    // Each call with true starts the breath afresh. Without a start, pose() leaves the breath out
    // altogether.
    breathStartMs_ = pending ? std::optional<double>(now()) : std::nullopt;
    play();
}

// The driver may have stopped while breathing was not allowed, so it is set going again; the
// breath begins anew instead of jumping in at an old point.
void StatusMotionView::motionContextChanged() {
    if (pending_) breathStartMs_ = now();
    play();
}

SidebarRowView::SidebarRowView(QWidget* child, int index, int count, QWidget* parent)
    : MotionHost(child, 0, parent), index_(index), count_(count) {
    setMotion(
        [this](double t) {
            MotionPose p;
            p.opacity = opacity_.value(t);
            p.y = offset_.value(t);
            return p;
        },
        [this](double t) { return !opacity_.finished(t) || !offset_.finished(t); });
}

void SidebarRowView::setHidden(bool hidden) {
    // One time for both animations, so the fade and the slide start together.
    double t = now();
    SidebarUnfold u = sidebarRowUnfold(index_, count_, hidden, MotionWindow::contextOf(this).mode());
    opacity_.animate(u.opacity, t, u.opacityAnimation);
    offset_.animate(u.y, t, u.offsetAnimation);
    play();
}

CableTileView::CableTileView(QWidget* child, QWidget* parent) : MotionHost(child, 0, parent) {
    setMotion(
        [this](double t) {
            MotionPose p;
            // Before the first trigger there is no start time, so the elapsed time is given as 0
            // along with a false.
            p.opacity = cableTileOpacity(startMs_.has_value(), startMs_ ? t - *startMs_ : 0,
                                         MotionWindow::contextOf(this).mode());
            return p;
        },
        [this](double t) { return startMs_ && t - *startMs_ < 240; });
}

void CableTileView::trigger() {
    // No start is recorded in the still mode, so the tile neither dips nor keeps the driver
    // running.
    if (MotionWindow::contextOf(this).mode() == TWKitMotionMode::still) return;
    startMs_ = now();  // a trigger during a dip restarts it
    play();
}

TabCrossfadeView::TabCrossfadeView(QWidget* child, QWidget* parent) : MotionHost(child, 0, parent) {
    setMotion(
        [this](double t) {
            MotionPose p;
            // Full opacity until the first change of key, so the first tab shown does not fade in.
            p.opacity = startMs_ ? settingsTabOpacity(t - *startMs_, MotionWindow::contextOf(this).mode()) : 1;
            return p;
        },
        [this](double t) { return startMs_ && t - *startMs_ < 160; });
}

void TabCrossfadeView::keyChanged() {
    if (MotionWindow::contextOf(this).mode() == TWKitMotionMode::still) return;
    startMs_ = now();
    play();
}

TextSwapView::TextSwapView(const QString& text, QFont font, KitColorRef color, std::optional<int> buttonsLeavingMs,
                           QWidget* parent)
    : QWidget(parent),
      text_(text),
      font_(std::move(font)),
      color_(color),
      oldColor_(color),
      buttonsLeavingMs_(buttonsLeavingMs),
      driver_(this, [this](double t) {
          update();
          bool running = false;
          if (swapMs_ && move_.leave) {
              // The swap lasts until the later of the two parts ends: a leave of 120 ms against a
              // delay of 60 and an arrival of 180 ends at 240.
              double end =
                  std::max<double>(move_.leave->milliseconds, move_.delayMilliseconds + move_.arrive.milliseconds);
              running = t - *swapMs_ < end;
          }
          if (!running && leaving_) {
              // The old text has gone: the view is the new text's size again.
              leaving_ = false;
              if (wraps_) updateGeometry();
          }
          return running;
      }) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TextSwapView::setWraps(bool wraps) {
    wraps_ = wraps;
    // A wrapped text is as tall as its lines at the width it gets.
    setSizePolicy(QSizePolicy::Preferred, wraps ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    updateGeometry();
}

QStringList TextSwapView::shown() const {
    // While a wrapped text is being replaced, both texts count towards the size, so a longer old
    // text is not cut off as it leaves. On one line only the new text counts.
    if (wraps_ && leaving_) return {text_, old_};
    return {text_};
}

int TextSwapView::textFlags() const {
    return static_cast<int>(alignment_ | Qt::AlignVCenter) | (wraps_ ? Qt::TextWordWrap : 0);
}

QSize TextSwapView::sizeHint() const {
    QFontMetricsF m(font_);
    double width = 0;
    for (const QString& text : shown()) width = std::max(width, m.horizontalAdvance(text));
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(m.height()))};
}

// Wrapped, the view can narrow down to its widest word; on one line it needs the whole text.
QSize TextSwapView::minimumSizeHint() const {
    if (!wraps_) return sizeHint();
    QFontMetricsF m(font_);
    double width = 0;
    // Word wrapping does not break inside a word, so in a rectangle 1 wide each word has its own
    // line and the bounding width is that of the widest word.
    for (const QString& text : shown())
        width = std::max(width, m.boundingRect(QRectF(0, 0, 1, 1e6), Qt::TextWordWrap, text).width());
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(m.height()))};
}

// The width the lines really take within `width`, which is often less, since a line ends at a
// word.
int TextSwapView::linesWidth(int width) const {
    if (!wraps_) return sizeHint().width();
    QFontMetricsF m(font_);
    double used = 0;
    for (const QString& text : shown())
        used = std::max(used, m.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, text).width());
    return static_cast<int>(std::ceil(used));
}

int TextSwapView::heightForWidth(int width) const {
    if (!wraps_) return sizeHint().height();
    QFontMetricsF m(font_);
    // Starts from one line's height, so an empty text still keeps its line.
    double height = m.height();
    for (const QString& text : shown())
        height = std::max(height, m.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, text).height());
    return static_cast<int>(std::ceil(height));
}

void TextSwapView::setText(const QString& text) { setText(text, color_); }

void TextSwapView::setTextAtOnce(const QString& text, KitColorRef color) {
    old_.clear();
    text_ = text;
    color_ = oldColor_ = color;
    // Without a swap time paintEvent draws the new text alone, even if a swap was under way.
    swapMs_.reset();
    leaving_ = false;
    spokenTextChanged(this);
    updateGeometry();
    update();
}

void TextSwapView::setText(const QString& text, KitColorRef color) {
    // The same text in a new colour is only repainted: nothing moves and the size stays the same.
    if (text == text_) {
        if (color == color_) return;
        color_ = color;
        update();
        return;
    }
    // The old colour, and the old text below, must be saved before they are overwritten. A change
    // in the middle of a swap lets the text that was arriving leave, and the one before it is
    // dropped.
    oldColor_ = color_;
    color_ = color;
    TWKitMotionMode mode = MotionWindow::contextOf(this).mode();
    move_ = buttonsLeavingMs_ ? TWKitMove::textSwap(mode, *buttonsLeavingMs_) : TWKitMove::standard(mode);
    old_ = text_;
    text_ = text;
    // A move without a leaving part is no swap: the new text then stands at once.
    swapMs_ = move_.leave ? std::optional<double>(driver_.now()) : std::nullopt;
    leaving_ = swapMs_.has_value();
    spokenTextChanged(this);
    updateGeometry();
    update();
    driver_.run();
}

void TextSwapView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font_);
    painter.setPen(kitColor(this, color_));
    const int align = textFlags();
    // swapMs_ stays set after a swap has ended, so this is the way for a text that never swapped
    // or was set at once.
    if (!swapMs_ || !move_.leave) {
        painter.drawText(rect(), align, text_);
        return;
    }
    double e = driver_.now() - *swapMs_;
    double leave = KitAnimation::timing(*move_.leave).progress(e);
    double arrive = KitAnimation::timing(move_.arrive, move_.delayMilliseconds).progress(e);
    painter.setOpacity(std::clamp(1 - leave, 0.0, 1.0));
    painter.setPen(kitColor(this, oldColor_));
    // The old text rises as it fades, and the new one comes up from below into place: with an
    // arriving distance of 6 it stands 3 lower at half its progress.
    painter.drawText(QRectF(rect()).translated(0, -move_.leaveDistance * leave), align, old_);
    painter.setOpacity(std::clamp(arrive, 0.0, 1.0));
    painter.setPen(kitColor(this, color_));
    painter.drawText(QRectF(rect()).translated(0, move_.arriveDistance * (1 - arrive)), align, text_);
}

RollingFigureView::RollingFigureView(const QString& text, QFont font, KitColorRef color, QWidget* parent)
    : KitText(text, font, color, parent), figure_(text), driver_(this, [this](double t) {
          if (!startMs_) return false;
          // The roll takes 900 ms, so 450 ms gives 0.5. A start set 900 ms back, or infinitely far
          // back, gives 1, which is the finished figure.
          double progress = std::min((t - *startMs_) / 900, 1.0);
          // Calls the base class's setText: this changes the digits on show and leaves figure_,
          // the figure being rolled to, as it is.
          KitText::setText(QString::fromStdString(rolledText(figure_.toStdString(), figureRollEase(progress))));
          return progress < 1;
      }) {}

void RollingFigureView::showEvent(QShowEvent*) {
    // A start time is kept from the first show on, so later shows do not roll the figure again.
    if (startMs_) return;
    startMs_ = driver_.now();
    // Outside a window with a clock the figure stands at once, as in a still mode.
    if (!std::isfinite(*startMs_)) startMs_ = -std::numeric_limits<double>::infinity();
    else if (MotionWindow::contextOf(this).mode() != TWKitMotionMode::full) startMs_ = *startMs_ - 900;  // at once
    driver_.run();
}

void RollingFigureView::setFigure(const QString& text) {
    figure_ = text;
    // During the roll the text is left alone, and the next tick rolls on towards the new figure.
    // Before the first show and after the roll no tick would bring it, so it is set here.
    if (!startMs_ || driver_.now() - *startMs_ >= 900) KitText::setText(text);
    spokenTextChanged(this);
}

PresenceView* makePageDependent(QWidget* row, bool parentIsOn, QWidget* parent) {
    return new PresenceView(row, parentIsOn, PresencePlan{}, 0, parent);
}

QWidget* makePageDependentRow(const QString& title, QWidget* content, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setSpacing(12);
    layout->setContentsMargins(14, 2, 14, 10);
    auto* text = new KitText(title, kitFont(KitFonts::sheetBody), TWColorToken::text2);
    layout->addSpacing(14);
    layout->addWidget(text, 1);
    // The content may be null; the title then has the row to itself.
    if (content) layout->addWidget(content, 0, Qt::AlignVCenter);
    row->setMinimumHeight(34);
    return row;
}

PageHintPresence::PageHintPresence(std::optional<QString> hint, Make make, QWidget* parent)
    : QWidget(parent), make_(std::move(make)), last_(hint), holder_(new QWidget) {
    // The holder needs its layout before rebuild() runs, since that is where the hint is put. It
    // is filled before the PresenceView takes it, so a hint given from the start is already
    // inside.
    auto* holderLayout = new QVBoxLayout(holder_);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    if (hint) rebuild(*hint);
    presence_ = PresenceView::hint(holder_, hint.has_value(), 0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(presence_);
}

void PageHintPresence::rebuild(const QString& hint) {
    QLayout* layout = holder_->layout();
    // takeAt hands over the item, and deleting an item does not delete its widget, so both are
    // deleted. The old hint is gone before the new one is made.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (make_) layout->addWidget(make_(hint));
}

void PageHintPresence::setHint(std::optional<QString> hint) {
    // A hint going away keeps its last text while it collapses.
    if (hint && hint != last_) {
        // last_ outlives a hidden hint: the same hint coming back is shown again without being
        // rebuilt, and a different one is built before it is shown.
        last_ = hint;
        rebuild(*hint);
    }
    presence_->setShown(hint.has_value());
}

}  // namespace tarnwick
