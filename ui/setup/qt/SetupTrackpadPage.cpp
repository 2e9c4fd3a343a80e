/*
 * Lays out the trackpad step for its waiting, connected and kept stages and moves its parts
 * between them. The motion object owns the state and yields poses for the current moment;
 * applyPoses reads them, rebuilds the widgets only if the layout key changed, and then sets
 * position, scale and opacity on the parts. Those parts are reached through Slots, whose pointers
 * belong to the latest layout, with the device drawing carried over from one layout to the next. A
 * timer repeats applyPoses while the motion is moving and stops with it.
 */
#include "ui/setup/qt/SetupTrackpadPage.hpp"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "kit/qt/FollowedWidget.hpp"
#include "kit/qt/KitPaint.hpp"
#include "kit/qt/Keycaps.hpp"
#include "kit/qt/ToQString.hpp"
#include "ui/setup/SetupArtMemory.hpp"
#include "ui/setup/SetupTrackpadPairContent.hpp"
#include "ui/setup/qt/SetupChecklist.hpp"
#include "ui/setup/qt/SetupControls.hpp"
#include "ui/setup/qt/SetupEffects.hpp"
#include "ui/setup/qt/SetupPageFrame.hpp"
#include "ui/setup/qt/SetupStepArt.hpp"
#include "ui/setup/qt/SetupTrackpadArt.hpp"

