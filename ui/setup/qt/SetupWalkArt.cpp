/*
 * Paints the walk's drawing for one instant and hosts it in a widget. A view hands its scene to a
 * model that other views may share, and that model holds the change in progress, so a replacement
 * view can carry the motion on. At each frame the view passes the model, the time, the motion mode
 * and the look to SetupWalkDrawing, whose painter draws the shown scene and then what is left of
 * the previous one. Poses are computed from the elapsed time and nothing is stored while painting.
 * A change is registered first and its clock started on a later turn of the event loop.
 */
#include "ui/setup/qt/SetupWalkArt.hpp"

#include <QPainter>
#include <QPointer>
#include <QRadialGradient>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "kit/qt/KitPaint.hpp"
#include "kit/qt/MotionWindow.hpp"
#include "ui/setup/qt/CableCodeCardView.hpp"
#include "ui/setup/qt/SetupIllustration.hpp"
#include "ui/setup/qt/SetupWalkShapes.hpp"

namespace tarnwick {

namespace {

using Kind = SetupWalkScene::Kind;
using MomentKind = SetupWalkMoment::Kind;
using namespace SetupWalkShapes;

constexpr double kTileSpacing = 8.3, kGroupSpacer = 10.4;

QPen roundPen(const QColor& c, double width, Qt::PenJoinStyle join = Qt::RoundJoin) {
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, join);
}

void dot(QPainter& p, QPointF centre, double diameter, const QColor& c) {
    QPainterPath circle;
    circle.addEllipse(centre, diameter / 2, diameter / 2);
    p.fillPath(circle, c);
}

// Multiplies the painter's opacity by `opacity` until the guard goes.
struct Faded {
    // Saves the whole painter state, so moves and scales made after the guard are undone with it;
    // many callers below rely on that. Nested guards multiply: 0.5 inside 0.5 paints at 0.25.
    // Guards must end in reverse order of their making, which block scope gives, and a copy would
    // restore twice.
    Faded(QPainter& p, double opacity) : painter(p) {
        painter.save();
        painter.setOpacity(painter.opacity() * std::clamp(opacity, 0.0, 1.0));
    }
    ~Faded() { painter.restore(); }
    Faded(const Faded&) = delete;
    Faded& operator=(const Faded&) = delete;
    QPainter& painter;
};

// Scales around `centre`, which stays where it is. The painter applies the latest transform first,
// so a point is moved to the origin, scaled, and moved back.
void scaleAbout(QPainter& p, QPointF centre, double sx, double sy) {
    p.translate(centre);
    p.scale(sx, sy);
    p.translate(-centre);
}

// A code's first six characters (Unicode characters, not bytes).
std::vector<QString> characters(const std::string& text) {
    std::vector<QString> out;
    // Going through UCS-4 keeps a character outside the basic plane in one piece, where UTF-16
    // units would split it in two. A shorter text gives fewer entries, and an empty one gives
    // none.
    for (char32_t c : QString::fromStdString(text).toUcs4()) {
        if (out.size() == 6) break;
        out.push_back(QString::fromUcs4(&c, 1));
    }
    return out;
}

// A blank code counts as six spaces, so its row has the same six places as a full code.
std::vector<QString> charactersOf(const SetupWalkScene& s) {
    return s.kind == Kind::blankCode ? std::vector<QString>(6, QString(" ")) : characters(s.text);
}

// A tile row's rectangles for n tiles, centred in `size` at their own size:
// groups of three with a spacer between them.
std::vector<QRectF> rowRects(size_t n, QSizeF size) {
    // The extra width falls between the third and fourth tiles. With the ordinary spacing before
    // it, the gap there is 8.3 + 10.4 + 8.3 = 27. Three tiles or fewer form a single group and
    // have no extra.
    const double groups = n >= 4 ? kGroupSpacer + kTileSpacing : 0;
    // The test on n matters because it is unsigned: for 0 tiles, n - 1 would wrap to a huge
    // number.
    const double width = static_cast<double>(n) * kTileWidth + static_cast<double>(n ? n - 1 : 0) * kTileSpacing + groups;
    double x = (size.width() - width) / 2;
    const double y = (size.height() - kTileHeight) / 2;
    std::vector<QRectF> out;
    for (size_t i = 0; i < n; ++i) {
        // Reached only with four or more tiles, the same condition under which the width above
        // counted the extra, so the row stays centred.
        if (i == 3) x += groups;
        out.emplace_back(x, y, kTileWidth, kTileHeight);
        x += kTileWidth + kTileSpacing;
    }
    return out;
}

class Painter {
public:
    // Reads the elapsed time once, so all poses of a frame belong to the same instant. The object
    // keeps references to the drawing and the painter and must not outlive the paint call.
    Painter(const SetupWalkDrawing& d, QPainter& p, QSizeF size)
        : d_(d), p_(p), size_(size), ms_(d.model.milliseconds(d.nowMs)), moment_(d.model.moment()) {}

