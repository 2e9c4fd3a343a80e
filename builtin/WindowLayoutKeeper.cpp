/*
 * Remembers the window layout of a streaming session's virtual display and puts the windows back
 * when the display returns. While streaming, a snapshot is taken at once and then every minute;
 * when the display goes, the displaced frames are added to it. When the display appears again, a
 * short return period retries the planned moves, and normal snapshots wait until it is over. The
 * lid state and the enabled setting gate these steps, and timer callbacks hold the keeper weakly.
 */
#include "builtin/WindowLayoutKeeper.hpp"

#include <utility>

#include "builtin/IMacOnlyMarkerFile.hpp"
#include "builtin/WindowLayoutAccess.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/DispatchTimer.hpp"
#include "platform/HomePaths.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {

namespace {

constexpr double kSnapshotInterval = 60;
// Seconds during which returning windows are put back; at one tick every 0.25 seconds that is
// about 40 attempts.
constexpr double kReturnWindow = 10;
constexpr double kReturnTickInterval = 0.25;
constexpr double kSecondRecordingDelay = 0.5;

// Takes the pointer by reference so that the caller's field is emptied too; a null timer is
// accepted.
void cancel(std::shared_ptr<DispatchTimer>& timer) {
    if (timer) timer->cancel();
    timer.reset();
}

}  // namespace

std::shared_ptr<WindowLayoutKeeper> WindowLayoutKeeper::make(Parts parts) {
    return std::make_shared<WindowLayoutKeeper>(std::move(parts));
}

WindowLayoutKeeper::WindowLayoutKeeper(Parts parts) : parts_(std::move(parts)) {}

// Timers go with the keeper without firing again.
WindowLayoutKeeper::~WindowLayoutKeeper() = default;

std::filesystem::path WindowLayoutKeeper::layoutFolder() { return HomePaths::applicationSupport() / "Window layouts"; }

std::filesystem::path WindowLayoutKeeper::layoutFile(const std::filesystem::path& folder, const std::string& key) {
    return folder / TarnWindowLayout::layoutFileName(key);
}

bool WindowLayoutKeeper::writeLayoutFile(const std::filesystem::path& file, const std::string& bytes,
                                         const std::function<void(const std::string&)>& log) {
    if (HomePaths::writeFileAtomically(file, bytes)) return true;
    if (log) log("[windows] snapshot could not be saved");
    return false;
}

std::optional<std::string> WindowLayoutKeeper::readLayoutFile(const std::filesystem::path& file) {
    return readSmallFile(file);
}

bool WindowLayoutKeeper::restoreWindowsEnabled(const UserDefaults& defaults) {
    return defaults.storedBool(kRestoreWindowsKey).value_or(false);
}

bool WindowLayoutKeeper::minuteTimerRunning() const { return minuteTimer_ && minuteTimer_->isScheduled(); }

void WindowLayoutKeeper::log(const std::string& line) const {
    if (parts_.log) parts_.log(line);
}

std::shared_ptr<DispatchTimer> WindowLayoutKeeper::timer() {
    return std::make_shared<DispatchTimer>(parts_.mainQueue);
}

// A closed lid just pauses: nothing is stopped here, so the streaming flag survives. A disabled
// setting, or no function to ask, can also stop all work and clear that flag.
bool WindowLayoutKeeper::guard(bool stopWhenDisabled) {
    if (lidClosed_) return false;
    if (parts_.enabled && parts_.enabled()) return true;
    if (stopWhenDisabled) stopAll();
    return false;
}

void WindowLayoutKeeper::stopAll() {
    cancel(minuteTimer_);
    cancel(returnTimer_);
    cancel(displacementWork_);
    returningUntil_.reset();
    streaming_ = false;
}

void WindowLayoutKeeper::streamingChanged(bool streaming) {
    // Stored before the guard, so a change that arrives while the lid is closed is remembered and
    // takes effect when the lid opens.
    streaming_ = streaming;
    if (!guard()) return;
    // Cancelled even when streaming goes on, so repeated calls do not leave two timers running.
    cancel(minuteTimer_);
    if (!streaming) return;
    takeSnapshot();
    minuteTimer_ = timer();
    // The keeper owns the timer, so a strong capture would keep both alive in a cycle.
    std::weak_ptr<WindowLayoutKeeper> weak = weak_from_this();
    minuteTimer_->scheduleRepeating(kSnapshotInterval, kSnapshotInterval, [weak] {
        if (auto self = weak.lock()) self->takeSnapshot();
    });
}

