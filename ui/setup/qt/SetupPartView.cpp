#include "ui/setup/qt/SetupPartView.hpp"

#include <QGraphicsEffect>
#include <QPainter>
#include <QTimer>

#include "kit/qt/MotionWindow.hpp"

namespace tarnwick {

namespace {

// The most a part is drawn below its box while it arrives.
constexpr int kRise = 10;
// The most a removed part rises as it fades.
constexpr int kRemovalRise = 6;

MotionWindow* rootOf(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* root = dynamic_cast<MotionWindow*>(w)) return root;
    return nullptr;
}

// A part's last look: the picture of what it showed, at the size it had.
class SetupPartLook : public QWidget {
public:
    explicit SetupPartLook(QPixmap look) : look_(std::move(look)) {
        setObjectName("setup.part.lastLook");
        setFixedSize(look_.deviceIndependentSize().toSize());
    }
    QSize sizeHint() const override { return look_.deviceIndependentSize().toSize(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawPixmap(0, 0, look_);
    }

private:
    QPixmap look_;
};

// A part no longer shown: its last look, drawn over the page where the part
// was, fades and rises as the kit's slide removal of the first item, then
// hides. In the layout it takes no room (it is hidden until it moves onto
// its window root, on the turn after the page is in place).
class SetupPartRemoval : public MotionHost {
public:
    explicit SetupPartRemoval(std::shared_ptr<SetupPartLast> last)
        : MotionHost(new SetupPartLook(last->look), QSize(0, kRemovalRise)), last_(std::move(last)) {
        setObjectName("setup.part.removal");
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
        setMotion([this](double t) { return pose(t); }, [this](double t) { return progress(t) < 1; });
        QTimer::singleShot(0, this, [this] { start(); });
    }

private:
    void start() {
        MotionWindow* root = rootOf(this);
        const SlideRemoval removal = staggeredSlideRemoval(0, root ? MotionWindow::contextOf(root).mode() : TWKitMotionMode::still);
        if (!root || !removal.animation || !parentWidget()) return finish();
        // It goes with its page.
        connect(parentWidget(), &QObject::destroyed, this, [this] { delete this; });
        removal_ = removal.animation;
        rise_ = removal.rise;
        mode_ = MotionWindow::contextOf(root).mode();
        if (!last_->removedFrom) last_->removedFrom = now();
        setParent(root);
        // Room above and below the look for its rise.
        setGeometry(last_->area.adjusted(0, -kRemovalRise, 0, kRemovalRise));
        if (progress(now()) >= 1) return finish();
        show();
        raise();
        play();
    }
    // The removal is over: the slot holds nothing more.
    void finish() {
        if (last_->removing) *last_ = SetupPartLast{};
        hide();
    }
    double progress(double nowMs) const {
        if (!removal_ || !last_->removedFrom) return 1;
        return removal_->progress(nowMs - *last_->removedFrom);
    }
    MotionPose pose(double nowMs) {
        const double removed = progress(nowMs);
        if (removed >= 1 && isVisible()) QTimer::singleShot(0, this, [this] { finish(); });
        MotionPose pose = last_->motion ? last_->motion->pose(nowMs, last_->index, last_->role, mode_)
                                        : MotionPose::identity();
        pose.opacity *= 1 - removed;
        pose.y -= rise_ * removed;
        return pose;
    }

