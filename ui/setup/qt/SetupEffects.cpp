/*
 * Moves setup content in three ways: a status value that crossfades and resizes into the next, a
 * success arrival, and a lift that repeats while something waits. Each wraps its content in a
 * MotionHost, which asks callbacks for the pose at a given time and whether motion goes on. Start
 * times and values live in shared memory objects, so a widget built anew with the same memory
 * carries on instead of starting over. Constructors only record what has changed; the show events
 * read the window's motion mode and start the clocks.
 */
#include "ui/setup/qt/SetupEffects.hpp"

#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "kit/KitColor.hpp"
#include "kit/MotionTrack.hpp"
#include "kit/qt/MotionWindow.hpp"

namespace tarnwick {

// What one swap leaves for the next widget with the same identity. The constructor compares
// `value` to detect a change, and showEvent turns that into a running swap.
struct SetupStatusSwap::Memory {
    std::optional<std::string> value;
    bool swapPending = false;
    // Host time in ms at which the swap began; empty when none has been started for the current
    // value.
    std::optional<double> swapAt;
    QPixmap current;  // the content as last drawn
    QPixmap old;      // the content leaving
    TWKitMove move;
    // The swap's height: `to` is the shown content's own height; while the
    // value changes it runs from the old content's height to the new one's.
    MotionTrack height;
    // False until the first show has measured the content; before that there is no height to
    // animate from.
    bool heightKnown = false;
};

namespace {
// How the swap's height follows a new value's content.
std::optional<KitAnimation> statusLayoutAnimation(TWKitMotionMode mode) {
    switch (mode) {
        case TWKitMotionMode::full: return KitAnimation::timing({TWKitCurve::out, 240});
        case TWKitMotionMode::reduced: return KitAnimation::timing({TWKitCurve::inOut, 200});
        case TWKitMotionMode::still: break;
    }
    return std::nullopt;
}
}  // namespace

SetupStatusSwap::SetupStatusSwap(QWidget* content, const std::string& value, bool pops,
                                 const std::shared_ptr<SetupViewMemory>& memory, const std::string& identity,
                                 QWidget* parent)
    : QWidget(parent),
      host_(new MotionHost(content, 0, this)),
      memory_(memory ? memory->keep<Memory>("statusSwap", identity) : std::make_shared<Memory>()),
      pops_(pops),
      driver_(this, [this](double) { return frame(); }) {
    setObjectName("setup.statusSwap");
    setSizePolicy(content->sizePolicy());
    // The first value ever seen is only recorded, so nothing animates. A different value later
    // makes the last picture the leaving one and clears the old start time, so that the new swap
    // is timed from the next show.
    if (!memory_->value) {
        memory_->value = value;
    } else if (*memory_->value != value) {
        memory_->value = value;
        memory_->old = memory_->current;
        memory_->swapPending = true;
        memory_->swapAt.reset();
    }
    host_->setMotion([this](double) { return arrivingPose(); }, [this](double) { return swapping(); });
}

int SetupStatusSwap::contentHeight(std::optional<int> width) const {
    return width && host_->hasHeightForWidth() ? host_->heightForWidth(*width) : host_->sizeHint().height();
}

// False as well when both heights are equal, so a change of value without a change of height
// causes no layout work.
bool SetupStatusSwap::resizing() const {
    const MotionTrack& h = memory_->height;
    return h.animation && !h.finished(host_->now()) && h.from != h.to;
}

// Between the old content's height and `target` (the new content's) while it resizes.
int SetupStatusSwap::heightFor(int target) const {
    // Takes the target from the caller instead of `to`, so a layout can ask about other widths
    // during the resize. From 40 to a target of 60, a progress of 0.5 gives 50.
    if (!resizing()) return target;
    const MotionTrack& h = memory_->height;
    const double p = h.animation->progress(host_->now() - h.startMs);
    return static_cast<int>(std::lround(h.from + (target - h.from) * p));
}

int SetupStatusSwap::presentedHeight() const {
    return host_->hasHeightForWidth() && width() > 0 ? heightForWidth(width()) : sizeHint().height();
}

// While the old content leaves the swap is as wide as the wider of the two,
// so that the old content is drawn whole.
int SetupStatusSwap::widthFor(int target) const {
    if (leavingOpacity() <= 0) return target;
    // Logical size, because a picture grabbed on a high-density screen has more pixels than
    // points. An old width of 120.5 against a target of 90 gives 121.
    return std::max(target, static_cast<int>(std::ceil(memory_->old.deviceIndependentSize().width())));
}

QSize SetupStatusSwap::sizeHint() const {
    const QSize hint = host_->sizeHint();
    return {widthFor(hint.width()), heightFor(hint.height())};
}

QSize SetupStatusSwap::minimumSizeHint() const {
    QSize least = host_->minimumSizeHint();
    // Lets the layout make the swap smaller than the new content's minimum while it grows: with a
    // minimum of 60 and a present height of 45, the answer is 45.
    if (resizing()) least.setHeight(std::min(least.height(), sizeHint().height()));
    least.setWidth(widthFor(least.width()));
    return least;
}

bool SetupStatusSwap::hasHeightForWidth() const { return host_->hasHeightForWidth(); }
int SetupStatusSwap::heightForWidth(int width) const { return heightFor(host_->heightForWidth(width)); }

// The content keeps its own size, centred (where the old content left from);
// while the swap resizes, the content already has its new height and the
// swap shows what fits.
void SetupStatusSwap::placeHost() {
    QSize inner = host_->sizeHint().boundedTo(size()).expandedTo(host_->minimumSizeHint().boundedTo(size()));
    // This may be taller than the swap, which then clips it. Outside a resize `to` follows the
    // content, for instance when a new width rewraps it, but not while a swap is pending: the old
    // height is still needed as the starting point.
    if (resizing()) inner.setHeight(contentHeight(inner.width()));
    else if (!memory_->swapPending && width() > 0) memory_->height.to = contentHeight(width());
    QRect placed(QPoint(0, 0), inner);
    placed.moveCenter(rect().center());
    host_->setGeometry(placed);
}

bool SetupStatusSwap::frame() {
    update();
    const QSize asked(sizeHint().width(), presentedHeight());
    // The layout is only invalidated when the wanted size has really changed, not on each frame.
    if (asked != asked_) {
        asked_ = asked;
        updateGeometry();
    }
    // During a resize resizeEvent places the host; once it is over, the last frame settles it
    // here.
    const bool resized = resizing();
    if (!resized) placeHost();
    return swapping() || resized;
}

void SetupStatusSwap::resizeEvent(QResizeEvent*) { placeHost(); }

// With no swap started the answer is a time long past any move's end.
double SetupStatusSwap::elapsed() const { return memory_->swapAt ? host_->now() - *memory_->swapAt : 1e9; }

bool SetupStatusSwap::swapping() const {
    if (!memory_->swapAt || !memory_->move.leave) return false;
    const TWKitMove& m = memory_->move;
    // The swap lasts until the later of the two ends: a leave of 120 ms with an arrival of 200 ms
    // delayed by 60 ms runs for 260 ms.
    return elapsed() < std::max<double>(m.leave->milliseconds, m.delayMilliseconds + m.arrive.milliseconds);
}

MotionPose SetupStatusSwap::arrivingPose() const {
    MotionPose pose;
    // With pops_ the new content stands in place at once, and only the old picture animates.
    if (pops_ || !swapping()) return pose;
    const TWKitMove& m = memory_->move;
    const double a = KitAnimation::timing(m.arrive, m.delayMilliseconds).progress(elapsed());
    pose.opacity = std::clamp(a, 0.0, 1.0);
    // Positive y is down, so a positive distance brings the content up from below. Opacity is
    // clamped but the offset is not, so a curve that overshoots carries on past the resting place.
    pose.y = m.arriveDistance * (1 - a);
    return pose;
}

double SetupStatusSwap::leavingOpacity() const {
    if (!swapping() || memory_->old.isNull()) return 0;
    return std::clamp(1 - KitAnimation::timing(*memory_->move.leave).progress(elapsed()), 0.0, 1.0);
}

void SetupStatusSwap::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    placeHost();
    const double now = host_->now();
    const int target = contentHeight(width() > 0 ? std::optional<int>(width()) : std::nullopt);
    MotionTrack& height = memory_->height;
    if (memory_->swapPending) {
        memory_->swapPending = false;
        const TWKitMotionMode mode = MotionWindow::contextOf(this).mode();
        memory_->move = TWKitMove::standard(mode);
        // A streamed window swaps at once.
        if (memory_->move.leave) memory_->swapAt = now;
        else memory_->old = QPixmap();
        // The height runs on from where the old content had it.
        if (memory_->heightKnown) height.animate(target, now, statusLayoutAnimation(mode));
        else height.set(target, now);
    } else if (!resizing()) {
        height.set(target, now);
    }
    memory_->heightKnown = true;
    asked_ = QSize(sizeHint().width(), presentedHeight());
    updateGeometry();
    host_->play();
    driver_.run();
    // What it shows now is what leaves at the next change.
    QPointer<SetupStatusSwap> self(this);
    // The zero timer lets the show finish before the content is grabbed. If the swap is hidden or
    // gone by then, the earlier picture stays in memory.
    QTimer::singleShot(0, this, [self] {
        if (self && self->isVisible()) self->memory_->current = self->host_->child()->grab();
    });
}