    // The shown scene goes underneath and the previous one over it, for as long as leavingScene
    // still returns a pose. When a code is confirmed, its old tiles are also drawn by mergingRow,
    // each on its own path.
    void paint() {
        const auto& previous = d_.model.previous();
        sceneLayer(d_.model.shown(), false);
        if (previous) {
            if (const auto leaving = SetupWalkMotion::leavingScene(moment_, d_.mode, ms_)) {
                Faded fade(p_, leaving->opacity);
                scaleAbout(p_, centre(), leaving->scale, leaving->scale);
                sceneLayer(*previous, true);
            }
            if (moment_ && moment_->kind == MomentKind::confirm &&
                (previous->kind == Kind::code || previous->kind == Kind::blankCode))
                mergingRow(*previous);
        }
    }

private:
    QPointF centre() const { return {size_.width() / 2, size_.height() / 2}; }
    QColor ink() const { return colour(TWColorToken::setupText1, d_.look); }

    void sceneLayer(const SetupWalkScene& s, bool leaving) {
        // Code rows return before the transform below, so their tiles ignore artScale. The other
        // scenes are drawn in units of kWidth by kHeight, scaled and centred in the view.
        if (s.kind == Kind::code) return landingRow(s);
        if (s.kind == Kind::blankCode) return blankRow();
        p_.save();
        p_.translate(centre());
        p_.scale(d_.artScale, d_.artScale);
        p_.translate(-kWidth / 2, -kHeight / 2);
        imacParts(s, leaving);
        if (s.kind == Kind::cableCode)
            CableCodeCardView::paintCard(p_, d_.codes ? d_.codes->modules(s.text) : std::nullopt);
        if (s.kind == Kind::cable) cableParts(s);
        if (s.kind == Kind::paired) pairedParts();
        if (s.kind == Kind::pick) pickParts(s);
        p_.restore();
    }

    std::vector<QRectF> tileRects(size_t n) const { return rowRects(n, size_); }

    void tile(const QRectF& r, const QString& ch, double ink, const SetupPartPose& pose) {
        Faded fade(p_, pose.opacity);
        // The move comes before the scaling, so the offset is not scaled: with x at 10 and a scale
        // of 0.5 the tile's centre still shifts by the full 10.
        p_.translate(pose.x, pose.y);
        scaleAbout(p_, r.center(), pose.scale, pose.scale);
        paintDigitTile(p_, r, ch, ink, d_.look);
    }

    // Draws the code at rest or landing. At rest the arrival is 1 and the default pose applies;
    // while landing, each tile takes the pose for its index, and its opacity is multiplied by that
    // of the row.
    void landingRow(const SetupWalkScene& s) {
        const bool landing = moment_ && moment_->kind == MomentKind::tilesLand;
        const bool fromBlank = landing && moment_->fromBlank;
        const double arrival = landing ? SetupWalkMotion::codeRowArrival(!fromBlank, d_.mode, ms_) : 1;
        const auto chars = charactersOf(s);
        const auto rects = tileRects(chars.size());
        for (size_t i = 0; i < chars.size(); ++i) {
            const SetupPartPose pose =
                landing ? SetupWalkMotion::digitLanding(static_cast<int>(i), d_.mode, ms_) : SetupPartPose{};
            // Coming from a blank row, the empty tile stays beneath and gives way as the character
            // arrives. When the character is at 0.5, the blank is at 0.3 * 0.5 = 0.15; once it
            // reaches 1, the blank is no longer drawn.
            if (fromBlank && pose.opacity < 1) tile(rects[i], " ", 1, {0.3 * (1 - pose.opacity), 0, 0, 1});
            tile(rects[i], chars[i], 1, {arrival * pose.opacity, pose.x, pose.y, pose.scale});
        }
    }

