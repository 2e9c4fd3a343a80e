/*
 * Carries a display mode switch from the request to the restarted capture. switchDisplayMode
 * checks the session, picks a target place and calls mirror or extend on the controller; these
 * build a DisplayModeChange, and apply runs it as one transaction. apply reports failure by
 * throwing, which mirror and extend turn into a failed Result, so the switch can answer false and
 * leave the change to a reconnect. After a real change, DisplayModeRepoint queues the capture
 * restart behind those already waiting. The recovery display, the stored modes and the cross-fade
 * stand apart from that path.
 */
#include "display/DisplayModeController.hpp"

#include <fmt/format.h>

#include <cmath>

#include "display/SenderExtendedDesktop.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {
DisplayModeFailure DisplayModeFailure::refused(const std::string& text) {
    return DisplayModeFailure(DisplayModeFailureCode::refused, "the display configuration refused: " + text);
}

DisplayModeFailure DisplayModeFailure::couldNotBegin() {
    return DisplayModeFailure(DisplayModeFailureCode::couldNotBegin, "the display configuration could not begin");
}

// ---------------------------------------------------------------- recovery display

DisplayModeSystemRecoveryDisplay::DisplayModeSystemRecoveryDisplay(std::shared_ptr<DisplayConfiguration> displays,
                                                                   std::function<void(DisplayID, bool)> setDisplayEnabled)
    : displays_(std::move(displays)), setDisplayEnabled_(std::move(setDisplayEnabled)) {}

bool DisplayModeSystemRecoveryDisplay::isMirrored(DisplayID display) { return displays_->isInMirrorSet(display); }

bool DisplayModeSystemRecoveryDisplay::isOnlineButInactive(DisplayID display) {
    // A sleeping display is left out, so restorePrimaryDisplay does not try to enable a display
    // that is merely asleep.
    return displays_->isOnline(display) && !displays_->isAsleep(display) && !displays_->isActive(display);
}

void DisplayModeSystemRecoveryDisplay::unmirror(DisplayID display) {
    auto transaction = displays_->beginConfiguration();
    if (!transaction) return;
    // An empty master takes the display out of its mirror set. The test stops at the first
    // failure, so a refused mirror step is never completed, and either failure cancels the
    // transaction. The caller gets no report and has to query the state again to learn the result.
    if (transaction->configureMirror(display, std::nullopt) != displayConfigurationSuccess ||
        transaction->complete(DisplayConfigureOption::forSession) != displayConfigurationSuccess)
        transaction->cancel();
}

void DisplayModeSystemRecoveryDisplay::enable(DisplayID display) {
    if (!setDisplayEnabled_) return;
    try {
        setDisplayEnabled_(display, true);
    } catch (const std::exception&) {
        // A display that cannot be switched on stays as it is.
    }
}

// ---------------------------------------------------------------- controller

DisplayModeController::DisplayModeController(std::shared_ptr<DisplayConfiguration> display,
                                             std::function<void(const std::string&)> logLine,
                                             std::shared_ptr<DisplayModeRecoveryDisplay> recoveryDisplay,
                                             std::function<DisplayID()> primaryDisplayID)
    : display_(std::move(display)),
      log_(std::move(logLine)),
      recoveryDisplay_(std::move(recoveryDisplay)),
      primaryDisplayID_(std::move(primaryDisplayID)) {}

std::function<void(const std::string&)> DisplayModeController::appLog() {
    return [](const std::string& text) { displayLog().info("Tarnwick: {}", text); };
}

