/*
 * Paints three small drawings in a 220 by 120 space, each posed by how many milliseconds its model
 * says have passed. On showing, the view reports to its flag or done model; if that returns a
 * token, the model's start is posted to the next turn of the event loop with the window clock's
 * time. The frame driver then repaints while the model is moving, and painting scales the space to
 * fit the widget.
 */
#include "ui/setup/qt/SetupStepArt.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <limits>

#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "ui/setup/qt/SetupIllustration.hpp"
#include "ui/setup/qt/SetupWalkShapes.hpp"
#include "kit/qt/KitAccessible.hpp"

namespace tarnwick {

namespace {

using SetupWalkShapes::colour;

QPen whitePen(double width) { return QPen(Qt::white, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// The size is a diameter, while addEllipse takes radii.
void disc(QPainter& p, QPointF centre, double diameter, const QBrush& fill) {
    QPainterPath circle;
    circle.addEllipse(centre, diameter / 2, diameter / 2);
    p.fillPath(circle, fill);
}

// Changes the painter's transform and leaves it changed, so callers wrap it in save and restore.
void scaledAbout(QPainter& p, QPointF centre, double scale) {
    p.translate(centre);
    p.scale(scale, scale);
    p.translate(-centre);
}

// A tick drawn from its start up to `trim` of its length (whole from 1 on).
void tick(QPainter& p, const std::vector<QPointF>& points, double trim, double width) {
    // Written as a negation so that a trim that is not a number is turned away as well.
    if (!(trim > 0)) return;
    p.strokePath(SetupWalkShapes::trimmed(SetupIllustration::polylinePath({points}), trim), whitePen(width));
}

// Placed by its centre: 110, 48 with size 132 by 84 covers x 44 to 176 and y 6 to 90.
void box(QPainter& p, double cx, double cy, double w, double h, double r, const QBrush& fill) {
    p.fillPath(roundedPath(QRectF(cx - w / 2, cy - h / 2, w, h), r), fill);
}

}  // namespace

namespace SetupStepDrawing {

// Layers the device, a faint ring that belongs to the state before, a disc turning from orange to
// green, and the tick. The pose decides how much of each shows, so one routine draws both the
// resting states and the frames between.
void permission(QPainter& p, bool granted, TWKitMotionMode mode, double ms, KitAppearance look) {
    const SetupPermissionPose pose = SetupWalkMotion::permissionPose(granted, mode, ms);
    const auto kind = SetupIllustrationKind::of(SetupIllustrationKind::Case::recording, granted);
    const QPen ink(colour(TWColorToken::setupText1, look), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QColor orange(226, 88, 31);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath device = SetupIllustration::devicePath(kind);
    p.fillPath(device, SetupIllustration::screenFill(look));
    p.strokePath(device, ink);
    p.strokePath(SetupIllustration::detailPath(kind), ink);
    const QPointF centre(110, 50);
    if (pose.beforeOpacity > 0) {
        p.save();
        // This opacity multiplies the ring colour's own alpha of 0.35, so a pose at 0.5 shows the
        // ring at about 0.175.
        p.setOpacity(std::min(1.0, pose.beforeOpacity));
        scaledAbout(p, centre, pose.beforeScale);
        QColor faint = orange;
        faint.setAlphaF(0.35f);
        QPainterPath ring;
        ring.addEllipse(centre, 22, 22);
        p.strokePath(ring, QPen(faint, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        p.restore();
    }
    p.save();
    scaledAbout(p, centre, pose.afterScale);
    // The orange disc stays opaque under the green one until that is full. At 0.4 the result is
    // 40% green over orange, and the device does not shine through, as it would if both discs were
    // fading.
    if (pose.afterOpacity < 1) disc(p, centre, 30, orange);
    if (pose.afterOpacity > 0) {
        p.setOpacity(std::min(1.0, pose.afterOpacity));
        disc(p, centre, 30, colour(TWColorToken::ok, look));
    }
    p.restore();
    // Drawn after the restore, so the tick neither scales nor fades with the disc; only its
    // trimmed length moves.
    tick(p, {{101, 50}, {107, 56}, {119, 43}}, pose.tick, 3.4);
    p.restore();
}

// The illustration is asked for in its plain state even when done, because the finished state is
// the badge added on top here. While not done, the pose is ignored.
void keyboard(QPainter& p, bool done, const SetupBadgePose& pose, KitAppearance look) {
    SetupIllustration::paint(p, SetupIllustrationKind::of(SetupIllustrationKind::Case::keyboard, false), look);
    if (!done) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(std::clamp(pose.opacity, 0.0, 1.0));
    {
        // The inner save limits the scaling to the disc. The tick keeps its size but shares the
        // badge's opacity.
        p.save();
        scaledAbout(p, {186, 34}, pose.scale);
        disc(p, {186, 34}, 30, colour(TWColorToken::ok, look));
        p.restore();
    }
    tick(p, {{178, 34}, {183, 39}, {194, 28}}, pose.tick, 3.2);
    p.restore();
}

// Paints the computer into an image at four times the drawing's size, 880 by 480 pixels, then
// draws that image with the frame's opacity. Fading the overlapping shapes one by one would let
// the lower ones show through.
void done(QPainter& p, const SetupDonePose& pose) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The iMac is one group faded as a whole: drawn into a layer first.
    QImage layer(QSize(220, 120) * 4, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before painting.
    layer.fill(Qt::transparent);
    {
        // The block ends this painter before the image is drawn below.
        QPainter l(&layer);
        l.setRenderHint(QPainter::Antialiasing);
        l.scale(4, 4);
        box(l, 110, 48, 132, 84, 7, QColor(22, 18, 15));
        l.setOpacity(std::clamp(pose.screen, 0.0, 1.0));
        QLinearGradient warm(0, 12, 0, 78);
        warm.setColorAt(0, QColor(42, 22, 16));
        warm.setColorAt(0.55, QColor(158, 63, 36));
        warm.setColorAt(0.85, QColor(240, 122, 58));
        warm.setColorAt(1, QColor(255, 192, 122));
        box(l, 110, 45, 120, 66, 2, warm);
        // setOpacity replaces the value before it, so the windows fade on their own and not
        // multiplied by the screen's opacity.
        l.setOpacity(std::clamp(pose.windows, 0.0, 1.0));
        box(l, 89, 40, 50, 32, 2, QColor(255, 249, 241));
        box(l, 130, 51, 52, 30, 2, QColor(255, 244, 230));
        // The base and the stand are solid within the layer and fade only with the whole.
        l.setOpacity(1);
        l.fillRect(QRectF(44, 78, 132, 14), QColor(216, 209, 198));
        QPainterPath stand = SetupIllustration::polylinePath({{{98, 92}, {95, 110}, {125, 110}, {122, 92}}});
        stand.closeSubpath();
        l.fillPath(stand, QColor(207, 200, 189));
        box(l, 110, 112, 44, 4, 2, QColor(189, 181, 169));
    }
    p.setOpacity(std::clamp(pose.frame, 0.0, 1.0));
    p.drawImage(QRectF(0, 0, 220, 120), layer);
    p.restore();
}

}  // namespace SetupStepDrawing

// A model handed in keeps its state beyond this view; without one the view makes its own from the
// given value. This constructor sets flag_ and leaves done_ empty, the other does the reverse, and
// the rest of the class relies on exactly one being set.
SetupStepArtView::SetupStepArtView(Kind kind, std::shared_ptr<SetupFlagArtModel> model, bool value, bool playing,
                                   QWidget* parent)
    : QWidget(parent),
      drawing_(kind == Kind::permission ? Drawing::permission : Drawing::keyboard),
      flag_(model ? std::move(model)
                  : std::make_shared<SetupFlagArtModel>(value, kind == Kind::permission ? 520 : 740)),
      value_(value),
      playing_(playing),
      frames_(this, [this](double now) {
          update();
          return moving(now);
      }) {
    hideFromReaders(this);  // a drawing without words
    setObjectName(kind == Kind::permission ? "setup.permissionArt" : "setup.keyboardArt");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QString());
}

SetupStepArtView::SetupStepArtView(std::shared_ptr<SetupDoneArtModel> model, bool playing, QWidget* parent)
    : QWidget(parent),
      drawing_(Drawing::done),
      done_(model ? std::move(model) : std::make_shared<SetupDoneArtModel>(0)),
      playing_(playing),
      frames_(this, [this](double now) {
          update();
          return moving(now);
      }) {
    setObjectName("setup.doneArt");
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

SetupStepArtView::~SetupStepArtView() = default;

// Tests flag_ first; when it is empty, done_ is set by the constructor.
bool SetupStepArtView::moving(double nowMs) const { return flag_ ? flag_->moving(nowMs) : done_->moving(nowMs); }

// The clock starts on the main queue's next turn, for the newest change only.
void SetupStepArtView::post(uint64_t token) {
    // Held weakly, so a waiting start does not keep a model alive once its owners have let go.
    std::weak_ptr<SetupFlagArtModel> flag = flag_;
    std::weak_ptr<SetupDoneArtModel> done = done_;
    QPointer<QWidget> root = window();
    QPointer<SetupStepArtView> self = this;
    // The window is the timer's context, so the call is dropped if the window goes first. The view
    // may go earlier, when a page is replaced for example, and is therefore checked on its own.
    QTimer::singleShot(0, root.data(), [flag, done, self, token] {
        // The clock is the one of the motion root the view stands in, below the window.
        MotionClock* clock = self ? MotionWindow::clockOf(self) : nullptr;
        // Without a view or a clock the model is still started, with an infinite time in place of
        // a real one.
        const double now = clock ? clock->now() : std::numeric_limits<double>::infinity();
        if (auto f = flag.lock()) f->start(token, now);
        if (auto d = done.lock()) d->start(token, now);
        if (self) self->frames_.run();
    });
}

// Tells the model what is shown now; a token comes back only when a start has to be posted. The
// driver runs either way, since a shared model may still be moving from before, and its callback
// reports when nothing moves.
void SetupStepArtView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Motion is timed on the window's clock, so without one the model is told not to play.
    const bool clocked = MotionWindow::clockOf(this) != nullptr;
    const TWKitMotionMode mode = MotionWindow::contextOf(this).mode();
    const bool playing = playing_ && clocked;
    const auto token = flag_ ? flag_->change(value_, mode, playing) : done_->appeared(mode, playing);
    if (token) post(*token);
    frames_.run();
    update();
}

void SetupStepArtView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The smaller ratio fits the whole drawing and the rest is split evenly: a widget of 440 by
    // 300 gives scale 2 and a margin of 30 above and below.
    const double scale = std::min(width() / 220.0, height() / 120.0);
    p.translate((width() - 220 * scale) / 2, (height() - 120 * scale) / 2);
    p.scale(scale, scale);
    const MotionContext& context = MotionWindow::contextOf(this);
    const TWKitMotionMode mode = context.mode();
    const double now = frames_.now();
    // The state drawn is the model's shown(), not value_, so the picture and the elapsed time come
    // from the same source. Each case touches only the model its constructor set.
    switch (drawing_) {
        case Drawing::permission:
            SetupStepDrawing::permission(p, flag_->shown(), mode, flag_->milliseconds(now), context.appearance);
            break;
        case Drawing::keyboard:
            SetupStepDrawing::keyboard(p, flag_->shown(), SetupWalkMotion::keyboardBadge(mode, flag_->milliseconds(now)),
                                       context.appearance);
            break;
        case Drawing::done: SetupStepDrawing::done(p, SetupWalkMotion::donePose(mode, done_->milliseconds(now))); break;
    }
}

}  // namespace tarnwick