    void blankRow() {
        const auto& previous = d_.model.previous();
        // The shake needs an old row to act on, so it plays only when a failure follows a code or
        // a blank code. The same test makes it valid to read `previous` below. Otherwise six empty
        // tiles are drawn at rest.
        const bool shakes = moment_ && moment_->kind == MomentKind::failed && previous &&
                            (previous->kind == Kind::code || previous->kind == Kind::blankCode);
        const SetupFailedShake shake = shakes ? SetupWalkMotion::failedShake(d_.mode, ms_) : SetupFailedShake{0, 0.3, 1};
        const auto chars = shakes ? charactersOf(*previous) : std::vector<QString>(6, QString(" "));
        const auto rects = tileRects(chars.size());
        Faded fade(p_, shake.rowOpacity);
        // Moves the row as one piece; the guard above takes the move back at the end.
        p_.translate(shake.offset, 0);
        for (size_t i = 0; i < chars.size(); ++i) tile(rects[i], chars[i], shake.digitOpacity, {});
    }

    void mergingRow(const SetupWalkScene& previous) {
        const auto chars = charactersOf(previous);
        // Laid out from the old code's own length, so the tiles set off from where they stood
        // before the confirm.
        const auto rects = tileRects(chars.size());
        Faded fade(p_, SetupWalkMotion::confirmSwap(d_.mode, ms_).codeOpacity);
        for (size_t i = 0; i < chars.size(); ++i)
            tile(rects[i], chars[i], 1, SetupWalkMotion::codeTileMerge(static_cast<int>(i), d_.mode, ms_));
    }

    void imacParts(const SetupWalkScene& s, bool leaving) {
        if (s.kind != Kind::imac && s.kind != Kind::cable) return;
        const bool cable = s.kind == Kind::cable;
        const SetupWalkArtModel& m = d_.model;
        const double flight = m.flight(d_.nowMs);
        if (leaving) {
            // A leaving copy draws its iMac where its scene had it, unmatched.
            paintDrawnIMac(p_, cable, toQRect(SetupWalkShapes::placementRect(
                                          cable ? SetupIMacPlacement::cable : SetupIMacPlacement::found)),
                           d_.look);
        } else {
            // An iMac that can't simply travel to its new place is faded out at its old frame
            // while the other is drawn. With crossfading and a flight of 0.25, the old one is at
            // 0.75 and the new one at 0.25; without crossfading the new one is opaque throughout.
            if (const auto from = m.leavingIMacFrame(d_.nowMs)) {
                Faded fade(p_, 1 - flight);
                paintDrawnIMac(p_, m.previous() && m.previous()->kind == Kind::cable, toQRect(*from), d_.look);
            }
            Faded fade(p_, m.imacCrossfades() ? flight : 1);
            // Dereferenced without a check, so the model must have a frame whenever the shown
            // scene is an iMac or a cable. The return at the top keeps other kinds away from here.
            paintDrawnIMac(p_, cable, toQRect(*m.imacFrame(d_.nowMs)), d_.look);
        }
        // A found iMac has the full badge and other scenes have none, except during the change to
        // the cable. There it eases out over 160 ms from the start of the change and is half gone
        // at 80 ms.
        double badge = s.kind == Kind::imac && s.found ? 1 : 0;
        // The found badge fades out as the scene leaves for the cable.
        if (!leaving && cable && m.previous() && m.previous()->kind == Kind::imac && m.previous()->found &&
            moment_ && moment_->kind == MomentKind::foundToCable)
            badge = 1 - KitAnimation::curve({0.42, 0, 0.58, 1}, 160).progress(d_.nowMs - m.changeStartMs());
        if (badge > 0) {
            Faded fade(p_, badge);
            dot(p_, {110, 40}, 30, colour(TWColorToken::ok, d_.look));
            p_.strokePath(SetupIllustration::polylinePath({{{102, 40}, {107, 45}, {118, 34}}}), roundPen(Qt::white, 3.2));
        }
    }

