#include "input/CursorPoll.hpp"

#include "input/CursorLaneDatagram.hpp"

namespace tarnwick {

CursorPoll::CursorPoll(Clock clock, bool idleEnabled, std::function<std::optional<MonitorCursor>()> sample,
                       std::function<void(const MonitorCursor&)> changed)
    : clock_(std::move(clock)),
      rate_(idleEnabled),
      sample_(std::move(sample)),
      changed_(std::move(changed)),
      self_(std::make_shared<CursorPoll*>(this)) {}

CursorPoll::~CursorPoll() { *self_ = nullptr; }

void CursorPoll::start() {
    running_ = true;
    rate_.reset();
    startTimer(rate_.hz());
    update(true, false);
}

void CursorPoll::stop() {
    running_ = false;
    ++timerGeneration_;
    rate_.reset();
}

void CursorPoll::startTimer(double hz) { scheduleTick(++timerGeneration_, hz); }

void CursorPoll::scheduleTick(uint64_t generation, double hz) {
    std::weak_ptr<CursorPoll*> weak = self_;
    clock_.schedule(1.0 / hz, [weak, generation, hz] {
        auto self = weak.lock();
        if (!self || !*self) return;
        CursorPoll& poll = **self;
        if (!poll.running_ || poll.timerGeneration_ != generation) return;  // stopped or replaced
        poll.scheduleTick(generation, hz);
        poll.update(false, true);
    });
}

void CursorPoll::applyRate(std::optional<double> hz) {
    if (hz && running_) startTimer(*hz);
}

void CursorPoll::noteActivity() {
    applyRate(rate_.activity());
    update(false, false);
}

void CursorPoll::update(bool force, bool fromTimer) {
    if (!running_) return;
    auto state = sample_();
    if (!state) return;
    if (!force && lastSent_ && sameCursorState(*state, *lastSent_)) {
        applyRate(rate_.unchanged(fromTimer));
        return;
    }
    applyRate(rate_.activity());
    lastSent_ = state;
    changed_(*state);
}

}  // namespace tarnwick