namespace tarnwick {

// The two boxes below belong to the page, not to this file alone:
// SetupTrackpadPage::Slots holds them.

// Holds one part and draws it at a pose: moved by (x, y), scaled about its
// centre, faded by its opacity; gone from clicks while fully faded.
class TrackpadPoseBox : public QWidget {
public:
    explicit TrackpadPoseBox(QWidget* child, QWidget* parent = nullptr) : QWidget(parent), child_(child) {
        child_->setParent(this);
        fade_ = new QGraphicsOpacityEffect(this);
        // The effect is off at full opacity, which spares the part a detour through an offscreen
        // image on each paint.
        fade_->setEnabled(false);
        child_->setGraphicsEffect(fade_);
    }
    // A wrapping part asks the height its lines take at its own width.
    QSize sizeHint() const override {
        QSize hint = child_->sizeHint();
        if (!hint.isValid()) hint = child_->minimumSize();  // a part of fixed size without a layout
        // A wrapping part can need more height than its hint says, so the larger of the two is
        // taken and no line is cut off.
        if (child_->hasHeightForWidth()) hint.setHeight(std::max(hint.height(), child_->heightForWidth(hint.width())));
        return hint;
    }
    QSize minimumSizeHint() const override { return child_->minimumSizeHint(); }
    bool hasHeightForWidth() const override { return child_->hasHeightForWidth(); }
    int heightForWidth(int width) const override { return child_->heightForWidth(width); }
    QWidget* child() const { return child_; }
    void setPose(const SetupPartPose& pose) {
        pose_ = pose;
        place();
    }
    const SetupPartPose& pose() const { return pose_; }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    void place() {
        const QRectF r(rect());
        // A negative scale would turn the rectangle inside out, so it counts as 0.
        const double s = std::max(0.0, pose_.scale);
        // Scales about the centre and then shifts. In a box of 220 × 120, scale 0.5 with x = 10
        // gives a width of 110 and a height of 60, with left at 110 - 55 + 10 = 65 and top at 60 -
        // 30 = 30. The child is really resized, not painted through a transform, so its own
        // drawing must follow its size.
        const QRectF g(r.center().x() - r.width() * s / 2 + pose_.x, r.center().y() - r.height() * s / 2 + pose_.y,
                       r.width() * s, r.height() * s);
        child_->setGeometry(g.toRect());
        const double opacity = std::clamp(pose_.opacity, 0.0, 1.0);
        fade_->setOpacity(opacity);
        fade_->setEnabled(opacity < 1);
        // Only the child is hidden. The box keeps its size in the layout, so the parts around it
        // do not jump when this one fades out.
        child_->setVisible(opacity > 0);
    }
    QWidget* child_;
    QGraphicsOpacityEffect* fade_;
    SetupPartPose pose_;
};

// The ring that spreads from the connected pill while the device arrives: a
// band of width `spread` just outside the pill, in the success colour, fading.
// It follows the pill: a freshly built layout places the pill only when its
// events run, so every move or resize of the pill or of a box around it
// places the ring again. A pill that leaves the page is let go of.
class TrackpadRippleRing : public QWidget {
public:
    explicit TrackpadRippleRing(QWidget* parent) : QWidget(parent) {
        setObjectName("setup.trackpad.ripple");
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    void follow(QWidget* pill) {
        // applyPoses calls this on each pass, so the same pill is not followed anew each time.
        if (pill != pill_.widget()) pill_.follow(pill, parentWidget());
    }
    void place(const SetupRipple& ripple) {
        ripple_ = ripple;
        replace();
    }
    const SetupRipple& ripple() const { return ripple_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The tracker is told of a Hide too, but the ring is not placed for it, as replace() can
        // end in show().
        if (pill_.see(watched, event) != FollowedWidget::Change::none && event->type() != QEvent::Hide) replace();
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double w = ripple_.spread;
        QColor colour = kitColor(this, TWColorToken::ok);
        // Multiplies the alpha, so a theme colour that is itself translucent keeps its share.
        colour.setAlphaF(colour.alphaF() * ripple_.opacity);
        QPen pen(colour, w, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so the path is inset by half the band to keep the stroke
        // inside the widget. With a spread of 4 the path has radius 12.4, the band's inner edge
        // 10.4 and its outer edge 14.4.
        painter.drawPath(roundedPath(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2), 10.4 + w / 2));
    }

private:
    // Also the way the ring goes away: with no pill to measure, or an opacity or spread at zero,
    // it hides.
    void replace() {
        const auto pill = pill_.rectInHost();
        if (!pill || ripple_.opacity <= 0 || ripple_.spread <= 0) {
            hide();
            return;
        }
        // Widgets sit on whole pixels, so the margin is rounded up: a spread of 2.5 takes 3 on
        // each side, and the band is not clipped.
        const int w = static_cast<int>(std::ceil(ripple_.spread));
        setGeometry(pill->adjusted(-w, -w, w, w));
        raise();
        show();
        update();
    }

    FollowedWidget pill_{this};
    SetupRipple ripple_;
};

namespace {

using Stage = SetupTrackpadState::Stage;
using Moment = SetupTrackpadMoment;
using Method = PointerHomeNudge::ConnectionMethod;

// Fades a widget the frame laid out (its place stays the frame's).
void fade(QWidget* widget, double opacity) {
    // Parts that a layout lacks, or that were not found in the frame, arrive as null and are
    // skipped.
    if (!widget) return;
    // Reuses the effect of an earlier pass. A widget holds one graphics effect at a time, so an
    // effect of another type would be replaced and deleted.
    auto* effect = dynamic_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    opacity = std::clamp(opacity, 0.0, 1.0);
    effect->setOpacity(opacity);
    effect->setEnabled(opacity < 1);
}

// The device drawing; a new kind plays the drawing's own change.
QWidget* makeDeviceArt(const std::string& kind) {
    auto* art = new SetupTrackpadArt(kind);
    art->setObjectName("setup.trackpad.art");
    return art;
}

void setDeviceArtKind(QWidget* art, const std::string& kind) {
    if (auto* drawing = dynamic_cast<SetupTrackpadArt*>(art)) drawing->setKind(kind);
}

QWidget* vstack(double spacing) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(static_cast<int>(std::lround(spacing)));
    layout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    return box;
}

void add(QWidget* box, QWidget* part) {
    // The cast relies on the box coming from vstack. A null part is left out.
    if (part) static_cast<QBoxLayout*>(box->layout())->addWidget(part, 0, Qt::AlignHCenter);
}

// A row: its mark, then the title over the detail.
QWidget* row(QWidget* mark, const QString& title, const QString& detail) {
    auto* line = new SpokenGroup;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(mark, 0, Qt::AlignTop);
    auto* texts = new QWidget;
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 3, 0, 0);
    column->setSpacing(2);
    // The group's width less its insets, the mark and the gap: the lines
    // take the height they wrap to there.
    const int width = 448 - 22 - mark->sizeHint().width() - 12;
    auto fitted = [width](KitText* text) {
        text->setWrap(true);
        // Fixes both sides from the wrapped height at this width, so the row's height is known
        // before it is shown; rebuild measures the layers right after making them.
        text->setFixedSize(width, text->heightForWidth(width));
        return text;
    };
    column->addWidget(fitted(new KitText(title, kitFont(13), TWColorToken::setupText1)));
    if (!detail.isEmpty()) {
        auto* more = new KitText(detail, kitFont(11), TWColorToken::setupText2);
        more->setLineSpacing(2);
        column->addWidget(fitted(more));
    }
    layout->addWidget(texts, 1);
    // Title and detail are joined into one name on the group, so that the row can be read out as a
    // whole.
    line->setAccessibleName(detail.isEmpty() ? title : title + "\n" + detail);
    return line;
}

// The connected rows' mark: a glyph of 14 on a 22-point circle of the tile colour.
class HintIcon : public QWidget {
public:
    explicit HintIcon(TWGlyph glyph) : glyph_(glyph) { setFixedSize(22, 22); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kitColor(this, TWColorToken::setupTile));
        painter.drawEllipse(QRectF(rect()));
        // The inset of 4 centres the glyph: (22 - 14) / 2.
        paintIcon(painter, IconSource{glyph_}, QRectF(4, 4, 14, 14), kitColor(this, TWColorToken::setupText1));
    }

private:
    TWGlyph glyph_;
};

