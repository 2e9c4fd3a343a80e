/*
 * Turns warmth, Night Shift and True Tone changes into session state, saved settings and messages
 * for the receiver. A warmth goes through applyWarmth into the pacer; sendWarmth delivers the
 * pacer's answer as a preview or a commit, then arms a timer that feeds the next answer back in
 * while a value is pending. Matching this Mac's tone is the other source: the last reading is
 * remembered, and a warmth set meanwhile becomes an offset to its strength. When
 * didSetsFromProperties_ is set, the setters here leave out their follow-up steps.
 */
#include "session/SessionWarmth.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "platform/UserDefaults.hpp"
#include "protocol/DisplayTweakMessages.hpp"
#include "protocol/EnvironmentReaders.hpp"
#include "protocol/MonitorPacket.hpp"
#include "session/DisplaySenderSessionState.hpp"

namespace tarnwick {

ThisMacDisplayTone noDisplayToneReading() { return {}; }

SessionWarmth::SessionWarmth(SessionToneState& tone, std::shared_ptr<UserDefaults> defaults, Clock clock,
                             SessionWarmthPorts ports)
    : tone_(tone),
      defaults_(std::move(defaults)),
      clock_(std::move(clock)),
      ports_(std::move(ports)),
      self_(std::make_shared<SessionWarmth*>(this)) {}

// A scheduled tick holds a weak handle to this pointer and tests both, so one that fires after
// destruction does nothing.
SessionWarmth::~SessionWarmth() { *self_ = nullptr; }

bool SessionWarmth::nightShiftEnabled() const { return tone_.nightShiftEnabled.get(); }
bool SessionWarmth::trueToneEnabled() const { return tone_.trueToneEnabled.get(); }
bool SessionWarmth::matchThisMacDisplayTone() const { return tone_.matchThisMacDisplayTone.get(); }
std::optional<double> SessionWarmth::nightShiftStrength() const { return tone_.nightShiftStrength.get(); }
double SessionWarmth::manualNightShiftStrength() const { return tone_.manualNightShiftStrength.get(); }
double SessionWarmth::warmthOffset() const { return tone_.warmthOffset.get(); }
const std::optional<DisplayToneState>& SessionWarmth::lastMatchedDisplayTone() const { return tone_.lastMatchedDisplayTone; }

void SessionWarmth::setManualNightShiftStrength(double value) {
    const double old = tone_.manualNightShiftStrength.get();
    tone_.manualNightShiftStrength.set(value);
    if (!didSetsFromProperties_) manualNightShiftStrengthDidChange(old);
}

void SessionWarmth::manualNightShiftStrengthDidChange(double oldValue) {
    const double value = tone_.manualNightShiftStrength.get();
    const double wanted = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.5;
    // NaN and out-of-range values both land here: 1.4 is stored as 1.0, and the second pass, with
    // 1.4 as the old value, finds 1.0 in range and saves it.
    if (!(value == wanted)) {
        // Stored again clamped; that store runs this step once more.
        tone_.manualNightShiftStrength.set(wanted);
        if (!didSetsFromProperties_) manualNightShiftStrengthDidChange(value);
        return;
    }
    if (!(wanted == oldValue)) defaults_->set(kNightShiftStrengthKey, wanted);
}

void SessionWarmth::setIMacWarmth(double value) {
    if (!ports_.receiverSupportsNightShiftStrength()) return;
    const auto& matched = tone_.lastMatchedDisplayTone;
    // While matching, the request is kept as an offset: with a matched strength of 0.6, a value of
    // 0.75 stores about 0.15, and 0.0 stores -0.5 rather than -0.6.
    if (tone_.matchThisMacDisplayTone.get() && matched && matched->strength) {
        const double s = *matched->strength;
        double offset = value - s;
        offset = std::isfinite(offset) ? std::clamp(offset, -0.5, 0.5) : 0.0;
        if (offset != tone_.warmthOffset.get()) {
            tone_.warmthOffset.set(offset);
            defaults_->set(kIMacWarmthOffsetKey, offset);
        }
        applyWarmth(nudgeLevel(s, offset));
        return;
    }
    setManualWarmth(value);
}

void SessionWarmth::setManualWarmth(double value) {
    if (!ports_.receiverSupportsNightShiftStrength()) return;
    // A warmth chosen by hand ends matching, so a later reading of this Mac's tone doesn't replace
    // it.
    if (tone_.matchThisMacDisplayTone.get()) storeMatch(false);
    // NaN fails the comparison and becomes 0 along with negative values; 0.347 becomes 0.35 and
    // 1.7 becomes 1.
    const double r = value > 0 ? roundToHundredths(std::min(value, 1.0)) : 0.0;
    if (r != tone_.manualNightShiftStrength.get()) setManualNightShiftStrength(r);
    applyWarmth(r);
}

void SessionWarmth::applyWarmth(double value) {
    if (tone_.nightShiftStrength.get() != value) tone_.nightShiftStrength.set(value);
    const double now = clock_.now();
    auto preview = pacer_.preview(value, now);
    std::optional<WarmthPacer::Send> answer;
    if (preview) answer = WarmthPacer::Send{WarmthPacer::Send::Kind::preview, *preview};
    sendWarmth(answer);
}

void SessionWarmth::setWarmthEditing(bool editing) {
    tone_.editingWarmth = editing;
    if (editing) return;
    std::optional<WarmthPacer::Send> answer;
    // The end of editing asks the pacer for its commit at once instead of waiting for the timer.
    if (auto value = pacer_.commitNow(clock_.now())) answer = WarmthPacer::Send{WarmthPacer::Send::Kind::commit, *value};
    sendWarmth(answer);
}

bool SessionWarmth::acceptsWarmthReport(double reported) { return pacer_.acceptEcho(reported, clock_.now()); }

void SessionWarmth::sendWarmth(std::optional<WarmthPacer::Send> answer) {
    if (answer && answer->kind == WarmthPacer::Send::Kind::commit) {
        ports_.sendDisplayTone(answer->value);
    } else if (answer) {
        try {
            const MonitorWarmthPreview preview{answer->value, true};
            ports_.send(makeMonitorPacket(MonitorPacketType::displayTweaks, preview.toJson()));
        } catch (const std::exception&) {
        }
    }
    const uint64_t work = ++warmthWork_;  // cancels the pending tick
    if (!pacer_.pending) return;
    const double now = clock_.now();
    // The next step is due 0.3 s after the last change, or 0.05 s after the last preview if the
    // pending value hasn't been previewed: a change at 10.00 with a preview at 9.98 gives 10.03
    // rather than 10.30.
    double deadline = pacer_.lastChangeAt + 0.3;
    if (pacer_.lastPreview != pacer_.pending) deadline = std::min(deadline, pacer_.lastPreviewAt + 0.05);
    std::weak_ptr<SessionWarmth*> weak = self_;
    // A later sendWarmth raises the number, so just the newest timer acts. An overdue deadline is
    // scheduled with zero delay.
    clock_.schedule(std::max(deadline - now, 0.0), [weak, work] {
        auto self = weak.lock();
        if (!self || !*self || (*self)->warmthWork_ != work) return;
        (*self)->sendPacedWarmth();
    });
}

// Closes the loop: the answer goes back through sendWarmth, which arms another timer until nothing
// is pending.
void SessionWarmth::sendPacedWarmth() {
    sendWarmth(pacer_.tick(clock_.now()));
}

void SessionWarmth::setNightShiftEnabled(bool on) {
    tone_.nightShiftEnabled.set(on);
    if (!didSetsFromProperties_) toneSwitchChanged();
}

void SessionWarmth::setTrueToneEnabled(bool on) {
    tone_.trueToneEnabled.set(on);
    if (!didSetsFromProperties_) toneSwitchChanged();
}

void SessionWarmth::toneSwitchChanged() {
    const bool adopting = tone_.adoptingReportedTweaks;
    // A switch changed by hand ends matching; one set by the matching itself or adopted from a
    // report doesn't.
    if (!tone_.applyingMatchedDisplayTone && !adopting) storeMatch(false);
    if (!adopting) ports_.sendDisplayTone(std::nullopt);
}

void SessionWarmth::setMatchThisMacDisplayTone(bool on) { storeMatch(on); }

void SessionWarmth::storeMatch(bool on) {
    tone_.matchThisMacDisplayTone.set(on);
    if (!didSetsFromProperties_) matchDidChange();
}

void SessionWarmth::matchDidChange() {
    const bool on = tone_.matchThisMacDisplayTone.get();
    defaults_->set(kMatchThisMacDisplayToneKey, on);
    // Forgotten so that the next reading isn't taken for a repeat and skipped.
    tone_.lastMatchedDisplayTone.reset();
    if (on) applyThisMacDisplayTone();
}

void SessionWarmth::applyThisMacDisplayTone() {
    if (!tone_.matchThisMacDisplayTone.get()) return;
    const ThisMacDisplayTone reading = ports_.readThisMacTone();
    std::optional<bool> nightShift = reading.nightShift;
    bool trueTone;
    if (reading.trueTone) {
        trueTone = *reading.trueTone;
        // A reading that knows one switch is completed with the session's current value for the
        // other.
        if (!nightShift) nightShift = tone_.nightShiftEnabled.get();
    } else {
        if (!nightShift) return;  // nothing known: nothing copied
        trueTone = tone_.trueToneEnabled.get();
    }
    std::optional<double> strength;
    if (reading.strength && std::isfinite(*reading.strength) && *reading.strength >= 0 && *reading.strength <= 1)
        strength = roundToHundredths(*reading.strength);
    if (!tone_.matchThisMacDisplayTone.get()) return;
    const DisplayToneState state{*nightShift, trueTone, strength};
    if (tone_.lastMatchedDisplayTone && *tone_.lastMatchedDisplayTone == state) return;
    // Both flags shield the two stores below: otherwise a switch's follow-up step could turn
    // matching off and send for each switch, where a single send follows at the end.
    tone_.applyingMatchedDisplayTone = true;
    const bool wasAdopting = std::exchange(tone_.adoptingReportedTweaks, true);
    tone_.nightShiftEnabled.set(state.nightShift);
    tone_.trueToneEnabled.set(state.trueTone);
    tone_.adoptingReportedTweaks = wasAdopting;
    tone_.applyingMatchedDisplayTone = false;
    tone_.lastMatchedDisplayTone = state;
    ports_.sendDisplayTone(std::nullopt);
}

std::string toneSentLine(bool nightShift, bool trueTone, std::optional<double> strength, bool followingThisMac,
                         double warmthOffset) {
    // A missing strength is logged as -1.00, and the offset reads +0.00 unless this Mac is being
    // followed.
    return fmt::format("[tone] sent nightShift={} trueTone={} strength={:.2f} (following this Mac: {}, iMac offset {:+.2f})",
                       nightShift ? 1 : 0, trueTone ? 1 : 0, strength.value_or(-1.0), followingThisMac ? 1 : 0,
                       followingThisMac ? warmthOffset : 0.0);
}

}  // namespace tarnwick