// Mirror changes go in before origins, because a display leaving a mirror set is given its place
// in the same transaction. Every step that fails cancels before it throws, so no transaction is
// left open and the steps already configured are not completed on their own. An empty change still
// begins and completes a transaction.
void DisplayModeController::apply(const DisplayModeChange& change) {
    auto transaction = display_->beginConfiguration();
    if (!transaction) throw DisplayModeFailure::couldNotBegin();
    for (const auto& m : change.mirrors) {
        auto result = transaction->configureMirror(m.id, m.master);
        if (result != displayConfigurationSuccess) {
            transaction->cancel();
            throw DisplayModeFailure::refused(fmt::format("display {} to {} ({})", m.id,
                                                          m.master ? std::to_string(*m.master) : "its own desktop",
                                                          result));
        }
    }
    for (const auto& o : change.origins) {
        auto result = transaction->configureOrigin(o.id, clampedOriginCoordinate(o.point.x),
                                                   clampedOriginCoordinate(o.point.y));
        if (result != displayConfigurationSuccess) {
            transaction->cancel();
            throw DisplayModeFailure::refused(fmt::format("the place of display {} ({})", o.id, result));
        }
    }
    if (transaction->complete(DisplayConfigureOption::forSession) != displayConfigurationSuccess) {
        transaction->cancel();
        throw DisplayModeFailure::refused("the completion");
    }
}

// Follows the main display, reporting trouble through the Result and not by a DisplayModeFailure.
// A display that already mirrors main returns unchanged without opening a transaction, which also
// spares the caller a capture restart.
DisplayModeController::Result DisplayModeController::mirror(DisplayID display) {
    DisplayID main = display_->mainDisplayID();
    if (main == 0 || main == display) return {Outcome::failed, "there is no main display to follow"};
    if (display_->mirrorsDisplay(display) == main) return {Outcome::unchanged, {}};
    DisplayModeChange change;
    // If main follows this display, main has to be released first, or the two would be asked to
    // follow each other. With main 1 mirroring display 7, the change reads: 1 to its own desktop,
    // then 7 to 1.
    if (display_->mirrorsDisplay(main) == display) change.mirrors.push_back({main, std::nullopt});
    change.mirrors.push_back({display, main});
    try {
        apply(change);
    } catch (const DisplayModeFailure& failure) {
        if (log_) log_(std::string("[display-mode] the mirror was refused: ") + failure.what());
        return {Outcome::failed, failure.what()};
    }
    if (log_) log_(fmt::format("[display-mode] display {} follows this Mac's screen ({})", display, main));
    return {Outcome::mirrored, {}};
}

// Takes the display out of mirroring in either direction and gives it a place. target is ignored
// when beside is true. A display that is already on its own returns unchanged and is not moved,
// even if target differs from where it stands.
DisplayModeController::Result DisplayModeController::extend(DisplayID display, DisplayPoint target, bool beside) {
    DisplayID main = display_->mainDisplayID();
    bool mainMirrorsDisplay = display_->mirrorsDisplay(main) == display;
    if (!display_->isInMirrorSet(display) && !mainMirrorsDisplay) return {Outcome::unchanged, {}};
    DisplayModeChange change;
    if (mainMirrorsDisplay) change.mirrors.push_back({main, std::nullopt});
    change.mirrors.push_back({display, std::nullopt});
    DisplayPoint origin = target;
    if (beside) {
        DisplayRect mainBounds = display_->bounds(main);
        // The top right corner of main: bounds at (0, 0) with a width of 1920 give (1920, 0). They
        // are read before the change is applied.
        origin = {mainBounds.x + mainBounds.width, mainBounds.y};
    }
    change.origins.push_back({display, origin});
    try {
        apply(change);
    } catch (const DisplayModeFailure& failure) {
        if (log_) log_(std::string("[display-mode] the desktop was refused: ") + failure.what());
        return {Outcome::failed, failure.what()};
    }
    if (log_) log_(fmt::format("[display-mode] display {} is its own desktop again", display));
    return {Outcome::extended, {}};
}

void DisplayModeController::restorePrimaryDisplay() {
    if (!primaryDisplayID_ || !recoveryDisplay_) return;
    DisplayID primary = primaryDisplayID_();
    // Unmirroring comes first, so the activity test below sees the state it leaves behind; a
    // primary that became active again is not enabled a second time.
    if (recoveryDisplay_->isMirrored(primary)) recoveryDisplay_->unmirror(primary);
    if (recoveryDisplay_->isOnlineButInactive(primary)) recoveryDisplay_->enable(primary);
}