    // Works from back to front: laptop, dashed outline, coloured cable, travelling light, ripple,
    // badge. Each has its own value in the pose, and those at zero are mostly skipped outright.
    void cableParts(const SetupWalkScene& s) {
        const SetupCablePose q = SetupWalkMotion::cablePose(moment_, s.connected, s.bad, d_.mode, ms_);
        const QColor fill = SetupIllustration::screenFill(d_.look);
        {
            Faded fade(p_, q.arrive);
            p_.save();
            p_.translate(q.slide, 0);
            const QPainterPath laptop = roundedPath(QRectF(8, 34, 62, 40), 5);
            p_.fillPath(laptop, fill);
            p_.strokePath(laptop, roundPen(ink(), 3));
            p_.strokePath(SetupIllustration::polylinePath({{{2, 80}, {76, 80}}}), roundPen(ink(), 3));
            p_.restore();
        }
        const QPainterPath cable = cablePath();
        if (q.outline > 0) {
            Faded fade(p_, q.outline);
            QPen dashed = roundPen(colour(TWColorToken::setupText3, d_.look), 4);
            // The round caps add 2 points at both ends, so a dash of 2 shows as 6 and the gap of 8
            // shows as 4.
            dashed.setDashPattern({2.0 / 4, 8.0 / 4});  // points, counted in pen widths
            p_.strokePath(cable, dashed);
        }
        // A bad cable counts as lit too, since it also has a result to show. If both flags are
        // set, bad decides the colour here and the mark in the badge.
        const bool lit = s.connected || s.bad;
        const QColor tone = colour(s.bad ? TWColorToken::bad : TWColorToken::ok, d_.look);
        if (lit && q.draw > 0) p_.strokePath(trimmed(cable, q.draw), roundPen(tone, 4));
        if (q.travelGlow > 0) {
            const QPointF at = trimEnd(cable, q.travel, {76, 74});
            QRadialGradient light(at, 7);
            light.setColorAt(0, QColor::fromRgbF(1, 241.0 / 255, 214.0 / 255, 1));
            light.setColorAt(0.45, QColor::fromRgbF(1, 138.0 / 255, 61.0 / 255, 1));
            // Same colour as the stop at 0.45 with the alpha at 0, so the edge fades out without
            // changing hue.
            light.setColorAt(1, QColor::fromRgbF(1, 138.0 / 255, 61.0 / 255, 0));
            Faded fade(p_, q.travelGlow);
            QPainterPath circle;
            circle.addEllipse(at, 7, 7);
            p_.fillPath(circle, light);
        }
        // A cable that is neither connected nor bad has no ripple and no badge.
        if (!lit) return;
        if (q.ripple > 0 && q.ripple < 1 && d_.mode != TWKitMotionMode::still) {
            // The band starts at the badge's edge, 11 from its centre, and grows outwards: a
            // stroke of width w on radius 11 + w / 2 covers 11 to 11 + w. At a ripple of 0.5 in
            // full motion w is 5, the band covers 11 to 16, and its opacity is 0.275. In reduced
            // motion the width stays at 10 and just the opacity changes.
            const double w = d_.mode == TWKitMotionMode::full ? 10 * q.ripple : 10;
            Faded fade(p_, 0.55 * (1 - q.ripple));
            QPainterPath band;
            band.addEllipse(QPointF(112, 92), 11 + w / 2, 11 + w / 2);
            p_.strokePath(band, QPen(colour(TWColorToken::ok, d_.look), w));
        }
        Faded fade(p_, q.badge);
        dot(p_, {112, 92}, 22, tone);
        // The exclamation mark is two strokes. The lower one is half a point long, and its round
        // caps turn it into the dot.
        if (s.bad)
            p_.strokePath(SetupIllustration::polylinePath({{{112, 86}, {112, 93}}, {{112, 97.5}, {112, 98}}}),
                          roundPen(Qt::white, 2.6, Qt::MiterJoin));
        else
            p_.strokePath(SetupIllustration::polylinePath({{{106, 92}, {110, 96}, {118, 88}}}), roundPen(Qt::white, 2.6));
    }