    std::shared_ptr<SetupPartLast> last_;
    std::optional<KitAnimation> removal_;
    TWKitMotionMode mode_ = TWKitMotionMode::full;
    double rise_ = 0;
};

}  // namespace

const QPixmap& SetupPartLast::takeLook() {
    if (look.isNull() && content) {
        // The content's own look, without its part's pose.
        QGraphicsEffect* pose = content->graphicsEffect();
        const bool posed = pose && pose->isEnabled();
        if (posed) pose->setEnabled(false);
        look = content->grab();
        if (posed) pose->setEnabled(true);
        if (MotionWindow* root = rootOf(content)) area = QRect(content->mapTo(root, QPoint(0, 0)), content->size());
    }
    return look;
}

SetupPartView::SetupPartView(QWidget* content, Spec spec, const std::string& slot,
                             const std::shared_ptr<SetupViewMemory>& memory, QWidget* parent)
    : MotionHost(content, 0, parent),
      spec_(std::move(spec)),
      motion_(memory ? memory->keep<SetupPartMotion>("part." + slot, spec_.key)
                     : std::make_shared<SetupPartMotion>()) {
    setObjectName(QString::fromStdString("setup.part." + slot));
    setScaleAboutBottom(true);
    // A part rises 10 points into place (a drawing 8): drawn whole from below its box.
    setRoomBelow(kRise);
    setSizePolicy(content->sizePolicy());
    setMinimumSize(content->minimumSize());
    // The host may reach its room below past the content's greatest height; it asks for no more than the content.
    const QSize most = content->maximumSize();
    setMaximumSize(most.width(), most.height() >= QWIDGETSIZE_MAX - kRise ? QWIDGETSIZE_MAX : most.height() + kRise);
    setMotion(
        [this](double t) {
            const TWKitMotionMode mode = MotionWindow::contextOf(this).mode();
            if (!motion_->appeared()) return setupArriveFrame(spec_.arrives ? 0 : kSetupArrivalMs, shownIndex(), spec_.role, mode);
            return motion_->pose(t, shownIndex(), spec_.role, mode);
        },
        [this](double t) { return motion_->moving(t); });
}

QSize SetupPartView::sizeHint() const { return MotionHost::sizeHint().boundedTo(child()->maximumSize()); }

int SetupPartView::shownIndex() const { return spec_.active && spec_.settled ? 0 : spec_.index; }

void SetupPartView::showEvent(QShowEvent* event) {
    MotionHost::showEvent(event);
    const TWKitMotionMode mode = MotionWindow::contextOf(this).mode();
    const double t = now();
    const bool playing = spec_.arrives && !(spec_.active && spec_.settled && spec_.ownsArrival);
    motion_->appear(playing, mode, t);
    if (spec_.active) {
        motion_->setLeaving(spec_.leaving, spec_.index, mode, t);
        motion_->setGone(spec_.gone, mode, t);
    }
    setAttribute(Qt::WA_TransparentForMouseEvents, spec_.active && motion_->hidden());
    play();
}

SetupInStepArrival::SetupInStepArrival(QWidget* content, bool settled, const std::string& slot, const std::string& key,
                                       const std::shared_ptr<SetupViewMemory>& memory, int index, ArriveRole role,
                                       QWidget* parent)
    : SetupPartView(content, Spec{index, role, key, false, settled, false, false, false, false}, "inStep." + slot, memory,
                    parent) {}

namespace {
const char* slotName(SetupPartSlots::Part part) {
    using P = SetupPartSlots::Part;
    switch (part) {
    case P::drawing: return "drawing";
    case P::title: return "title";
    case P::line: return "line";
    case P::extra: return "extra";
    case P::terms: return "terms";
    case P::buttons: return "buttons";
    }
    return "part";
}
}  // namespace

bool SetupPartSlots::fadesOut(const QWidget* part) { return dynamic_cast<const SetupPartRemoval*>(part) != nullptr; }

QWidget* SetupPartSlots::wrap(Part part, QWidget* content) const {
    using P = Part;
    const SetupPartIndices& i = motion.indices;
    SetupPartView::Spec spec;
    spec.key = motion.key;
    spec.leaving = motion.leaving;
    spec.arrives = arrives;
    spec.active = motion.active;
    spec.settled = motion.settled;
    switch (part) {
    case P::drawing:
        spec.index = i.drawing;
        spec.role = ArriveRole::drawing;
        spec.key = motion.artKey;
        spec.leaving = motion.artLeaving;
        break;
    case P::title: spec.index = i.title; break;
    case P::line:
        spec.index = i.line;
        spec.gone = motion.lineGone;
        break;
    case P::extra:
        spec.index = i.extra;
        spec.gone = motion.extraGone;
        spec.ownsArrival = motion.extraPops;
        break;
    case P::terms: spec.index = i.terms; break;
    case P::buttons: spec.index = i.buttons; break;
    }
    const std::string slot = slotName(part);
    if (!memory) return content ? new SetupPartView(content, spec, slot, memory) : nullptr;
    auto last = memory->keep<SetupPartLast>("last." + slot, std::string());
    if (spec.active && spec.gone && last->key == spec.key && !last->removing && !last->takeLook().isNull()) {
        // Gone while the page stays: the last look fades, whatever the page gives now.
        delete content;
        return new SetupPartView(new SetupPartLook(last->look), spec, slot, memory);
    }
    if (content) {
        auto* view = new SetupPartView(content, spec, slot, memory);
        *last = SetupPartLast{spec.key, content, view->motionState(), spec.index, spec.role, {}, {}, false, {}};
        return view;
    }
    // Absent: the slot starts afresh; what it showed leaves.
    memory->keep<SetupPartMotion>("part." + slot, std::string());
    if (!last->removing && last->holds() && !last->takeLook().isNull()) {
        last->removing = true;
        last->content = nullptr;
    }
    if (!last->removing) {
        *last = SetupPartLast{};
        return nullptr;
    }
    return new SetupPartRemoval(last);
}

}  // namespace tarnwick