// Only the connected stage gets the success tone and only the waiting stage the spinner; kept
// falls through to the standard tone with a dot. The key is stored as a property beside the shown
// text.
SetupStatusPill* pill(const QString& text, const std::string& key, Stage stage) {
    const auto tone = stage == Stage::connected ? SetupStatusPill::Tone::ok : SetupStatusPill::Tone::standard;
    const auto mark = stage == Stage::waiting ? SetupStatusPill::LeadMark::spinner : SetupStatusPill::LeadMark::dot;
    auto* view = new SetupStatusPill(text, tone, mark);
    view->setObjectName("setup.pill");
    view->setProperty("key", qs(key));
    return view;
}

std::string deviceWord(const SetupTrackpadState& s) { return PointerHomeNudge::toString(s.device); }
std::string pageKey(const SetupTrackpadState& s, const std::string& suffix) {
    return "sender.setup.trackpad." + deviceWord(s) + "_" + suffix;
}
// Step 2 gives "sender.pointer_home.bluetooth_step_2" for Bluetooth and
// "sender.pointer_home.step_2" for any other method. Steps count from 1, while the loops that call
// this count from 0.
std::string stepKey(int step, Method method) {
    return std::string(method == Method::bluetooth ? "sender.pointer_home.bluetooth_step_" : "sender.pointer_home.step_") +
           std::to_string(step);
}

// What the page lays out: a new value rebuilds the page.
std::string layoutKey(const SetupTrackpadPoses& p, const SetupTrackpadState& shown,
                      const std::optional<SetupTrackpadState>& waitingLayout, bool doneArt) {
    auto stateKey = [](const SetupTrackpadState& s) {
        return std::to_string(static_cast<int>(s.stage())) + "/" + deviceWord(s) + "/" + PointerHomeNudge::toString(s.method) +
               "/" + s.productName.value_or("-");
    };
    // Holds what decides which widgets exist, and leaves out times and opacities, so frames of a
    // running change do not rebuild the page. A new input that alters the layout in rebuild() must
    // be added here, or the page keeps its old widgets until something else changes the key. The
    // done drawing counts only while visible, so its fade ends in one rebuild without it.
    return stateKey(shown) + "|" + (waitingLayout ? stateKey(*waitingLayout) : "none") + "|" +
           std::to_string(static_cast<int>(p.actionState().stage())) + "|" + (doneArt ? "done" : "") + "|" +
           (p.moment == Moment::connects ? "connects" : "");
}

}  // namespace