// Closing ends pending work but keeps the snapshot and the streaming flag; opening replays that
// flag, which restarts the minute timer if the session still streams.
void WindowLayoutKeeper::lidChanged(bool closed) {
    lidClosed_ = closed;
    if (!closed) {
        streamingChanged(streaming_);
        return;
    }
    cancel(minuteTimer_);
    cancel(returnTimer_);
    cancel(displacementWork_);
    returningUntil_.reset();
    displacementInteraction_.reset();
}

void WindowLayoutKeeper::save() {
    if (!snapshot_) return;
    if (auto bytes = TarnWindowLayout::encode(*snapshot_); bytes && parts_.save) parts_.save(*bytes);
}

void WindowLayoutKeeper::takeSnapshot() {
    if (!guard()) return;
    // During the return period some windows are not back yet. A snapshot then would omit them and
    // discard their displacement record.
    if (!streaming_ || !arrangementReady_ || returningUntil_ || parts_.access->mouseButtonHeld()) return;
    auto display = parts_.access->displayBounds(displayID_);
    auto anchor = parts_.access->anchor(displayID_, std::nullopt);
    auto windows = parts_.access->windows();
    // If one read fails the previous snapshot stays in place.
    if (!display || !anchor || !windows) return;
    snapshot_ = TarnWindowLayout::makeSnapshot(*display, *anchor, *windows);
    save();
}

void WindowLayoutKeeper::displayLeaving() {
    if (lidClosed_) {
        streaming_ = false;
        return;
    }
    if (!guard()) return;
    // Cleared first, since takeSnapshot declines while a return period is set. If the display is
    // already gone, its bounds are missing and the last snapshot stays.
    returningUntil_.reset();
    takeSnapshot();
    if (parts_.access->mouseButtonHeld())
        displacementInteraction_.reset();
    else
        displacementInteraction_ = parts_.access->interactionCount();
    // Streaming ends last, because takeSnapshot above needs the flag still set.
    cancel(returnTimer_);
    streamingChanged(false);
}

// Records where the windows went once the display is gone, provided the person has done nothing
// since it left. With a count of 120 at leaving and 121 now, a window may have been moved by hand,
// so nothing is recorded.
void WindowLayoutKeeper::recordDisplacement() {
    if (!guard()) return;
    auto& access = *parts_.access;
    if (!arrangementReady_ || !snapshot_ || access.mouseButtonHeld() || !displacementInteraction_ ||
        *displacementInteraction_ != access.interactionCount() || access.displayBounds(displayID_))
        return;
    auto anchor = access.anchor(displayID_, snapshot_->anchor.uuid);
    if (!anchor) return;
    auto windows = access.windows();
    // Listing windows takes time, so the count is compared again before the result is used.
    if (!windows || access.interactionCount() != *displacementInteraction_) return;
    auto recorded = TarnWindowLayout::recordingDisplaced(*snapshot_, *anchor, *windows);
    // All displaced entries share one reference frame. If the reference display has moved since
    // the first recording, entries from both could not be merged.
    if (snapshot_->displacedAnchor && !(*snapshot_->displacedAnchor == *anchor)) return;
    // Earlier entries win: a window first recorded at x 100 and now at 140 keeps 100, and windows
    // new to the list are added.
    std::vector<TarnWindowLayout::Window> merged = snapshot_->displaced.value_or(std::vector<TarnWindowLayout::Window>{});
    for (const auto& entry : recorded.displaced.value_or(std::vector<TarnWindowLayout::Window>{})) {
        bool known = false;
        for (const auto& kept : merged) known = known || (kept.id == entry.id && kept.pid == entry.pid);
        if (!known) merged.push_back(entry);
    }
    recorded.displaced = std::move(merged);
    recorded.displacedAnchor = *anchor;
    snapshot_ = std::move(recorded);
    save();
}