void SetupStatusSwap::paintEvent(QPaintEvent*) {
    const double opacity = leavingOpacity();
    if (opacity <= 0) return;
    const QPixmap& old = memory_->old;
    const QSizeF size = old.deviceIndependentSize();
    const double l = KitAnimation::timing(*memory_->move.leave).progress(elapsed());
    QPainter painter(this);
    painter.setOpacity(opacity);
    // Centred like the host and moved up as it fades, for a positive leaveDistance. The host is a
    // child widget, so the new content is drawn over this picture.
    painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2 - memory_->move.leaveDistance * l),
                       old);
}

// When a clock is handed in, delayMs and startMs are not used; the clock's own timing counts.
SetupSuccessArrival::SetupSuccessArrival(QWidget* content, int delayMs, bool playing, KitColorRef colour,
                                         double cornerRadius, double startMs, std::shared_ptr<SetupSuccessClock> clock,
                                         QWidget* parent)
    : MotionHost(content, 10, parent),
      clock_(clock ? std::move(clock) : std::make_shared<SetupSuccessClock>(delayMs, startMs)),
      playing_(playing) {
    setObjectName("setup.successArrival");
    setRingColor(colour, cornerRadius);
    setMotion([this](double t) { return setupSuccessFrame(clock_->successMs(t), MotionWindow::contextOf(this).mode()); },
              [this](double t) { return clock_->moving(t); });
}

