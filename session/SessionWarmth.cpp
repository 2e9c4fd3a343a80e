#include "session/SessionWarmth.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include "platform/UserDefaults.hpp"
#include "protocol/DisplayTweakMessages.hpp"
#include "protocol/EnvironmentReaders.hpp"
#include "protocol/MonitorPacket.hpp"

namespace tarnwick {

ThisMacDisplayTone noDisplayToneReading() { return {}; }

namespace {

double storedManualStrength(const UserDefaults& defaults) {
    const double value = defaults.storedDouble(kNightShiftStrengthKey).value_or(0.5);
    return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.5;
}

double storedWarmthOffset(const UserDefaults& defaults) {
    const double value = defaults.storedDouble(kIMacWarmthOffsetKey).value_or(0.0);
    return std::isfinite(value) ? std::clamp(value, -0.5, 0.5) : 0.0;
}

}  // namespace

SessionWarmth::SessionWarmth(std::shared_ptr<UserDefaults> defaults, Clock clock, SessionWarmthPorts ports)
    : defaults_(std::move(defaults)),
      clock_(std::move(clock)),
      ports_(std::move(ports)),
      self_(std::make_shared<SessionWarmth*>(this)) {
    match_ = matchThisMacDisplayTonePreference(*defaults_);
    manualStrength_ = storedManualStrength(*defaults_);
    warmthOffset_ = storedWarmthOffset(*defaults_);
}

SessionWarmth::~SessionWarmth() { *self_ = nullptr; }

void SessionWarmth::setManualNightShiftStrength(double value) {
    const double old = manualStrength_;
    const double wanted = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.5;
    manualStrength_ = wanted;
    if (wanted != old || !(value == wanted)) defaults_->set(kNightShiftStrengthKey, wanted);
}

void SessionWarmth::setIMacWarmth(double value) {
    if (!receiverSupportsStrength_) return;
    if (match_ && lastMatched_ && lastMatched_->strength) {
        const double s = *lastMatched_->strength;
        double offset = value - s;
        offset = std::isfinite(offset) ? std::clamp(offset, -0.5, 0.5) : 0.0;
        if (offset != warmthOffset_) {
            warmthOffset_ = offset;
            defaults_->set(kIMacWarmthOffsetKey, offset);
        }
        applyWarmth(nudgeLevel(s, warmthOffset_));
        return;
    }
    setManualWarmth(value);
}

void SessionWarmth::setManualWarmth(double value) {
    if (!receiverSupportsStrength_) return;
    if (match_) {
        match_ = false;
        matchDidChange();
    }
    const double r = value > 0 ? roundToHundredths(std::min(value, 1.0)) : 0.0;
    if (r != manualStrength_) setManualNightShiftStrength(r);
    applyWarmth(r);
}

void SessionWarmth::applyWarmth(double value) {
    if (strength_ != value) strength_ = value;
    const double now = clock_.now();
    auto preview = pacer_.preview(value, now);
    std::optional<WarmthPacer::Send> answer;
    if (preview) answer = WarmthPacer::Send{WarmthPacer::Send::Kind::preview, *preview};
    sendWarmth(answer);
}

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
    double deadline = pacer_.lastChangeAt + 0.3;
    if (pacer_.lastPreview != pacer_.pending) deadline = std::min(deadline, pacer_.lastPreviewAt + 0.05);
    std::weak_ptr<SessionWarmth*> weak = self_;
    clock_.schedule(std::max(deadline - now, 0.0), [weak, work] {
        auto self = weak.lock();
        if (!self || !*self || (*self)->warmthWork_ != work) return;
        (*self)->sendPacedWarmth();
    });
}

void SessionWarmth::sendPacedWarmth() {
    sendWarmth(pacer_.tick(clock_.now()));
}

void SessionWarmth::setNightShiftEnabled(bool on) {
    nightShift_ = on;
    toneSwitchChanged();
}

void SessionWarmth::setTrueToneEnabled(bool on) {
    trueTone_ = on;
    toneSwitchChanged();
}

void SessionWarmth::toneSwitchChanged() {
    const bool adopting = ports_.adoptingReportedTweaks();
    if (!applyingMatched_ && !adopting) {
        match_ = false;
        matchDidChange();
    }
    if (!adopting) ports_.sendDisplayTone(std::nullopt);
}

void SessionWarmth::setMatchThisMacDisplayTone(bool on) {
    match_ = on;
    matchDidChange();
}

void SessionWarmth::matchDidChange() {
    defaults_->set(kMatchThisMacDisplayToneKey, match_);
    lastMatched_.reset();
    if (match_) applyThisMacDisplayTone();
}

void SessionWarmth::applyThisMacDisplayTone() {
    if (!match_) return;
    const ThisMacDisplayTone reading = ports_.readThisMacTone();
    std::optional<bool> nightShift = reading.nightShift;
    bool trueTone;
    if (reading.trueTone) {
        trueTone = *reading.trueTone;
        if (!nightShift) nightShift = nightShift_;
    } else {
        if (!nightShift) return;  // nothing known: nothing copied
        trueTone = trueTone_;
    }
    std::optional<double> strength;
    if (reading.strength && std::isfinite(*reading.strength) && *reading.strength >= 0 && *reading.strength <= 1)
        strength = roundToHundredths(*reading.strength);
    if (!match_) return;
    const DisplayToneState state{*nightShift, trueTone, strength};
    if (lastMatched_ && *lastMatched_ == state) return;
    applyingMatched_ = true;
    nightShift_ = state.nightShift;
    trueTone_ = state.trueTone;
    applyingMatched_ = false;
    lastMatched_ = state;
    ports_.sendDisplayTone(std::nullopt);
}

}  // namespace tarnwick
