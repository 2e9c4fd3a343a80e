/*
 * Lowers the panel's rate while it is wanted and puts the earlier mode back afterwards, with a
 * second path that undoes rate drops the switch did not cause. Incoming events store their facts
 * and mostly end in reconcile(), which heals first, then finishes an owed restore, and only then
 * considers a switch. A switch in force lives in saved_ and a drop being undone in
 * pendingHealing_; both outlast a failed attempt, so a later call can try again. Blocks delayed by
 * a second carry a generation or token, so a superseded one does nothing.
 */
#include "builtin/BuiltinRefresh.hpp"

#include <fmt/core.h>

#include <cmath>

#include "builtin/IMacOnlyMarkerFile.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"

namespace tarnwick {

namespace {

// Compared strictly, so panels at 60.00 or 59.94 Hz are left alone.
constexpr double kHigh = 60.5;
// Serves twice: the widest distance from 60 for a target mode, and the fall in rate that must be
// exceeded to count as a drop.
constexpr double kNear = 0.5;
constexpr int kMaxAttempts = 3;
constexpr double kRetrySeconds = 1.0;
constexpr int kNotThePanel = 1010;
constexpr int kRefused = 1000;

bool sameSize(const PanelMode& a, const PanelMode& b) { return a.width == b.width && a.height == b.height; }

}  // namespace

// List order decides, not closeness: with 59.95 listed before 60.00, 59.95 is returned. An unknown
// rate of 0 cannot match.
std::optional<PanelMode> chooseSixtyHertz(const PanelMode& current, const std::vector<PanelMode>& modes) {
    for (const auto& m : modes)
        if (sameSize(m, current) && !std::isnan(m.refresh) && std::abs(m.refresh - 60.0) <= kNear) return m;
    return std::nullopt;
}

// The delayed blocks use weak_from_this(), which gives an empty pointer when no shared_ptr owns
// the object, and their work would then be skipped.
std::shared_ptr<BuiltinRefresh> BuiltinRefresh::make(Parts parts) {
    return std::make_shared<BuiltinRefresh>(std::move(parts));
}

BuiltinRefresh::BuiltinRefresh(Parts parts) : parts_(std::move(parts)) {
    if (!parts_.log) parts_.log = [](const std::string& line) { Log("builtin").notice("{}", line); };
}

void BuiltinRefresh::log(const std::string& line) const { parts_.log(line); }

// Both flags are kept even when reconcile() turns back early, for example with the lid closed, so
// the next trigger acts on the latest values.
void BuiltinRefresh::update(bool streaming, bool enabled) {
    streaming_ = streaming;
    enabled_ = enabled;
    reconcile(Trigger::event);
}

void BuiltinRefresh::resetRetry() {
    cancelRetry();
    attempts_ = 0;
    pending_ = false;
}

void BuiltinRefresh::reconcile(Trigger trigger) {
    // A display in creation holds back every switch until displayCreationFinished(), so the
    // snapshot taken before it is not overtaken by one.
    if (parts_.lidClosed() || terminating_ || !parts_.panel || !creatingSessions_.empty()) return;
    heal();
    if (pendingHealing_) return;
    const bool wanted = streaming_ && enabled_;
    if (!wanted) resetRetry();
    // With nothing to put back and nothing wanted, the panel is not even read.
    if (!saved_ && !wanted) return;
    // An owed restore is finished first even if the switch is wanted again; the code below then
    // starts afresh from the original mode.
    if (restorePending_) {
        restoreRefresh("pending restore");
        if (saved_) return;
    }
    const auto output = parts_.panel->panelOutput();
    const auto current = output ? parts_.panel->current(*output) : std::nullopt;
    const bool readable = current && current->enabled;
    const bool high = readable && current->mode.refresh > kHigh;
    if (saved_) {
        if (wanted) {
            cancelRetry();
            return;
        }
        restoreRefresh(enabled_ ? "streaming stopped" : "switch turned off");
        return;
    }
    if (!wanted) return;  // a pending restore just finished
    // Goes on for a high panel, or for an unreadable one while a retry is pending; the latter uses
    // up an attempt without switching. A readable panel at 60 Hz ends the series.
    if (!high && !(!readable && pending_)) {
        if (readable) resetRetry();
        return;
    }
    if (attempts_ >= kMaxAttempts) return;
    // Only an event opens a series; after that only the timer or a display change continues it, so
    // a burst of events cannot use up the attempts.
    if (attempts_ == 0 && trigger != Trigger::event) return;
    if (attempts_ > 0 && (!pending_ || trigger == Trigger::event)) return;
    // A display change may run this attempt ahead of the timer; the queued block must then not run
    // another.
    cancelRetry();
    if (readable) saved_ = switchTo60(*output, *current);
    ++attempts_;
    if (saved_) {
        pending_ = false;
        // Lets detectRefreshDrop() tell this lowering from a foreign one.
        ++switchGeneration_;
        return;
    }
    // attempts_ stays at 3 here, which blocks further tries until resetRetry(). Failing at 0, 1
    // and 2 s ends the series.
    if (attempts_ >= kMaxAttempts) {
        pending_ = false;
        log(fmt::format("Tarnwick: built-in refresh switch gave up after {} attempts", kMaxAttempts));
        return;
    }
    pending_ = true;
    scheduleRetry();
}

// Index in the panel's mode list, used for the log; -1 when no entry equals the mode exactly, rate
// included.
int BuiltinRefresh::modeNumber(const std::string& output, const PanelMode& mode) {
    const auto modes = parts_.panel->modes(output);
    for (size_t i = 0; i < modes.size(); ++i)
        if (modes[i] == mode) return static_cast<int>(i);
    return -1;
}

std::optional<BuiltinRefresh::Saved> BuiltinRefresh::switchTo60(const std::string& output, const PanelSetting& current) {
    const auto target = chooseSixtyHertz(current.mode, parts_.panel->modes(output));
    if (!target) return std::nullopt;
    const uint32_t id = parts_.panel->displayID(output);
    int result = 0;
    try {
        // Must come before apply(): if the record cannot be written, the panel is left untouched
        // and the attempt counts as refused.
        parts_.marker.recordBefore(current);
    } catch (const MarkerFileError&) {
        result = kRefused;
    }
    PanelSetting wanted = current;
    wanted.mode = *target;
    if (result == 0 && !parts_.panel->apply(wanted)) result = kRefused;
    log(fmt::format("Tarnwick: built-in {} refresh switch {:.2f} -> {:.2f} Hz, mode {} -> {}, result {}", id,
                    current.mode.refresh, target->refresh, modeNumber(output, current.mode),
                    modeNumber(output, *target), result));
    // The marker is removed only if it holds this very setting, so a record of another one
    // survives.
    if (result != 0) {
        // Nothing changed: the record of it is not owed.
        if (parts_.marker.read() == current) parts_.marker.remove();
        return std::nullopt;
    }
    return Saved{id, current};
}

void BuiltinRefresh::restoreRefresh(const std::string& reason) {
    if (parts_.lidClosed() || !saved_) return;
    // Set before trying, so that whatever goes wrong below, the next reconcile() takes the restore
    // up again.
    restorePending_ = true;
    const auto& before = saved_->before;
    const auto output = parts_.panel->panelOutput();
    auto now = output == before.output ? parts_.panel->current(before.output) : std::nullopt;
    int result = kNotThePanel;
    if (now) {
        // Starts from the present setting, so a position changed meanwhile is kept and only the
        // mode goes back.
        PanelSetting wanted = *now;
        wanted.mode = before.mode;
        // A panel already in the old mode counts as success without a call to apply().
        result = now->mode == before.mode || parts_.panel->apply(wanted) ? 0 : kRefused;
        now = parts_.panel->current(before.output);
    }
    const bool verified = result == 0 && now && now->mode == before.mode;
    log(fmt::format("Tarnwick: built-in {} refresh restore ({}) to {:.2f} Hz, mode {}, result {}, {}", saved_->displayID,
                    reason, before.mode.refresh, modeNumber(before.output, before.mode), result,
                    verified ? "verified" : "pending (original mode retained)"));
    if (!verified) return;
    // The record is owed no longer once the panel stands as it did.
    if (parts_.marker.read() == *now) {
        try {
            parts_.marker.remove();
        } catch (const MarkerFileError&) {
        }
    }
    // The reference named before points into saved_ and must not be used after this.
    saved_.reset();
    restorePending_ = false;
    resetRetry();
}

void BuiltinRefresh::scheduleRetry() {
    if (!parts_.mainQueue) return;
    const uint64_t generation = retryGeneration_;
    std::weak_ptr<BuiltinRefresh> weak = weak_from_this();
    parts_.mainQueue->asyncAfter(kRetrySeconds, [weak, generation] {
        auto self = weak.lock();
        if (!self || self->retryGeneration_ != generation) return;
        self->reconcile(Trigger::retryTimer);
    });
}

// The queued block is not taken back; it finds a newer generation and returns.
void BuiltinRefresh::cancelRetry() { ++retryGeneration_; }

void BuiltinRefresh::displayReconfigured() {
    if (parts_.lidClosed() || terminating_ || !parts_.panel) return;
    detectRefreshDrop();
    if (pendingHealing_) {
        heal();
        if (pendingHealing_) return;
    }
    if (saved_) {
        const auto output = parts_.panel->panelOutput();
        // A vanished output or a new display ID means the saved mode may no longer fit. While the
        // restore cannot be verified, saved_ stays and no new switch is made.
        if (!output || parts_.panel->displayID(*output) != saved_->displayID) {
            restoreRefresh("built-in configuration changed");
            if (saved_) return;
        }
    } else if (!(streaming_ && enabled_)) {
        return;
    }
    reconcile(pending_ ? Trigger::displayChange : Trigger::event);
}

void BuiltinRefresh::lidChanged(bool closed) {
    if (closed) {
        cancelRetry();
        return;
    }
    detectRefreshDrop();
    reconcile(Trigger::event);
}

void BuiltinRefresh::applicationWillTerminate() {
    // From here reconcile() does nothing, so healing and restoring are called directly below.
    terminating_ = true;
    cancelRetry();
    detectRefreshDrop();
    heal();
    restoreRefresh("application will terminate");
}

double BuiltinRefresh::now() const { return parts_.mainQueue ? parts_.mainQueue->now() : 0; }

void BuiltinRefresh::displayWillBeCreated(const std::string& key) {
    if (parts_.lidClosed() || terminating_ || !parts_.panel) return;
    // Before the snapshot, so that a dropped rate still being healed is less likely to be recorded
    // as the original.
    heal();
    creatingSessions_.insert(key);
    sessionStarts_.erase(key);
    const auto output = parts_.panel->panelOutput();
    const auto current = output ? parts_.panel->current(*output) : std::nullopt;
    if (current && current->enabled) sessionStarts_[key] = SessionStart{++nextToken_, *current, switchGeneration_};
}

void BuiltinRefresh::displayCreationFinished(const std::string& key) {
    // Must precede the two calls below: detectRefreshDrop() skips keys in creation and reconcile()
    // waits for them.
    creatingSessions_.erase(key);
    detectRefreshDrop();
    reconcile(Trigger::event);
    auto it = sessionStarts_.find(key);
    if (it == sessionStarts_.end() || !parts_.mainQueue) return;
    const uint64_t token = it->second.token;
    std::weak_ptr<BuiltinRefresh> weak = weak_from_this();
    // A late drop (the display server settles after the creation) is caught once more.
    parts_.mainQueue->asyncAfter(kRetrySeconds, [weak, key, token] {
        auto self = weak.lock();
        if (!self) return;
        auto entry = self->sessionStarts_.find(key);
        // If the key was removed and created again within the second, the token differs and the
        // newer creation's own block does the check.
        if (entry == self->sessionStarts_.end() || entry->second.token != token) return;
        self->detectRefreshDrop();
        self->sessionStarts_.erase(key);
        self->reconcile(Trigger::event);
    });
}

void BuiltinRefresh::displayWillBeRemoved(const std::string& key) {
    // Needs the session's snapshot, so it runs before the erase.
    detectRefreshDrop();
    sessionStarts_.erase(key);
    creatingSessions_.erase(key);
    resetRetry();
    heal();
    restoreRefresh("virtual display will be removed");
    if (!parts_.mainQueue) return;
    std::weak_ptr<BuiltinRefresh> weak = weak_from_this();
    // The restore above ignores whether the switch is still wanted; this later pass switches again
    // if it is.
    parts_.mainQueue->async([weak] {
        if (auto self = weak.lock()) self->reconcile(Trigger::event);
    });
}

void BuiltinRefresh::detectRefreshDrop() {
    if (parts_.lidClosed() || pendingHealing_ || !parts_.panel) return;
    for (const auto& [key, start] : sessionStarts_) {
        if (creatingSessions_.count(key)) continue;
        const auto output = parts_.panel->panelOutput();
        if (!output || *output != start.before.output) continue;
        const auto current = parts_.panel->current(*output);
        if (!current || !current->enabled) continue;
        const double was = start.before.mode.refresh, is = current->mode.refresh;
        // From 120 to 60 Hz is a drop, from 120 to 119.88 is not, and a rate of 0 is unknown. A
        // generation newer than the snapshot's means our own switch lowered the rate, as long as
        // the setting is on.
        const bool drop = std::isfinite(was) && std::isfinite(is) && was > kHigh && is > 0 && was - is > kNear &&
                          sameSize(start.before.mode, current->mode) &&
                          !(start.switchGeneration != switchGeneration_ && enabled_);
        if (!drop) continue;
        pendingHealing_ = Healing{start.before, is, 0};
        heal();
        return;
    }
}

void BuiltinRefresh::heal() {
    if (parts_.lidClosed() || !pendingHealing_ || !parts_.panel || now() < pendingHealing_->nextAttemptAt) return;
    const auto& original = pendingHealing_->original;
    const auto output = parts_.panel->panelOutput();
    if (!output || *output != original.output) return;
    const auto current = parts_.panel->current(*output);
    if (!current) return;
    if (!sameSize(current->mode, original.mode)) {
        // The person chose another resolution.
        pendingHealing_.reset();
        return;
    }
    // Set before applying, so a failure counts too: a try at 10.0 s blocks the next until 11.0. No
    // timer is started; a later call to heal() makes the next try.
    pendingHealing_->nextAttemptAt = now() + kRetrySeconds;
    PanelSetting wanted = *current;
    wanted.mode = original.mode;
    const int result = parts_.panel->apply(wanted) ? 0 : kRefused;
    const auto after = parts_.panel->current(*output);
    if (result == 0 && after && after->mode == original.mode) {
        log(fmt::format("Tarnwick: built-in refresh healed: {:.2f} -> {:.2f} Hz (saved display set)",
                        pendingHealing_->fromRefresh, original.mode.refresh));
        // Only after the log line, which still reads through original into this object.
        pendingHealing_.reset();
        return;
    }
    log(fmt::format("Tarnwick: built-in refresh healing to {:.2f} Hz failed, result {} (original mode retained)",
                    original.mode.refresh, result));
}

}  // namespace tarnwick