    void pairedParts() {
        const SetupConfirmPose c = SetupWalkMotion::confirmPose(moment_, d_.mode, ms_);
        const bool confirming = moment_ && moment_->kind == MomentKind::confirm;
        // Lives to the end of the method, so it multiplies every fade below. On a confirm its
        // value comes from the same confirmSwap that fades the old code in mergingRow, which keeps
        // the two in step.
        Faded all(p_, confirming ? SetupWalkMotion::confirmSwap(d_.mode, ms_).pairedOpacity : 1);
        const QColor green = colour(TWColorToken::ok, d_.look);
        const auto kind = SetupIllustrationKind::of(SetupIllustrationKind::Case::paired);
        const QPointF pivot(110, 66);
        if (c.glow > 0) {
            Faded fade(p_, c.glow);
            scaleAbout(p_, pivot, c.glowScale, c.glowScale);
            QPainterPath ring;
            ring.addEllipse(pivot, 40, 40);
            p_.strokePath(ring, QPen(green, 2));
        }
        {
            // The device and its details sit in separate blocks so that the arrival's scaling ends
            // before the details rise by their own offset.
            Faded fade(p_, c.arrival);
            scaleAbout(p_, pivot, c.arrivalScale, c.arrivalScale);
            const QPainterPath screen = SetupIllustration::devicePath(kind);
            p_.fillPath(screen, SetupIllustration::screenFill(d_.look));
            p_.strokePath(screen, roundPen(ink(), 3));
        }
        {
            Faded fade(p_, c.rise);
            p_.translate(0, c.riseOffset);
            p_.strokePath(SetupIllustration::detailPath(kind), roundPen(ink(), 3));
        }
        Faded fade(p_, c.tick);
        // Scales the tick around its own centre, not the device's, so it grows in place.
        scaleAbout(p_, {138, 86}, c.tickSpring, c.tickSpring);
        dot(p_, {138, 86}, 28, green);
        p_.strokePath(SetupIllustration::polylinePath({{{131, 86}, {136, 91}, {145, 81}}}), roundPen(Qt::white, 3));
    }

