#include "ui/setup/qt/SetupBodyLayout.hpp"

#include <QWidget>

#include <cmath>
#include <map>
#include <optional>

#include "kit/MotionTrack.hpp"
#include "kit/qt/MotionWindow.hpp"

namespace tarnwick {

struct SetupBodyLayout::Memory {
    struct Part {
        std::string key;
        QRect natural;  // where the layout put it
        MotionTrack dx = MotionTrack::at(0);  // its centre's offset from there
        MotionTrack dy = MotionTrack::at(0);  // its top's offset from there
    };
    std::optional<std::string> layoutKey;  // of the last build
    bool pending = false;                  // the next layout moves from where the parts were
    std::map<std::string, Part> parts;     // by slot
};

namespace {
const KitAnimation kBodySpring = KitAnimation::spring(0.4, 1.0);

QPoint offsetAt(const SetupBodyLayout::Memory::Part& part, double nowMs) {
    return {static_cast<int>(std::lround(part.dx.value(nowMs))), static_cast<int>(std::lround(part.dy.value(nowMs)))};
}
}  // namespace

SetupBodyLayout::SetupBodyLayout(QWidget* owner, const std::shared_ptr<SetupViewMemory>& memory, bool active,
                                 const std::string& layoutKey)
    : memory_(memory ? memory->keep<Memory>("bodyLayout", std::string()) : nullptr),
      owner_(owner),
      active_(active),
      driver_(owner, [this](double nowMs) { return place(nowMs); }) {
    if (!memory_) return;
    if (memory_->layoutKey != layoutKey) {
        // A layout seen for the first time has nothing to move from.
        memory_->pending = active && memory_->layoutKey.has_value();
        memory_->layoutKey = layoutKey;
    }
}

SetupBodyLayout::~SetupBodyLayout() = default;

void SetupBodyLayout::addPart(QWidget* part, const std::string& slot, const std::string& key, Qt::Alignment alignment) {
    addWidget(part, 0, alignment);
    parts_.push_back({part, slot, key, QRect()});
}

void SetupBodyLayout::setGeometry(const QRect& rect) {
    // Back where the layout put them, so that a pass that changes nothing leaves them there.
    if (laidOut_)
        for (const Placed& p : parts_) p.widget->move(p.natural.topLeft());
    QVBoxLayout::setGeometry(rect);
    for (Placed& p : parts_) p.natural = p.widget->geometry();
    laidOut_ = true;
    const double now = driver_.now();
    // Outside a window (no clock yet) the parts stand where the layout puts them.
    if (!memory_ || !std::isfinite(now)) return;
    if (!started_) {
        started_ = true;
        startMoves(now);
    } else {
        for (const Placed& p : parts_) memory_->parts[p.slot].natural = p.natural;
    }
    place(now);
    driver_.run();
}

// The first layout of a build: each part that keeps its identity moves from
// where it was drawn when the layout changed, goes on with its move on a
// redraw, and stands still otherwise.
void SetupBodyLayout::startMoves(double nowMs) {
    const bool moves = memory_->pending && MotionWindow::contextOf(owner_).mode() != TWKitMotionMode::still;
    memory_->pending = false;
    std::map<std::string, Memory::Part> next;
    for (const Placed& p : parts_) {
        Memory::Part part{p.key, p.natural, MotionTrack::at(0), MotionTrack::at(0)};
        const auto old = memory_->parts.find(p.slot);
        if (old != memory_->parts.end() && old->second.key == p.key && active_) {
            const Memory::Part& was = old->second;
            if (moves) {
                const QPoint drawn = QPoint(was.natural.center().x(), was.natural.top()) + offsetAt(was, nowMs);
                part.dx.set(drawn.x() - p.natural.center().x(), nowMs);
                part.dy.set(drawn.y() - p.natural.top(), nowMs);
                part.dx.animate(0, nowMs, kBodySpring);
                part.dy.animate(0, nowMs, kBodySpring);
            } else {
                part.dx = was.dx;
                part.dy = was.dy;
            }
        }
        next[p.slot] = part;
    }
    memory_->parts = std::move(next);
}

bool SetupBodyLayout::place(double nowMs) {
    if (!memory_ || !started_) return false;
    bool more = false;
    for (const Placed& p : parts_) {
        const auto held = memory_->parts.find(p.slot);
        if (held == memory_->parts.end()) continue;
        p.widget->move(p.natural.topLeft() + offsetAt(held->second, nowMs));
        more = more || !held->second.dx.finished(nowMs) || !held->second.dy.finished(nowMs);
    }
    return more;
}

}  // namespace tarnwick
