/*
 * Paints the trackpad and mouse picture layer by layer and plays its change from one kind to the
 * next. The model decides which layers exist and how opaque each is at a given moment; the
 * functions here only turn a layer into strokes and fills with fixed coordinates. A new kind goes
 * to the model, which may hand back a token; the token is posted, and when its turn comes the
 * model's clock starts and the frame driver repaints until the model reports that nothing moves.
 */
#include "ui/setup/qt/SetupTrackpadArt.hpp"

#include <QPainter>
#include <QPainterPath>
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
using Element = SetupTrackpadLayer::Element;

QPen outline(KitAppearance look) {
    return QPen(colour(TWColorToken::setupText1, look), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The fill goes first: the 3-wide outline is centred on the edge, so 1.5 of it lies inside and
// would be covered by a later fill.
void panel(QPainter& p, const QRectF& rect, double radius, KitAppearance look) {
    const QPainterPath path = roundedPath(rect, radius);
    p.fillPath(path, colour(TWColorToken::setupTile, look));
    p.strokePath(path, outline(look));
}

void line(QPainter& p, const std::vector<QPointF>& points, KitAppearance look) {
    p.strokePath(SetupIllustration::polylinePath({points}), outline(look));
}

void stay(QPainter& p, KitAppearance look) {
    panel(p, {64, 6, 92, 60}, 6, look);
    line(p, {{64, 55}, {156, 55}}, look);
    line(p, {{102, 66}, {99, 81}, {121, 81}, {118, 66}}, look);
    line(p, {{92, 83}, {128, 83}}, look);
    panel(p, {80, 94, 60, 22}, 7, look);
}

void laptop(QPainter& p, KitAppearance look) {
    panel(p, {122, 14, 84, 56}, 6, look);
    QPainterPath base;
    base.addPolygon(QPolygonF({{110, 80}, {218, 80}, {213, 89}, {115, 89}}));
    base.closeSubpath();
    p.fillPath(base, colour(TWColorToken::setupTile, look));
    p.strokePath(base, outline(look));
}

// The second moveTo opens a new subpath, so the two arcs stay separate strokes with no line
// between them.
QPainterPath connectionPath(Element element) {
    QPainterPath path;
    if (element == Element::arcs) {
        path.moveTo(96, 74);
        path.cubicTo(104, 70, 104, 60, 96, 56);
        path.moveTo(104, 81);
        path.cubicTo(119, 73, 119, 57, 104, 49);
        return path;
    }
    // The cable starts on the device's top edge, 46 for the mouse and 58 for the trackpad, which
    // match the panels drawn in layer(). Both then share one curve that ends at (112, 85), on the
    // slanted left side of the laptop's base. Moving a device or the laptop means moving these
    // points too.
    path.moveTo(49, element == Element::mouseCable ? 46 : 58);
    path.lineTo(49, 44);
    path.cubicTo(49, 16, 98, 20, 100, 52);
    path.cubicTo(102, 84, 102, 85, 112, 85);
    return path;
}

void badge(QPainter& p, double scale, KitAppearance look) {
    const QPointF centre(200, 18);
    // Shifts, scales and shifts back, so the badge grows about its own centre and (200, 18) stays
    // put at any scale. The painter is left transformed; the save and restore round each layer in
    // paint() undo it.
    p.translate(centre);
    p.scale(scale, scale);
    p.translate(-centre);
    QPainterPath circle;
    circle.addEllipse(QRectF(186, 4, 28, 28));
    p.fillPath(circle, colour(TWColorToken::ok, look));
    p.strokePath(SetupIllustration::polylinePath({{{193, 18}, {198, 23}, {207, 13}}}),
                 QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

void layer(QPainter& p, const SetupTrackpadLayer& l, KitAppearance look) {
    switch (l.element) {
        case Element::stay: stay(p, look); break;
        case Element::laptop: laptop(p, look); break;
        case Element::trackpad: panel(p, {12, 58, 74, 46}, 9, look); break;
        case Element::mouse:
            panel(p, {30, 46, 38, 58}, 19, look);
            line(p, {{49, 46}, {49, 62}}, look);
            break;
        case Element::trackpadCable:
        case Element::mouseCable:
        case Element::arcs: {
            const QColor ink = colour(l.ok ? TWColorToken::ok : TWColorToken::setupText2, look);
            p.strokePath(connectionPath(l.element), QPen(ink, l.element == Element::arcs ? 3 : 3.2, Qt::SolidLine,
                                                       Qt::RoundCap, Qt::MiterJoin));
            break;
        }
        case Element::badge: badge(p, l.scale, look); break;
    }
}

}  // namespace

namespace SetupTrackpadDrawing {

void paint(QPainter& p, const std::string& kind, const std::optional<std::string>& previous,
           const SetupTrackpadArtPose& pose, KitAppearance look) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    for (const SetupTrackpadLayer& l : setupTrackpadLayers(kind, previous, pose)) {
        // Written as a negated test so that an opacity that is not a number is skipped as well as
        // zero and below.
        if (!(l.opacity > 0)) continue;
        p.save();
        p.setOpacity(std::min(1.0, l.opacity));
        layer(p, l, look);
        p.restore();
    }
    p.restore();
}

}  // namespace SetupTrackpadDrawing

SetupTrackpadArt::SetupTrackpadArt(const std::string& kind, QWidget* parent)
    : QWidget(parent), model_(kind), frames_(this, [this](double now) {
          update();
          return model_.moving(now);
      }) {
    hideFromReaders(this);  // a drawing without words
    setObjectName("setup.trackpadArt");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QString());
}

SetupTrackpadArt::~SetupTrackpadArt() = default;

void SetupTrackpadArt::setKind(const std::string& kind) {
    // Returning here keeps a change that is already playing from being started over by a repeated
    // call.
    if (kind == model_.shown()) return;
    const auto token = model_.change(kind, MotionWindow::contextOf(this).mode());
    if (token) post(*token);
    update();
}

// The clock starts on the main queue's next turn, once the reset to 0 is in
// place, and only for the newest change.
void SetupTrackpadArt::post(uint64_t token) {
    QPointer<SetupTrackpadArt> self = this;
    QTimer::singleShot(0, this, [self, token] {
        if (!self) return;
        MotionClock* clock = MotionWindow::clockOf(self);
        // Outside a window root there is no clock to read, so an infinite time is handed over as
        // the start.
        const double now = clock ? clock->now() : std::numeric_limits<double>::infinity();
        // Frames run only if the model accepts this token; the repaint below happens either way.
        if (self->model_.start(token, now)) self->frames_.run();
        self->update();
    });
}

SetupTrackpadArtPose SetupTrackpadArt::pose() const {
    return model_.pose(frames_.now(), MotionWindow::contextOf(this).mode());
}

void SetupTrackpadArt::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The smaller ratio keeps the proportions and the whole picture inside: a widget of 440 × 120
    // gives min(2, 1) = 1, so the drawing fills the left 220 and the rest stays empty.
    const double scale = std::min(width() / 220.0, height() / 120.0);
    p.scale(scale, scale);
    const MotionContext& context = MotionWindow::contextOf(this);
    SetupTrackpadDrawing::paint(p, model_.shown(), model_.previous(), model_.pose(frames_.now(), context.mode()),
                                context.appearance);
}

}  // namespace tarnwick