    void pickWindows(const QRectF& first, const QRectF& second, double firstOpacity, double secondOpacity) {
        const QColor window = colour(TWColorToken::setupWindow, d_.look);
        const QPen edge(ink(), 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        // The second window is painted after the first and covers it where they overlap.
        for (const auto& [rect, opacity] : {std::pair{first, firstOpacity}, {second, secondOpacity}}) {
            if (!(opacity > 0)) continue;
            Faded fade(p_, opacity);
            const QPainterPath path = pickWindowPath(rect);
            p_.fillPath(path, window);
            p_.strokePath(path, edge);
        }
    }

    void pickParts(const SetupWalkScene& s) {
        const SetupUseAsPose u = SetupWalkMotion::useAsPose(moment_, d_.mode, ms_);
        const auto pick = d_.model.pick(d_.nowMs);
        const auto kind = SetupIllustrationKind::pick(s.text);
        Faded panel(p_, u.panel);
        scaleAbout(p_, {kWidth / 2, kHeight / 2}, u.panelScale, u.panelScale);
        const QPainterPath device = SetupIllustration::devicePath(kind);
        p_.fillPath(device, SetupIllustration::screenFill(d_.look));
        p_.strokePath(device, roundPen(ink(), 3));
        p_.strokePath(SetupIllustration::detailPath(kind), roundPen(ink(), 3));
        // From here on, all that is drawn carries the first option's opacity on top of the
        // panel's.
        Faded options(p_, u.firstOption);
        if (pick.darkScreen > 0) {
            Faded dark(p_, pick.darkScreen);
            p_.fillPath(roundedPath(QRectF(14, 40, 64, 42), 5), ink());
        }
        // The guard above already multiplies by firstOption, so the second option is divided by it
        // to end at its own value: with 0.8 and 0.4 this gives 0.5, and 0.8 * 0.5 is 0.4 again.
        // The small minimum avoids a division by zero, and the clamp keeps the second option from
        // showing more strongly than the first.
        const double second = std::clamp(u.secondOption / std::max(0.0001, u.firstOption), 0.0, 1.0);
        const SetupRect target = pick.second;
        const SetupRect secondRect = u.settle < 1 ? SetupWalkMotion::pickWindowFrame(target, u.settle) : target;
        // While one choice replaces another, both pairs of windows are drawn: with `fading` at
        // 0.25 the old pair is at 0.25 and the new one at 0.75. Without a change the new pair is
        // at full strength.
        const double arriving = pick.fadingChoice ? 1 - pick.fading : 1;
        if (pick.fadingChoice) {
            const auto [oldFirst, oldSecond] = SetupWalkShapes::pickWindows(*pick.fadingChoice);
            pickWindows(toQRect(oldFirst), toQRect(oldSecond),
                        pick.fading * (SetupWalkShapes::imacOnly(*pick.fadingChoice) ? 0 : 1), pick.fading * second);
        }
        pickWindows(toQRect(pick.first), toQRect(secondRect), arriving * pick.firstOpacity, arriving * second);
        if (pick.arrow > 0) {
            Faded arrow(p_, pick.arrow);
            p_.strokePath(SetupIllustration::polylinePath({{{84, 50}, {98, 50}}, {{93, 45}, {98, 50}, {93, 55}}}),
                          roundPen(ink(), 2.4));
        }
    }

    const SetupWalkDrawing& d_;
    QPainter& p_;
    QSizeF size_;
    double ms_;
    const std::optional<SetupWalkMoment>& moment_;
};

}  // namespace

// The outer save and restore keep the render hint from staying on the caller's painter.
void SetupWalkDrawing::paint(QPainter& painter, QSizeF size) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    Painter(*this, painter, size).paint();
    painter.restore();
}

// Gives the value of the view's "scene" property. For a cable, bad is tested before connected and
// wins if both are set. The last return is reached only by a value outside the enum.
std::string setupWalkSceneName(const SetupWalkScene& s) {
    switch (s.kind) {
        case Kind::imac: return s.found ? "imac-found" : "imac";
        case Kind::cable: return s.bad ? "cable-bad" : s.connected ? "cable-connected" : "cable";
        case Kind::code: return "code";
        case Kind::pick: return "pick";
        case Kind::cableCode: return "cableCode";
        case Kind::blankCode: return "blankCode";
        case Kind::paired: return "paired";
    }
    return "imac";
}

// A null model or cache is replaced by one of the view's own. The model is built from `scene` and
// scene_ then moves it away, so model_ has to be initialised first.
SetupWalkArtView::SetupWalkArtView(std::shared_ptr<SetupWalkArtModel> model, SetupWalkScene scene, bool playing,
                                   double artScale, std::shared_ptr<CableCodeCache> codes, QWidget* parent)
    : QWidget(parent),
      model_(model ? std::move(model) : std::make_shared<SetupWalkArtModel>(scene)),
      scene_(std::move(scene)),
      playing_(playing),
      artScale_(artScale),
      codes_(codes ? std::move(codes) : std::make_shared<CableCodeCache>()),
      frames_(this, [this](double now) {
          // Runs on each frame: asks for a repaint and reports whether the model is still moving.
          update();
          return model_->moving(now);
      }) {
    setObjectName("setup.drawing");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The code rows keep their own size: room for six tiles at any scale.
    setFixedSize(static_cast<int>(std::ceil(std::max(kWidth * artScale_, 300.0))),
                 static_cast<int>(std::ceil(std::max(kHeight * artScale_, kTileHeight))));
    setProperty("scene", QString::fromStdString(setupWalkSceneName(scene_)));
    // Needs the fixed size set above, because the tiles are centred in size().
    placeTiles();
}