// ---------------------------------------------------------------- switching a session

bool switchDisplayMode(SenderExtendedDesktop& desktop, DisplayMode mode, DisplayModeController& controller,
                       DisplayModeRepoint& repoint) {
    const auto& session = desktop.session();
    // A switch chosen while the last one's capture restarts moves the stream
    // as well: its own restart follows that one.
    const bool streams = session.isStreaming() || (session.isRestartingCapture && session.isRestartingCapture());
    // The checks from here to the arrangement test return before anything is changed, so false at
    // this stage leaves the displays and the capture as they were.
    if (mode == DisplayMode::imacOnly || !streams) return false;
    DisplayID display = session.virtualDisplayID();
    if (display == 0) return false;
    if (session.hasWindowLayoutKeeper && session.hasWindowLayoutKeeper()) return false;
    if (ExtendedDisplayArrangement::isEnabled()) return false;

    auto profile = session.activeProfile ? session.activeProfile() : std::nullopt;
    DisplayModeController::Result result;
    if (mode == DisplayMode::mirror) {
        result = controller.mirror(display);
    } else {
        std::optional<SavedDisplayPlacement> saved;
        if (profile) saved = desktop.savedOrigin(*profile);
        if (saved) {
            DisplayPoint target{static_cast<double>(saved->x), static_cast<double>(saved->y)};
            // A relative placement is counted from main's current origin, so it follows main when
            // main has moved. With main at (1440, 0) and a saved (-1920, 100), the target is
            // (-480, 100). Other kinds are used as they were saved.
            if (saved->kind == SavedDisplayPlacement::Kind::relativeOffset) {
                DisplayRect mainBounds = desktop.displays()->bounds(desktop.displays()->mainDisplayID());
                target = {mainBounds.x + saved->x, mainBounds.y + saved->y};
            }
            result = controller.extend(display, target, false);
        } else {
            // Without a profile or a saved place, the display goes to the right of main.
            result = controller.extend(display, {}, true);
        }
    }
    // Only a real change restarts the capture. Extending restarts the virtual clock guard as well,
    // before the capture restart is queued. An unchanged outcome does neither, yet counts as a
    // successful switch and returns true.
    switch (result.outcome) {
        case DisplayModeController::Outcome::mirrored:
            if (profile) repoint.schedule(session, *profile);
            break;
        case DisplayModeController::Outcome::extended:
            if (session.restartVirtualClockGuard) session.restartVirtualClockGuard();
            if (profile) repoint.schedule(session, *profile);
            break;
        case DisplayModeController::Outcome::failed:
            displayLog().info("Tarnwick: the display mode switch was refused ({}) — reconnecting instead", result.failure);
            return false;
        case DisplayModeController::Outcome::unchanged: break;
    }
    // The display now stands on the extended desktop, placed by this switch as
    // a join would place it: where the person moves it from here is saved.
    if (mode == DisplayMode::extend) desktop.extendedArrangementRecordingArmed = true;
    return true;
}

// ---------------------------------------------------------------- repoint

std::shared_ptr<DisplayModeRepoint> DisplayModeRepoint::shared() {
    static auto instance = std::make_shared<DisplayModeRepoint>();
    return instance;
}

// Queues a restart and begins at once when none is under way. The restart has to call done when it
// finishes, since that call starts the next entry; until then isRunning stays true and later
// restarts wait. No lock guards the queue, so schedule and done belong on the same thread.
void DisplayModeRepoint::schedule(const DisplaySessionContext& session, const MonitorDisplayProfile& profile) {
    // The restart holds the session's closure by copy; a session that went away
    // leaves an empty closure, and the restart does nothing.
    auto restart = session.softRestartCapture;
    pending_.push_back([restart, profile](std::function<void()> done) {
        if (!restart) {
            done();
            return;
        }
        restart(profile, "after the display mode changed", std::move(done));
    });
    if (!running_) runNext();
}

