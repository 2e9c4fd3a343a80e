#include "ui/setup/qt/SetupPartView.hpp"

#include "kit/qt/MotionWindow.hpp"

namespace tarnwick {

SetupPartView::SetupPartView(QWidget* content, Spec spec, const std::string& slot,
                             const std::shared_ptr<SetupViewMemory>& memory, QWidget* parent)
    : MotionHost(content, 0, parent),
      spec_(std::move(spec)),
      motion_(memory ? memory->keep<SetupPartMotion>("part." + slot, spec_.key)
                     : std::make_shared<SetupPartMotion>()) {
    setObjectName(QString::fromStdString("setup.part." + slot));
    setScaleAboutBottom(true);
    setSizePolicy(content->sizePolicy());
    setMinimumSize(content->minimumSize());
    setMaximumSize(content->maximumSize());
    setMotion(
        [this](double t) {
            const TWKitMotionMode mode = MotionWindow::contextOf(this).mode();
            if (!motion_->appeared()) return setupArriveFrame(spec_.arrives ? 0 : kSetupArrivalMs, shownIndex(), spec_.role, mode);
            return motion_->pose(t, shownIndex(), spec_.role, mode);
        },
        [this](double t) { return motion_->moving(t); });
}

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

QWidget* SetupPartSlots::wrap(Part part, QWidget* content) const {
    if (!content) return content;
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
    return new SetupPartView(content, spec, slotName(part), memory);
}

void SetupPartSlots::absent(Part part) const {
    if (memory) memory->keep<SetupPartMotion>(std::string("part.") + slotName(part), std::string());
}

}  // namespace tarnwick