void SetupSuccessArrival::showEvent(QShowEvent* event) {
    MotionHost::showEvent(event);
    // The clock must learn of the appearance before play(), since the motion callbacks read from
    // it.
    clock_->appear(playing_, MotionWindow::contextOf(this).mode(), now());
    play();
}

namespace {
struct GreenPopMemory {
    std::optional<bool> plays;
    std::shared_ptr<SetupSuccessClock> clock;
};

// The first call for an identity decides whether the pop plays; later calls get the same clock
// whatever they pass. When it is not to play, the clock starts at delayMs + kSetupSuccessMs, past
// the delay and the whole success motion.
std::shared_ptr<SetupSuccessClock> greenPopClock(int delayMs, bool playing, const std::shared_ptr<SetupViewMemory>& memory,
                                                 const std::string& identity) {
    auto held = memory ? memory->keep<GreenPopMemory>("greenPop", identity) : std::make_shared<GreenPopMemory>();
    if (!held->plays) {
        held->plays = playing;
        held->clock = std::make_shared<SetupSuccessClock>(delayMs, playing ? 0 : delayMs + kSetupSuccessMs);
    }
    return held->clock;
}
}  // namespace

SetupGreenPop::SetupGreenPop(QWidget* content, int delayMs, bool playing, bool settled,
                             const std::shared_ptr<SetupViewMemory>& memory, const std::string& identity, QWidget* parent)
    : SetupSuccessArrival(content, delayMs, playing && settled, KitColorRef(TWColorToken::ok), 10.4, 0,
                          greenPopClock(delayMs, playing && settled, memory, identity), parent) {
    setObjectName("setup.greenPop");
}

// Copies the content's size policy and limits, so a layout treats the wrapper as it would the
// content.
SetupWaitingHold::SetupWaitingHold(QWidget* content, bool waiting, std::shared_ptr<Memory> memory, QWidget* parent)
    : MotionHost(content, 0, parent), memory_(memory ? std::move(memory) : std::make_shared<Memory>()), waiting_(waiting) {
    setObjectName("setup.waitingHold");
    setSizePolicy(content->sizePolicy());
    setMinimumSize(content->minimumSize());
    setMaximumSize(content->maximumSize());
    setMotion(
        [this](double t) {
            MotionPose pose;
            // Negative y lifts the content. The phase counts from the shared `since`, so a rebuilt
            // widget continues the same wave.
            if (running() && memory_->since) pose.y = -kSetupWaitingRisePoints * setupWaitingLift(t - *memory_->since);
            return pose;
        },
        [this](double) { return running(); });
}

bool SetupWaitingHold::running() const {
    const MotionContext& c = MotionWindow::contextOf(this);
    return waiting_ && !c.reduceMotion && !c.streamedWindow && c.loopsAllowed;
}

void SetupWaitingHold::showEvent(QShowEvent* event) {
    MotionHost::showEvent(event);
    follow();
}

void SetupWaitingHold::motionContextChanged() {
    // A hidden widget can ignore the change, because showEvent calls follow() again.
    if (isVisible()) follow();
}

void SetupWaitingHold::follow() {
    // Clearing the start also makes the next wait begin its lift from the beginning; a start
    // already set is kept.
    if (!running()) memory_->since.reset();  // back down at once
    else if (!memory_->since) memory_->since = now();
    play();
}

}  // namespace tarnwick