void DisplayModeRepoint::runNext() {
    if (pending_.empty()) {
        running_ = false;
        return;
    }
    running_ = true;
    auto next = std::move(pending_.front());
    // The entry is removed before it runs, because done may be called straight away, as it is for
    // an empty restart closure, and runNext then enters again and must find the following entry in
    // front.
    pending_.erase(pending_.begin());
    std::weak_ptr<DisplayModeRepoint> weak = weak_from_this();
    DisplayModeRepoint* raw = this;
    next([weak, raw] {
        if (auto self = weak.lock()) self->runNext();
        else raw->running_ = false;  // not owned by a shared_ptr: nothing else keeps it
    });
}

// ---------------------------------------------------------------- manager

DisplayModeManager::DisplayModeManager(std::shared_ptr<UserDefaults> defaults) : defaults_(std::move(defaults)) {
    // Read once here, so launchMode stays fixed for the life of the manager; setLastMode writes
    // under a separate key per receiver and does not alter it. Missing defaults, a missing entry
    // or text that names no mode end in extend.
    auto text = defaults_ ? defaults_->stringForKey(displayModeKey) : std::nullopt;
    auto mode = text ? displayModeFromString(*text) : std::nullopt;
    launchMode_ = mode && *mode != DisplayMode::extend ? *mode : DisplayMode::extend;
}

// Gives nothing when there are no defaults, no entry for this receiver, or a stored text that
// names no mode, so the caller needs a fallback of its own.
std::optional<DisplayMode> DisplayModeManager::lastMode(const std::string& receiverKey) const {
    if (!defaults_) return std::nullopt;
    auto text = defaults_->stringForKey(lastDisplayModePrefix + receiverKey);
    return text ? displayModeFromString(*text) : std::nullopt;
}

void DisplayModeManager::setLastMode(DisplayMode mode, const std::string& receiverKey) {
    if (defaults_) defaults_->set(lastDisplayModePrefix + receiverKey, std::string(toString(mode)));
}

// ---------------------------------------------------------------- cross-fade

std::optional<DisplayModeAnimatedContent::Animation> DisplayModeAnimatedContent::animation(bool reduceMotion,
                                                                                          bool streamedWindow) {
    if (reduceMotion || streamedWindow) return std::nullopt;
    return Animation{};
}

double DisplayModeAnimatedContent::incomingOpacity(double elapsedSeconds, bool reduceMotion, bool streamedWindow) {
    auto a = animation(reduceMotion, streamedWindow);
    // No animation and a finished one both give full opacity, which also keeps the fraction
    // computed below under 1.
    if (!a || elapsedSeconds >= a->durationSeconds) return 1.0;
    if (elapsedSeconds <= 0) return 0.0;
    double x = elapsedSeconds / a->durationSeconds;
    // Solve the cubic Bézier's x(t) = x by bisection, then read y(t).
    auto bezier = [](double p1, double p2, double t) {
        double u = 1 - t;
        // The curve's end points are 0 and 1, so the term for the first drops out and the last is
        // t cubed.
        return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
    };
    // Bisection needs x(t) to rise with t, which holds for control points at 1/3 and 2/3. Fifty
    // halvings narrow t to about 2^-50, far finer than an opacity needs. At 0.045 s of 0.18 s, x
    // is 0.25, t comes out as 0.25 and the opacity is about 0.156; halfway through it is 0.5.
    double lo = 0, hi = 1, t = x;
    for (int i = 0; i < 50; ++i) {
        t = (lo + hi) / 2;
        if (bezier(a->control1.x, a->control2.x, t) < x) lo = t;
        else hi = t;
    }
    return bezier(a->control1.y, a->control2.y, t);
}

}  // namespace tarnwick