// Records at once and, with retry, again after half a second, which catches a window that was
// still at its old place during the first reading.
void WindowLayoutKeeper::awaitDisplayReturn(bool retry) {
    if (!guard()) return;
    awaitingDisplayReturn_ = true;
    recordDisplacement();
    if (!retry) return;
    cancel(displacementWork_);
    displacementWork_ = timer();
    std::weak_ptr<WindowLayoutKeeper> weak = weak_from_this();
    displacementWork_->scheduleOnce(kSecondRecordingDelay, [weak] {
        if (auto self = weak.lock()) self->recordDisplacement();
    });
}

void WindowLayoutKeeper::reloadSnapshot() {
    if (!guard(false)) return;
    // Recorded and saved before loading, as the load replaces the snapshot in memory.
    if (snapshot_) recordDisplacement();
    snapshot_ = TarnWindowLayout::load(parts_.load ? parts_.load() : std::nullopt);
}

void WindowLayoutKeeper::displayAppeared(uint32_t display) {
    if (!guard()) return;
    // A second recording still waiting is dropped, because the display it was to measure without
    // is back.
    cancel(displacementWork_);
    displayID_ = display;
    arrangementReady_ = false;
    awaitingDisplayReturn_ = false;
    putBack_ = 0;
    // With nothing to put back there is no return period, so arrangementApplied can take a
    // snapshot straight away.
    if (!snapshot_ || snapshot_->windows.empty()) {
        returningUntil_.reset();
        return;
    }
    returningUntil_ = parts_.mainQueue->now() + kReturnWindow;
    cancel(returnTimer_);
    returnTimer_ = timer();
    std::weak_ptr<WindowLayoutKeeper> weak = weak_from_this();
    returnTimer_->scheduleRepeating(kReturnTickInterval, kReturnTickInterval, [weak] {
        if (auto self = weak.lock()) self->returnTick();
    });
}

void WindowLayoutKeeper::arrangementApplied() {
    if (!guard()) return;
    arrangementReady_ = true;
    // During a return period the snapshot is left to the final tick.
    if (!returningUntil_) takeSnapshot();
}

void WindowLayoutKeeper::displaysChanged() {
    if (!guard()) return;
    const bool present = parts_.access->displayBounds(displayID_).has_value();
    if (!present && streaming_) {
        displayLeaving();
        awaitDisplayReturn(true);
        return;
    }
    if (awaitingDisplayReturn_ && present) {
        // The order matters: appearing clears the ready flag and opens the return period, the
        // arrangement sets the flag again, and streaming then starts the minute timer while its
        // first snapshot is held back.
        displayAppeared(displayID_);
        arrangementApplied();
        streamingChanged(true);
    }
}

void WindowLayoutKeeper::returnTick() {
    if (!guard() || !returningUntil_) return;
    auto& access = *parts_.access;
    const size_t saved = snapshot_ ? snapshot_->windows.size() : 0;
    if (parts_.mainQueue->now() >= *returningUntil_) {
        // Cleared before the snapshot below, which would otherwise be declined.
        returningUntil_.reset();
        cancel(returnTimer_);
        log("[windows] put back " + std::to_string(putBack_) + " of " + std::to_string(saved) +
            ": return check finished");
        takeSnapshot();
        return;
    }
    if (!arrangementReady_ || !snapshot_ || access.mouseButtonHeld()) return;
    auto display = access.displayBounds(displayID_);
    if (!display) return;
    auto anchor = access.anchor(displayID_, snapshot_->anchor.uuid);
    if (!anchor) return;
    auto windows = access.windows();
    if (!windows) return;
    // Planned afresh on each tick: a window now on the display drops out, and one whose move
    // failed is tried again if it has not moved.
    const auto moves = TarnWindowLayout::plan(*snapshot_, *anchor, *windows, access.mouseButtonHeld(), *display);
    int64_t count = 0;
    for (const auto& move : moves) {
        // Checked before each move, since the person may press a button or the time may run out
        // between two of them.
        if (access.mouseButtonHeld() || !returningUntil_ || parts_.mainQueue->now() >= *returningUntil_) break;
        if (access.move(move)) ++count;
    }
    if (count > 0) {
        // Adds up over the ticks for the closing line: 3 and then 1 of 6 saved windows are
        // reported there as 4 of 6.
        putBack_ += count;
        log("[windows] put back " + std::to_string(count) + " of " + std::to_string(saved) +
            ": unchanged displaced frames");
    }
}

}  // namespace tarnwick