// Trims white space from both ends of the reported name: "  Desk pad " becomes "Desk pad". A name
// that is missing, empty or only spaces falls back to the wording for the device, or to its key
// without a text callback.
std::string setupTrackpadName(const SetupTrackpadState& state,
                              const std::function<std::string(const std::string&, const LocalizationArguments&)>& text) {
    std::string name = state.productName.value_or("");
    // Takes an unsigned char because isspace is undefined for negative values, which bytes of
    // non-ASCII text can be where char is signed.
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!name.empty() && blank(static_cast<unsigned char>(name.back()))) name.pop_back();
    size_t first = 0;
    while (first < name.size() && blank(static_cast<unsigned char>(name[first]))) ++first;
    name.erase(0, first);
    if (!name.empty()) return name;
    const std::string key = pageKey(state, "name");
    return text ? text(key, {}) : key;
}

// Pointers into the current layout, set by rebuild and read by applyPoses. The widgets belong to
// their Qt parents, not to this struct, and a null pointer means the layout has no such part.
struct SetupTrackpadPage::Slots {
    std::string key;
    QWidget* frame = nullptr;
    QWidget* deviceArt = nullptr;  // carried from layout to layout
    // The device drawing floats while the device is awaited; its hold goes on
    // across layouts.
    std::shared_ptr<SetupWaitingHold::Memory> artHold = std::make_shared<SetupWaitingHold::Memory>();
    // The outer box of the drawing slot. It takes the same pose as extraWrap, so drawing and extra
    // contents move together, while the boxes inside add their own poses.
    TrackpadPoseBox* artWrap = nullptr;
    TrackpadPoseBox* art = nullptr;
    TrackpadPoseBox* doneArt = nullptr;
    TrackpadPoseBox* extraWrap = nullptr;
    TrackpadPoseBox* details = nullptr;  // the waiting layout
    // Set when the waiting layout is left over from the state before, so its opacity is also
    // multiplied by the fade.
    bool waitingFades = false;
    std::vector<TrackpadPoseBox*> items;
    TrackpadPoseBox* connectedPill = nullptr;
    std::vector<TrackpadPoseBox*> connectedItems;
    TrackpadPoseBox* keptPill = nullptr;
    QWidget* title = nullptr;
    QWidget* line = nullptr;
    QWidget* footerLabel = nullptr;
    TrackpadRippleRing* ripple = nullptr;
    QWidget* ghost = nullptr;
    QWidget* primary = nullptr;
};

SetupTrackpadPage::SetupTrackpadPage(SetupTrackpadState state, SetupTrackpadPageParts parts,
                                     SetupTrackpadPageMotion::Ports motion, bool entersFromDone, QWidget* parent)
    : QWidget(parent), parts_(std::move(parts)), slots_(std::make_unique<Slots>()) {
    setObjectName("setup.trackpad");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    frames_ = new QTimer(this);
    // About 60 passes a second; applyPoses starts and stops the timer.
    frames_->setInterval(16);
    QPointer<SetupTrackpadPage> self(this);
    QObject::connect(frames_, &QTimer::timeout, this, [self] {
        if (self) self->applyPoses();
    });
    // Replaces whatever the caller put in this port: the page itself must hear of changes to pick
    // up the new poses.
    motion.changed = [self] {
        if (self) self->applyPoses();
    };
    motion_ = SetupTrackpadPageMotion::make(std::move(state), std::move(motion));
    // The first pass finds no frame and builds it, so the widgets exist before the entrance
    // starts.
    applyPoses();
    motion_->appear(entersFromDone);
}

SetupTrackpadPage::~SetupTrackpadPage() = default;