SetupWalkArtView::~SetupWalkArtView() = default;

void SetupWalkArtView::setScene(const SetupWalkScene& scene) {
    scene_ = scene;
    setProperty("scene", QString::fromStdString(setupWalkSceneName(scene_)));
    placeTiles();
    // A hidden view only remembers the scene; showEvent applies it later, when the window's motion
    // settings can be found.
    if (isVisible()) apply();
}

// The code's tiles as (transparent) children where they rest, each with its
// character in the property "digit": what tests and assistive tools read.
void SetupWalkArtView::placeTiles() {
    for (auto* old : findChildren<QWidget*>("setup.digit", Qt::FindDirectChildrenOnly)) delete old;
    if (scene_.kind != Kind::code) return;
    const auto chars = characters(scene_.text);
    const auto rects = rowRects(chars.size(), size());
    for (size_t i = 0; i < chars.size(); ++i) {
        auto* tile = new SpokenGroup(this);
        tile->setObjectName("setup.digit");
        tile->setProperty("digit", chars[i]);
        tile->setAccessibleName(chars[i]);
        // Rounds outwards to whole points, so the child covers the painted tile completely.
        tile->setGeometry(rects[i].toAlignedRect());
        tile->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A child added to a parent that is already visible stays hidden until it is shown.
        tile->show();
    }
}

void SetupWalkArtView::setArrangement(const std::string& arrangement) {
    // An arrangement has meaning for the pick scene alone; in another scene the call is ignored
    // and not kept for later.
    if (scene_.kind != Kind::pick) return;
    setScene(SetupWalkScene::pick(arrangement));
}

void SetupWalkArtView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    apply();
}

// The scene input reaches the model once the view stands in its window: the
// clock starts on the main queue's next turn, for the newest change only.
void SetupWalkArtView::apply() {
    const TWKitMotionMode mode = MotionWindow::contextOf(this).mode();
    const double now = frames_.now();
    // Outside a window root there is no clock: the change shows at once.
    const bool clocked = MotionWindow::clockOf(this) != nullptr;
    const auto token = model_->change(scene_, mode, playing_ && clocked, clocked ? now : 0);
    if (token) {
        std::weak_ptr<SetupWalkArtModel> weak = model_;
        QPointer<QWidget> root = window();
        // The timer belongs to the window, not to this view, so the call still comes if the page
        // is rebuilt in between and is dropped if the window goes. The lambda doesn't capture the
        // view, and the weak pointer leaves the model free to end with its last owner.
        QTimer::singleShot(0, root.data(), [weak, root, token = *token] {
            auto model = weak.lock();
            if (!model || !root) return;
            // The drawing on screen then may be another page's. The clock is the
            // one of the motion root it stands in, below the window.
            std::vector<SetupWalkArtView*> arts;
            for (auto* view : root->findChildren<QWidget*>("setup.drawing"))
                if (auto* art = dynamic_cast<SetupWalkArtView*>(view); art && art->model_ == model) arts.push_back(art);
            MotionClock* clock = arts.empty() ? nullptr : MotionWindow::clockOf(arts.front());
            model->startClock(token, clock ? clock->now() : std::numeric_limits<double>::infinity());
            // Starts the frames of the views that draw this model by now, which may not include
            // the one that made the change.
            for (auto* art : arts) art->frames_.run();
        });
    }
    frames_.run();
    // Asks for a repaint of its own, so a change without motion appears as well.
    update();
}

void SetupWalkArtView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const MotionContext& context = MotionWindow::contextOf(this);
    // A page that gives the drawing less height than asked scales it down to fit.
    const double scale = std::min(artScale_, height() / kHeight);
    SetupWalkDrawing{*model_, frames_.now(), context.mode(), context.appearance, scale, codes_.get()}.paint(p, size());
}

}  // namespace tarnwick