// The state goes to the motion alone; the page reads it back through the poses, since the old
// state may stay on show for a while.
void SetupTrackpadPage::setState(const SetupTrackpadState& state) { motion_->setState(state); }

std::string SetupTrackpadPage::say(const std::string& key, const LocalizationArguments& args) const {
    return parts_.text ? parts_.text(key, args) : key;
}

void SetupTrackpadPage::applyPoses() {
    const SetupTrackpadPoses p = motion_->poses();
    // Up to the swap the page still shows the state it is leaving. The check of `previous` also
    // guards the dereference on the next line.
    const bool before = p.beforeSwap() && p.previous;
    const SetupTrackpadState shown = before ? *p.previous : p.state;
    std::optional<SetupTrackpadState> waitingLayout;
    // While the device connects, the waiting layout is kept beside the connected one so that it
    // can fade out; in other cases it goes with its stage.
    if (shown.stage() == Stage::waiting) waitingLayout = shown;
    else if (p.moment == Moment::connects) waitingLayout = p.previous;
    const auto doneArt = p.doneArt();
    const bool showsDone = doneArt && doneArt->opacity > 0;
    const std::string key = layoutKey(p, shown, waitingLayout, showsDone);
    // The key is compared before any pose is set, because a rebuild replaces the widgets the lines
    // below write to.
    if (key != slots_->key || !slots_->frame) {
        rebuild(p);
        slots_->key = key;
    }
    Slots& s = *slots_;
    const auto wrap = p.contentsWrap();
    s.artWrap->setPose(wrap);
    s.extraWrap->setPose(wrap);
    s.art->setPose(p.art());
    if (s.doneArt && doneArt) s.doneArt->setPose(*doneArt);
    if (s.details) {
        auto pose = p.details();
        if (s.waitingFades) pose.opacity *= p.waitingFade();
        s.details->setPose(pose);
        // Items are numbered in the order rebuild pushed them: the step rows, the waiting pill,
        // then the link. That order sets which pose each one gets.
        for (size_t i = 0; i < s.items.size(); ++i) s.items[i]->setPose(p.item(static_cast<int>(i)));
    }
    if (s.connectedPill) {
        // Outside the connecting moment the pill gets the default pose and the ripple an empty
        // one.
        s.connectedPill->setPose(p.moment == Moment::connects ? SetupWalkMotion::trackpadRise(p.mode, p.milliseconds)
                                                              : SetupPartPose{});
        const auto ripple = p.moment == Moment::connects ? SetupWalkMotion::trackpadRipple(p.mode, p.milliseconds)
                                                         : SetupRipple{};
        // The pill is handed over first, as place() measures it to size the ring.
        s.ripple->follow(s.connectedPill->child());
        s.ripple->place(ripple);
    }
    for (size_t i = 0; i < s.connectedItems.size(); ++i) {
        const auto c = p.connectedItem(static_cast<int>(i));
        s.connectedItems[i]->setPose({c.opacity, c.x, 0, 1});
    }
    if (s.keptPill) s.keptPill->setPose(p.details());
    fade(s.title, p.words().opacity);
    fade(s.line, p.words().opacity);
    fade(s.footerLabel, p.chrome().opacity);
    fade(s.primary, p.chrome().opacity);
    if (s.ghost) {
        fade(s.ghost, p.ghost().opacity);
        // A faded ghost button keeps its place in the frame, so mouse and keyboard are both turned
        // away from it until the motion lets it be clicked.
        s.ghost->setAttribute(Qt::WA_TransparentForMouseEvents, !p.ghostClickable());
        s.ghost->setFocusPolicy(p.ghostClickable() ? Qt::StrongFocus : Qt::NoFocus);
    }
    // Started only when idle: starting a running timer resets its interval, and calls from state
    // changes could then delay the next frame.
    if (motion_->moving() && !frames_->isActive()) frames_->start();
    if (!motion_->moving()) frames_->stop();
}

void SetupTrackpadPage::rebuild(const SetupTrackpadPoses& p) {
    Slots& s = *slots_;
    // Must choose the same state and waiting layout as applyPoses, which computed the key for
    // them.
    const bool before = p.beforeSwap() && p.previous;
    const SetupTrackpadState shown = before ? *p.previous : p.state;
    const Stage stage = shown.stage();
    const bool showsActions = stage != Stage::kept;
    std::optional<SetupTrackpadState> waitingLayout;
    if (stage == Stage::waiting) waitingLayout = shown;
    else if (p.moment == Moment::connects) waitingLayout = p.previous;

    // The device drawing lives on from layout to layout.
    if (s.deviceArt) s.deviceArt->setParent(nullptr);
    else s.deviceArt = makeDeviceArt(shown.artKind());
    // The drawing was detached from the old frame just above, because deleting that frame deletes
    // its children. Keeping the widget lets its own change play on across the new layout.
    QWidget* deviceArt = s.deviceArt;
    auto artHold = s.artHold;
    delete s.frame;
    // The ring is a child of the page and not of the frame, so it needs its own delete.
    delete s.ripple;
    const std::string keep = std::move(s.key);
    // Clears the pointers into the deleted frame in one go, then the key, the drawing and its hold
    // memory are put back. Anything else that should outlive a layout has to be saved and restored
    // here too.
    s = Slots{};
    s.key = keep;
    s.deviceArt = deviceArt;
    s.artHold = artHold;
    // On a carried drawing this starts the change to the new kind; on one just made the kind is
    // the same and nothing happens.
    setDeviceArtKind(deviceArt, shown.artKind());
    const int h = showsActions ? 78 : 156;
    // Keeps the 220 to 120 ratio: a height of 78 gives a width of 143, and the kept page's 156
    // gives 286.
    deviceArt->setFixedSize(static_cast<int>(std::lround(h * 220.0 / 120)), h);

    // The drawing slot: the done drawing fading out under the device's.
    const auto done = p.doneArt();
    const bool showsDone = done && done->opacity > 0;
    auto* stack = new QWidget;
    const QSize artSize = deviceArt->size();
    // While the done drawing is visible the slot grows to hold it, so a device drawing of 143 × 78
    // sits in 220 × 120 at (38, 21). Once it has faded, the rebuild shrinks the slot to the device
    // drawing.
    const QSize stackSize = showsDone ? artSize.expandedTo(QSize(220, 120)) : artSize;
    stack->setFixedSize(stackSize);
    if (showsDone) {
        auto* drawing = new SetupStepArtView(std::make_shared<SetupDoneArtModel>(900), false);
        drawing->setObjectName("setup.trackpad.doneArt");
        drawing->setAttribute(Qt::WA_TransparentForMouseEvents);
        s.doneArt = new TrackpadPoseBox(drawing, stack);
        s.doneArt->setGeometry((stackSize.width() - 220) / 2, (stackSize.height() - 120) / 2, 220, 120);
    }
    // Made after the done drawing, because later siblings lie on top. The pose moves the hold that
    // wraps the drawing, so the floating and the page's motion do not overwrite each other.
    s.art = new TrackpadPoseBox(new SetupWaitingHold(deviceArt, stage == Stage::waiting, artHold), stack);
    s.art->setGeometry((stackSize.width() - artSize.width()) / 2, (stackSize.height() - artSize.height()) / 2,
                       artSize.width(), artSize.height());
    s.artWrap = new TrackpadPoseBox(stack);

    // The extra slot: the waiting layout, the connected layout, the kept pill.
    // The extra slot's layouts lie over one another, each from the top.
    std::vector<QWidget*> layers;
    if (waitingLayout) {
        const Method method = waitingLayout->method;
        QWidget* column = vstack(8.8);
        std::vector<QWidget*> rows;
        auto* group = new SetupWideGroup(3, 1, [&](int i) {
            auto* mark = new SetupStepMark(i + 1, i == 0 ? SetupMark::current : SetupMark::pending);
            // Each row gets its own box, so the rows can arrive one after another inside the
            // group.
            auto* step = new TrackpadPoseBox(row(mark, qs(say(stepKey(i + 1, method))), QString()));
            step->child()->setObjectName("setup.trackpad.step");
            step->child()->setProperty("key", qs(stepKey(i + 1, method)));
            s.items.push_back(step);
            return step;
        });
        add(column, group);
        auto* waitingPill = new TrackpadPoseBox(
            pill(qs(say(pageKey(*waitingLayout, "waiting"))), pageKey(*waitingLayout, "waiting"), Stage::waiting));
        s.items.push_back(waitingPill);
        add(column, waitingPill);
        const std::string linkKey =
            std::string("sender.pointer_home.") + (method == Method::bluetooth ? "bluetooth" : "cable") + "_alternate";
        QPointer<SetupTrackpadPage> self(this);
        auto* link = makeSetupLinkButton(qs(say(linkKey)), nullptr);
        link->setObjectName("setup.trackpad.link");
        link->setProperty("key", qs(linkKey));
        QObject::connect(link, &QAbstractButton::clicked, this, [self] {
            // The click is queued and the stage may have changed since, so it is checked again on
            // arrival. The action is copied because a swap changes the state and can rebuild the
            // page under this handler.
            if (!self || !self->parts_.swapMethod || self->motion_->shown().stage() != Stage::waiting) return;
            const auto swap = self->parts_.swapMethod;
            swap();
        }, Qt::QueuedConnection);
        auto* linkBox = new TrackpadPoseBox(link);
        s.items.push_back(linkBox);
        add(column, linkBox);
        s.details = new TrackpadPoseBox(column);
        s.waitingFades = stage != Stage::waiting;
        // A waiting layout that is only fading out lets clicks through, so its link cannot be
        // pressed during the change.
        s.details->setAttribute(Qt::WA_TransparentForMouseEvents, stage != Stage::waiting);
        layers.push_back(s.details);
    }
    if (stage == Stage::connected) {
        QWidget* column = vstack(8.8);
        // Trimmed or replaced by the device wording first, so the sentence does not end up with a
        // blank name.
        const std::string name = setupTrackpadName(shown, parts_.text);
        s.connectedPill = new TrackpadPoseBox(pill(qs(say("sender.setup.trackpad.connected", {{"name", name}})),
                                                   "sender.setup.trackpad.connected", Stage::connected));
        add(column, s.connectedPill);
        auto* group = new SetupWideGroup(2, 1, [&](int i) {
            QWidget* hint = i == 0 ? row(new HintIcon(TWGlyph::display),
                                         qs(say("sender.setup.trackpad.desktop", {{"key", SetupTrackpadPairContent::keySign(parts_.swipeKey)}})),
                                         qs(say("sender.setup.trackpad.desktop_detail")))
                                   : row(new HintIcon(TWGlyph::keyboard), qs(say("sender.setup.trackpad.keyboard")),
                                         qs(say("sender.setup.trackpad.keyboard_detail")));
            hint->setObjectName("setup.trackpad.hint");
            auto* box = new TrackpadPoseBox(hint);
            // Only the two hints are collected here; the pill above them has its own pose and is
            // not numbered with them.
            s.connectedItems.push_back(box);
            return box;
        });
        add(column, group);
        layers.push_back(column);
    }
    if (stage == Stage::kept) {
        s.keptPill = new TrackpadPoseBox(pill(qs(say(pageKey(shown, "status"))), pageKey(shown, "status"), Stage::kept));
        layers.push_back(s.keptPill);
    }
    auto* extra = new QWidget;
    int extraHeight = 0;
    for (QWidget* layer : layers) {
        layer->setParent(extra);
        layer->adjustSize();
        const QSize size = layer->sizeHint().boundedTo(QSize(448, 10000));
        // Centres each layer in the 448-wide slot: one of 300 starts at 74. They share the top
        // edge, so the slot needs the height of the tallest, not the sum.
        layer->setGeometry((448 - size.width()) / 2, 0, size.width(), size.height());
        extraHeight = std::max(extraHeight, size.height());
    }
    extra->setFixedSize(448, extraHeight);
    s.extraWrap = new TrackpadPoseBox(extra);
    // Fixed like its contents, so the wrap's pose can shift or scale what is inside without
    // changing the space the frame gives it.
    s.extraWrap->setFixedSize(448, extraHeight);

    SetupPage page;
    page.extraLarge = showsActions;
    // Steps are indexed from 0 here, so 7 is the last of eight, while the narrow form below counts
    // from 1.
    page.progressLine = SetupProgress::walk({0, 1, 2, 3, 4, 5, 6, 7}, 7);
    page.narrowProgressLine = SetupProgress::singleStep(8, 8);  // the last of the walk's eight steps
    if (parts_.text)
        page.progressText = [text = parts_.text](const std::string& key, const LocalizationArguments& args) {
            return text(key, args);
        };
    page.footerLabel = qs(say("sender.setup.trackpad.last_step"));
    page.art = s.artWrap;
    page.title = setupTitleWrapped(qs(say(pageKey(shown, stage == Stage::kept ? "stays" : "title"))), showsActions);
    page.line = setupLineWrapped(qs(say(pageKey(shown, stage == Stage::kept ? "kept_body" : "body"))), showsActions);
    page.extra = s.extraWrap;

    QPointer<SetupTrackpadPage> self(this);
    // The buttons follow their own state, which can differ from the one shown during a change;
    // that is why its stage is part of the layout key. Waiting offers "keep", kept offers "back",
    // and connected has no second button.
    const Stage acting = p.actionState().stage();
    if (acting != Stage::connected) {
        const bool keeps = acting == Stage::waiting;
        const std::string ghostKey = keeps ? "sender.setup.trackpad.keep" : "sender.setup.trackpad.back";
        auto* ghost = makeSetupGhostButton(qs(say(ghostKey)), nullptr);
        ghost->setObjectName("setup.ghost");
        ghost->setProperty("key", qs(ghostKey));
        QObject::connect(ghost, &QAbstractButton::clicked, this, [self, keeps] {
            // Asked again when the queued click arrives, since the button may have begun to fade
            // after it was pressed.
            if (!self || !self->motion_->poses().ghostClickable()) return;
            const auto action = keeps ? self->parts_.keep : self->parts_.back;  // a copy: it may rebuild the page
            if (action) action();
        }, Qt::QueuedConnection);
        page.buttons.push_back(ghost);
        s.ghost = ghost;
    }
    auto* primary = makeSetupPrimaryButton(qs(say("sender.onboarding.done")), true, nullptr);
    primary->setObjectName("setup.next");
    primary->setProperty("key", QString("sender.onboarding.done"));
    QObject::connect(primary, &QAbstractButton::clicked, this, [self] {
        if (!self || !self->parts_.done) return;
        auto done = self->parts_.done;  // a copy: the done may take the page away
        done();
    }, Qt::QueuedConnection);
    page.buttons.push_back(primary);
    s.primary = primary;

    s.frame = makeSetupPageFrame(page);
    // Looked up by object name, so these names must match those the frame gives its parts. One
    // that is not found stays null, and fade() then skips it.
    s.title = s.frame->findChild<QWidget*>("setup.title");
    s.line = s.frame->findChild<QWidget*>("setup.line");
    s.footerLabel = s.frame->findChild<QWidget*>("setup.footerLabel");
    layout()->addWidget(s.frame);
    // Goes with connectedPill: applyPoses uses the ring without a check wherever the pill exists.
    // Its parent is the page, so it can spread past the edges of the pill's own box.
    if (s.connectedPill) s.ripple = new TrackpadRippleRing(this);
    // Deleting the old frame also took away the button that may have had the focus, so each
    // rebuild gives it to the new primary button.
    if (primary->isEnabled()) primary->setFocus();
}

}  // namespace tarnwick
