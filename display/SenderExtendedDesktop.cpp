/*
 * Places the virtual display on the desktop, either mirroring the main display or extending beside
 * it, and remembers where it stood for each receiver. An extended display first waits for the
 * receiver's first picture; the picture starts the recovery attempts, while a wait that runs out
 * tears the session down. Each recovery attempt checks the session again, then changes mirroring
 * and origins in one display configuration transaction that is retried until a deadline. The saved
 * place is read when the display is positioned and written by saveArrangement. Waiting is done
 * with clock timers that hold weak references, so the object has to be owned by a shared_ptr, and
 * the entry points expect the main queue.
 */
#include "display/SenderExtendedDesktop.hpp"
#include "platform/CategoryLogs.hpp"
#include "protocol/Json.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {
namespace {

constexpr const char* summaryKey = "sender.display_state.summary";

// The cast matters because std::isalnum is undefined for a negative char, which bytes above 0x7F
// can be.
bool isKeyCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
}

// Turns an identity into text fit for a defaults key: each run of other characters becomes a
// single '-'. "Ann's  iMac" gives "Ann-s-iMac", the two spaces sharing one dash. The mapping
// cannot be reversed, since "a b" and "a/b" both give "a-b".
std::string sanitizedIdentity(const std::string& identity) {
    std::string out;
    bool inRun = false;
    for (char c : identity) {
        // Bytes outside ASCII never match the allowed set, so they join a run.
        if (isKeyCharacter(c) && static_cast<unsigned char>(c) < 0x80) {
            out += c;
            inRun = false;
        } else if (!inRun) {
            out += '-';
            inRun = true;
        }
    }
    return out;
}

// Reads a member strictly: one that is absent, not an integer (2.0 counts as a float) or outside
// the int32 range gives nullopt rather than a truncated number.
std::optional<int32_t> int32Member(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    // Unsigned values are read as uint64_t first, because one above INT64_MAX would turn negative
    // if it were read as int64_t and could slip past the range check.
    if (it->is_number_unsigned()) {
        auto u = it->get<uint64_t>();
        if (u > static_cast<uint64_t>(INT32_MAX)) return std::nullopt;
        return static_cast<int32_t>(u);
    }
    auto i = it->get<int64_t>();
    if (i < INT32_MIN || i > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(i);
}

}  // namespace

// Finds the mirror links that involve the virtual display, in either direction. With virtual
// display 7, the table {1→0, 7→1} gives {7}, and {1→7, 7→0} gives {1}. Links between other
// displays are left alone, and so is everything when the mode is not extend.
std::set<DisplayID> displaysToUnmirror(DisplayMode mode, DisplayID virtualDisplay,
                                       const std::map<DisplayID, DisplayID>& mirrorTable) {
    std::set<DisplayID> result;
    if (mode != DisplayMode::extend || virtualDisplay == 0) return result;
    // A master of 0 means the display mirrors nothing.
    if (auto it = mirrorTable.find(virtualDisplay); it != mirrorTable.end() && it->second != 0)
        result.insert(virtualDisplay);
    for (const auto& [display, master] : mirrorTable)
        if (master == virtualDisplay) result.insert(display);
    return result;
}

// The panel size is part of the key, so one identity keeps a separate place for each size. "Ann's
// iMac" at 2560 by 1440 gives a key ending in "Ann-s-iMac.2560x1440".
std::string extendedArrangementKey(const std::string& identity, int64_t panelWidth, int64_t panelHeight) {
    return fmt::format("app.tarnwick.Tarnwick.extended-arrangement.{}.{}x{}", sanitizedIdentity(identity), panelWidth,
                       panelHeight);
}

// Unlike the defaults key, this text keeps the identity exactly as given.
std::string virtualDisplayIdentityText(const std::string& identity, int64_t panelWidth, int64_t panelHeight) {
    return fmt::format("{}|{}x{}", identity, panelWidth, panelHeight);
}

SenderExtendedDesktop::SenderExtendedDesktop(DisplaySessionContext session,
                                             std::shared_ptr<DisplayConfiguration> displays, Clock clock)
    : session_(std::move(session)), displays_(std::move(displays)), clock_(std::move(clock)) {}

// ---------------------------------------------------------------- the join

void SenderExtendedDesktop::unmirrorIfNeeded() {
    // Undoes mirroring that the virtual display came up with, in a single try: when the
    // transaction cannot begin or a step fails, the method returns without a retry.
    TW_ASSERT_ON_QUEUE(queueChecker_);
    if (lidHolds() || session_.captureSource() != DisplayCaptureSource::extendedDesktop) return;
    DisplayID virtualDisplay = session_.virtualDisplayID();
    std::map<DisplayID, DisplayID> table;
    for (DisplayID id : displays_->onlineDisplayIDs()) table[id] = displays_->mirrorsDisplay(id);
    auto set = displaysToUnmirror(session_.currentDisplayMode(), virtualDisplay, table);
    if (set.empty()) return;
    // The changes share one transaction, so a failure on one display cancels them all and leaves
    // no mirror set half undone.
    auto transaction = displays_->beginConfiguration();
    if (!transaction) return;
    for (DisplayID id : set) {
        if (transaction->configureMirror(id, std::nullopt) != displayConfigurationSuccess) {
            transaction->cancel();
            return;
        }
    }
    // This change is completed permanently, whereas the mirroring and placing further down are
    // completed for the session.
    if (transaction->complete(DisplayConfigureOption::permanently) != displayConfigurationSuccess) {
        transaction->cancel();
        return;
    }
    displayLog().info("Tarnwick: our display came up mirrored {}: unmirrored before capture", virtualDisplay);
}

// Mirrors the display once it is online. `done` carries no result, because the caller waits for
// the try to end, not for it to succeed. It may run before this method returns, for example when
// the display is already in a mirror set.
void SenderExtendedDesktop::enableMirrorModeIfNeeded(DisplayID display, std::function<void()> done) {
    TW_ASSERT_ON_QUEUE(queueChecker_);
    if (session_.captureSource() != DisplayCaptureSource::desktopMirror || display == 0 ||
        displays_->isInMirrorSet(display))
        return done();
    std::weak_ptr<SenderExtendedDesktop> weak = weak_from_this();
    waitForOnlineDisplay(display, onlineExtraLooks, [weak, display, done = std::move(done)](bool online) {
        auto self = weak.lock();
        // The join went with its session: nothing was mirrored and no retry
        // follows, but the start that waits goes on.
        if (!self) return done();
        // The failure is logged only while the join still exists, as the message promises a retry
        // that a join already gone could not make.
        auto finish = [weak, display, done](bool mirrored) {
            if (!mirrored && !weak.expired())
                displayLog().info("Tarnwick: unable to enable mirror mode for virtual display {} on first attempt; "
                                  "scheduling retry",
                                  display);
            done();
        };
        if (!online) return finish(false);
        self->mirrorMainDisplay(display, finish);
    });
}

// Looks at once, then up to looksLeft more times with a pause before each: a value of 2 means
// three looks and two pauses. A display that is already online gets its answer without any timer.
void SenderExtendedDesktop::waitForOnlineDisplay(DisplayID display, int looksLeft, std::function<void(bool)> done) {
    const auto online = displays_->onlineDisplayIDs();
    if (std::find(online.begin(), online.end(), display) != online.end()) return done(true);
    if (looksLeft <= 0) return done(false);
    std::weak_ptr<SenderExtendedDesktop> weak = weak_from_this();
    clock_.schedule(onlinePollSeconds, [weak, display, looksLeft, done = std::move(done)] {
        if (auto self = weak.lock()) self->waitForOnlineDisplay(display, looksLeft - 1, done);
        else done(false);  // the join is gone: the display never came online for it
    });
}

void SenderExtendedDesktop::resetJoin() {
    // Takes the join back to its starting state. A pending first-picture timer becomes void, and
    // arrangement recording stays disarmed until an extended recovery succeeds again.
    TW_ASSERT_ON_QUEUE(queueChecker_);
    invalidateJoinTimer();
    displayJoinPolicy = {DisplayJoinPolicy::Decision::waitForPicture, std::nullopt, std::nullopt};
    extendedArrangementRecordingArmed = false;
}

// The scheduled callback is not taken off the clock; it finds out that it is stale by comparing
// its own number with joinTimer_. Raising the generation keeps a later wait from reusing that
// number: a callback from wait 4 that sees 5, or no value, does nothing.
void SenderExtendedDesktop::invalidateJoinTimer() {
    joinTimer_.reset();
    joinTimerGeneration_ += 1;
}

void SenderExtendedDesktop::waitForFirstPicture(DisplayID display, const MonitorDisplayProfile& profile,
                                                bool pairProbeGate) {
    TW_ASSERT_ON_QUEUE(queueChecker_);
    // Done before either path is chosen, so a timer left from an earlier wait cannot remove the
    // display that is joining now.
    invalidateJoinTimer();
    // Without a positive pairProbe in the profile, or with the gate set, there is no wait for a
    // picture and recovery is scheduled straight away. While lidHolds() is true that recovery is
    // scheduled too, but its timer checks lidHolds() again and ends there if it still holds.
    if (lidHolds() || !profile.pairProbe || *profile.pairProbe <= 0 || pairProbeGate) {
        scheduleExtendedRecovery(display);
        return;
    }
    // The start time is stored as well as the timer, because joinTimerFired measures the elapsed
    // wait from it.
    displayJoinPolicy = {DisplayJoinPolicy::Decision::waitForPicture, clock_.now(), std::nullopt};
    uint64_t generation = joinTimerGeneration_;
    joinTimer_ = generation;
    std::weak_ptr<SenderExtendedDesktop> weak = weak_from_this();
    clock_.schedule(firstPictureWaitSeconds, [weak, generation, display] {
        auto self = weak.lock();
        if (!self || self->joinTimer_ != generation) return;  // invalidated
        self->joinTimerFired(display);
    });
    displayLog().info("Tarnwick: virtual display {} waits {:.0f} s for the iMac's first picture before joining the desktop",
                      display, firstPictureWaitSeconds);
}

void SenderExtendedDesktop::joinAfterFirstPicture() {
    // May be called for each picture: watchPictureArrived hears of every call, but the join
    // happens once, because the decision then leaves waitForPicture. A picture that comes after
    // removeDisplay was decided no longer joins the desktop.
    TW_ASSERT_ON_QUEUE(queueChecker_);
    if (session_.watchPictureArrived) session_.watchPictureArrived();
    if (displayJoinPolicy.decision != DisplayJoinPolicy::Decision::waitForPicture) return;
    displayJoinPolicy.pictureAt = clock_.now();
    displayJoinPolicy.decision = DisplayJoinPolicy::Decision::joinDesktop;
    // The picture won the race, so the pending timer must not go on to tear the session down.
    invalidateJoinTimer();
    DisplayID display = session_.virtualDisplayID();
    if (session_.captureSource() == DisplayCaptureSource::extendedDesktop && display != 0) {
        displayLog().info("Tarnwick: the iMac presented its first picture; joining the extended desktop for display {}", display);
        scheduleExtendedRecovery(display);
    }
}

void SenderExtendedDesktop::joinTimerFired(DisplayID display) {
    // Ends a session whose receiver showed no picture in time. The capture source, display,
    // streaming state and decision may all have changed during the wait, so each is checked again,
    // and a mismatch leaves the session alone.
    TW_ASSERT_ON_QUEUE(queueChecker_);
    joinTimer_.reset();
    if (session_.captureSource() != DisplayCaptureSource::extendedDesktop) return;
    if (session_.virtualDisplayID() != display || !session_.isStreaming()) return;
    if (displayJoinPolicy.decision != DisplayJoinPolicy::Decision::waitForPicture) return;
    if (!displayJoinPolicy.sessionStartedAt ||
        clock_.now() - *displayJoinPolicy.sessionStartedAt < firstPictureWaitSeconds)
        return;
    // Set before the teardown so that a picture arriving while the session stops finds the wait
    // over and does not start a recovery.
    displayJoinPolicy.decision = DisplayJoinPolicy::Decision::removeDisplay;
    displayLog().info("Tarnwick: no picture from the iMac in {:.0f} s; removing virtual display {} and retrying",
                      firstPictureWaitSeconds, display);
    if (session_.teardown) session_.teardown("sender_internal_stop");
}

void SenderExtendedDesktop::scheduleMirrorRecovery(DisplayID display) {
    TW_ASSERT_ON_QUEUE(queueChecker_);
    runRecoveryAttempts(RecoveryKind::mirror, display, 1, false);
}

void SenderExtendedDesktop::scheduleExtendedRecovery(DisplayID display) {
    TW_ASSERT_ON_QUEUE(queueChecker_);
    runRecoveryAttempts(RecoveryKind::extendedDesktop, display, 1, false);
}

// Runs one attempt after a pause and schedules the next from that attempt's result, so the
// attempts of one chain never overlap. The first attempt waits for the interval too. The chain
// ends on success, after placementAttempts tries, or when the join is gone.
void SenderExtendedDesktop::runRecoveryAttempts(RecoveryKind kind, DisplayID display, int attempt, bool configured) {
    std::weak_ptr<SenderExtendedDesktop> weak = weak_from_this();
    clock_.schedule(placementIntervalSeconds, [weak, kind, display, attempt, configured] {
        auto self = weak.lock();
        if (!self || self->lidHolds()) return;
        auto wanted = kind == RecoveryKind::mirror ? DisplayCaptureSource::desktopMirror
                                                   : DisplayCaptureSource::extendedDesktop;
        // A session that has moved to another capture source or display, or has lost its profile,
        // ends the chain silently; nothing more is scheduled for the old display.
        if (self->session_.captureSource() != wanted || self->session_.virtualDisplayID() != display ||
            !self->session_.activeProfile())
            return;
        auto next = [weak, kind, display, attempt](bool succeeded, bool nowConfigured) {
            auto again = weak.lock();
            if (!again || succeeded || attempt >= placementAttempts) return;
            again->runRecoveryAttempts(kind, display, attempt + 1, nowConfigured);
        };
        if (kind == RecoveryKind::extendedDesktop)
            self->recoverExtendedDesktop(display, attempt, configured, next);
        else
            self->recoverDesktopMirror(display, attempt, [next](bool ok) { next(ok, false); });
    });
}

void SenderExtendedDesktop::recoverExtendedDesktop(DisplayID display, int attempt, bool configured,
                                                   std::function<void(bool, bool)> done) {
    if (!displays_->isInMirrorSet(display) && configured) {
        extendedArrangementRecordingArmed = true;
        displayStateText.set(displayStateSummary(display));
        done(true, configured);
        return;
    }
    std::weak_ptr<SenderExtendedDesktop> weak = weak_from_this();
    forceExtendedDesktop(display, [weak, display, attempt, configured, done](bool result) {
        // When the join is gone `done` is not called, which loses nothing: the chain waiting on it
        // needs the same object to go on.
        auto self = weak.lock();
        if (!self) return;
        bool nowConfigured = configured || result;
        // The state is read after the configuration, so the text shown and logged describes what
        // the attempt left behind, whether it worked or not.
        std::string summary = self->displayStateSummary(display);
        self->displayStateText.set(summary);
        displayLog().info("Tarnwick: extended desktop recovery attempt {} for {} configured={} state={}", attempt, display,
                          result ? 1 : 0, summary);
        if (result || (nowConfigured && !self->displays_->isInMirrorSet(display))) {
            // From here the display stands where it is meant to, so its place may be recorded. The
            // window layout is told after that, and only when a keeper exists.
            self->extendedArrangementRecordingArmed = true;
            if (self->session_.hasWindowLayoutKeeper && self->session_.hasWindowLayoutKeeper() &&
                self->session_.arrangementApplied)
                self->session_.arrangementApplied();
            done(true, nowConfigured);
            return;
        }
        done(false, nowConfigured);
    });
}

void SenderExtendedDesktop::recoverDesktopMirror(DisplayID display, int attempt, std::function<void(bool)> done) {
    // A display that is already mirrored counts as recovered, and no configuration is made.
    if (displays_->isInMirrorSet(display)) {
        displayStateText.set(displayStateSummary(display));
        done(true);
        return;
    }
    std::weak_ptr<SenderExtendedDesktop> weak = weak_from_this();
    mirrorMainDisplay(display, [weak, display, attempt, done](bool configured) {
        auto self = weak.lock();
        if (!self) return;
        std::string summary = self->displayStateSummary(display);
        self->displayStateText.set(summary);
        displayLog().info("Tarnwick: desktop mirror recovery attempt {} for {} configured={} state={}", attempt, display,
                          configured ? 1 : 0, summary);
        // The result is judged by the state as well as the call: when the configuration reported
        // failure but the display is in a mirror set by now, the attempt counts as a success.
        done(configured || self->displays_->isInMirrorSet(display));
    });
}

// Shared ending of mirrorAttempt and forceAttempt. Success is reported at once; otherwise the
// transaction is cancelled and the same attempt runs again after a pause, with its deadline
// unchanged, so repeated tries cannot extend the total time.
void SenderExtendedDesktop::finishAttempt(bool ok, DisplayConfigurationTransaction& transaction, Attempt attempt,
                                          DisplayID display, double deadline, std::function<void(bool)> done) {
    if (ok) {
        done(true);
        return;
    }
    transaction.cancel();
    // The pause is a timer on the clock, so the main queue keeps serving events.
    std::weak_ptr<SenderExtendedDesktop> weak = weak_from_this();
    // The transaction is not captured, as the caller's handle to it is gone by the time the timer
    // fires; each retry begins a new one.
    clock_.schedule(configurationPauseSeconds, [weak, attempt, display, deadline, done] {
        auto self = weak.lock();
        if (!self) return done(false);  // the join is gone: nothing more is configured
        // The small tolerance absorbs rounding in the summed pauses: with a deadline of 12.0, a
        // clock reading 11.9999999999 counts as having reached it, and no further attempt is made.
        if (self->clock_.now() < deadline - 1e-9) ((*self).*attempt)(display, deadline, done);
        else done(false);
    });
}

void SenderExtendedDesktop::mirrorMainDisplay(DisplayID display, std::function<void(bool)> done) {
    TW_ASSERT_ON_QUEUE(queueChecker_);
    if (lidHolds()) {
        done(false);
        return;
    }
    // The deadline is fixed once here and handed from attempt to attempt.
    mirrorAttempt(display, clock_.now() + configurationRetrySeconds, std::move(done));
}

void SenderExtendedDesktop::mirrorAttempt(DisplayID display, double deadline, std::function<void(bool)> done) {
    auto transaction = displays_->beginConfiguration();
    // When no transaction can be begun the result is false straight away, without the timed
    // retries that a failed step gets.
    if (!transaction) {
        done(false);
        return;
    }
    // The main display is looked up on each attempt, since it can change during the pauses. When
    // configureMirror fails, complete is not called.
    bool ok = transaction->configureMirror(display, displays_->mainDisplayID()) == displayConfigurationSuccess &&
              transaction->complete(DisplayConfigureOption::forSession) == displayConfigurationSuccess;
    finishAttempt(ok, *transaction, &SenderExtendedDesktop::mirrorAttempt, display, deadline, std::move(done));
}

void SenderExtendedDesktop::forceExtendedDesktop(DisplayID display, std::function<void(bool)> done) {
    TW_ASSERT_ON_QUEUE(queueChecker_);
    if (lidHolds()) {
        done(false);
        return;
    }
    // With saved arrangements enabled, the answer comes from a single synchronous try. Otherwise
    // forceAttempt may repeat until its deadline, so `done` can run much later than this call.
    if (ExtendedDisplayArrangement::isEnabled()) {
        done(applySavedArrangement(display));
        return;
    }
    forceAttempt(display, clock_.now() + configurationRetrySeconds, std::move(done));
}

// Detaches both displays from mirroring and puts the virtual one at its saved offset. The bounds
// and the saved place are read afresh on each retry, because the desktop may have changed in
// between.
void SenderExtendedDesktop::forceAttempt(DisplayID display, double deadline, std::function<void(bool)> done) {
    DisplayID main = displays_->mainDisplayID();
    DisplayRect mainBounds = displays_->bounds(main);

    std::optional<std::pair<int32_t, int32_t>> offset;
    if (auto profile = session_.activeProfile()) {
        if (auto saved = savedOrigin(*profile)) {
            if (saved->kind == SavedDisplayPlacement::Kind::relativeOffset) {
                offset = std::make_pair(saved->x, saved->y);
            } else {
                // An absolute origin is turned into an offset from the main display as it stands
                // now: a saved x of 2560 with the main display at -1920 gives 4480. If either
                // difference has no int32 value, the saved place is ignored.
                auto dx = roundedInt32(saved->x - mainBounds.x);
                auto dy = roundedInt32(saved->y - mainBounds.y);
                if (dx && dy) offset = std::make_pair(*dx, *dy);
            }
        }
    }
    DisplayRect bounds = displays_->bounds(display);
    // The target is the saved offset from the main display, which the
    // configuration puts at (0, 0); where the main display stands elsewhere
    // (an X screen begins at its top left, whatever stands there) the
    // comparison is made from where it stands now.
    double targetX = 0, targetY = 0;
    // Stays false when there is no saved place or the virtual display is itself the main one; then
    // mirroring is undone but the virtual display is given no origin.
    bool mustMove = false;
    if (offset && display != main) {
        targetX = offset->first;
        targetY = offset->second;
        // With the main display at x 100 and a saved offset of 2560, a display standing at 2660 is
        // already in place. Both sides are rounded, so a fraction of a point does not cause a
        // move.
        mustMove = roundedInt32(mainBounds.x + targetX) != roundedInt32(bounds.x) ||
                   roundedInt32(mainBounds.y + targetY) != roundedInt32(bounds.y);
    }
    // Nothing has to change, so success is reported without a transaction and the screens are not
    // reconfigured for nothing.
    if (!mustMove && !displays_->isInMirrorSet(display) && !displays_->isInMirrorSet(main)) {
        done(true);
        return;
    }
    auto transaction = displays_->beginConfiguration();
    if (!transaction) {
        done(false);
        return;
    }
    bool ok = false;
    // Both displays are detached before either result is looked at, so the log line can name the
    // two results together.
    auto mainResult = transaction->configureMirror(main, std::nullopt);
    auto virtualResult = transaction->configureMirror(display, std::nullopt);
    if (mainResult != displayConfigurationSuccess || virtualResult != displayConfigurationSuccess) {
        displayLog().error("Tarnwick: failed to detach mirror set for extended desktop (main={} virtual={})", mainResult,
                           virtualResult);
    } else {
        // Putting the main display at (0, 0) makes the saved offset equal to the virtual display's
        // origin, which is why targetX and targetY can be used directly below.
        auto placeMain = transaction->configureOrigin(main, 0, 0);
        DisplayConfigurationResult placeVirtual = displayConfigurationSuccess;
        if (mustMove)
            placeVirtual = transaction->configureOrigin(display, clampedOriginCoordinate(targetX),
                                                        clampedOriginCoordinate(targetY));
        if (placeMain != displayConfigurationSuccess || placeVirtual != displayConfigurationSuccess) {
            std::string target = mustMove ? fmt::format("{},{}", clampedOriginCoordinate(targetX),
                                                        clampedOriginCoordinate(targetY))
                                          : std::string("macOS's");
            displayLog().error("Tarnwick: failed to position displays for extended desktop (main={} virtual={} target={} "
                               "result={})",
                               placeMain, display, target, placeVirtual);
        } else {
            auto result = transaction->complete(DisplayConfigureOption::forSession);
            if (result == displayConfigurationSuccess) {
                ok = true;
                // The desktop may have put it elsewhere (a screen stands at the
                // saved place now): then the configuration said where.
                if (mustMove && standsAt(display, main, clampedOriginCoordinate(targetX), clampedOriginCoordinate(targetY)))
                    displayLog().info("Tarnwick: display {} is back at its saved place for this iMac ({},{} from the "
                                      "main display)",
                                      display, clampedOriginCoordinate(targetX), clampedOriginCoordinate(targetY));
            } else
                displayLog().error("Tarnwick: CGCompleteDisplayConfiguration failed while forcing extended desktop for {} "
                                   "(result={})",
                                   display, result);
        }
    }
    // Every failure above ends here with ok still false; cancelling and retrying are left to
    // finishAttempt.
    finishAttempt(ok, *transaction, &SenderExtendedDesktop::forceAttempt, display, deadline, std::move(done));
}

// Compares positions relative to the main display, so the answer does not depend on where the main
// display stands. A difference that cannot be rounded to an int32 is an empty optional and never
// equals dx or dy.
bool SenderExtendedDesktop::standsAt(DisplayID display, DisplayID main, int32_t dx, int32_t dy) {
    const DisplayRect d = displays_->bounds(display), m = displays_->bounds(main);
    return roundedInt32(d.x - m.x) == dx && roundedInt32(d.y - m.y) == dy;
}

std::string SenderExtendedDesktop::displayStateSummary(DisplayID display) {
    std::string identity = session_.identityDescription ? session_.identityDescription() : std::string();
    if (identity.empty()) identity = "identity=n/a";
    DisplayID main = displays_->mainDisplayID();
    // Named arguments let a localized text put the values in its own order; the plain English line
    // below is used when the session has no localizer. In the mirror fields a 0 means the display
    // mirrors nothing.
    std::map<std::string, std::string> args{
        {"identity", identity},
        {"virtual", std::to_string(display)},
        {"virtualMirror", displays_->isInMirrorSet(display) ? "true" : "false"},
        {"virtualMirrors", std::to_string(displays_->mirrorsDisplay(display))},
        {"main", std::to_string(main)},
        {"mainMirror", displays_->isInMirrorSet(main) ? "true" : "false"},
        {"mainMirrors", std::to_string(displays_->mirrorsDisplay(main))},
    };
    if (session_.localizedText) return session_.localizedText(summaryKey, args);
    return fmt::format("{} virtual={} mirror={} mirrors={} main={} mirror={} mirrors={}", args["identity"],
                       args["virtual"], args["virtualMirror"], args["virtualMirrors"], args["main"],
                       args["mainMirror"], args["mainMirrors"]);
}

// ---------------------------------------------------------------- the saved arrangement

std::string SenderExtendedDesktop::extendedArrangementKey(const MonitorDisplayProfile& profile) const {
    // Prefers the identity of this particular receiver; without that hook the shared key is used,
    // which receivers of the same name have in common.
    if (!session_.receiverPlaceIdentity) return sharedArrangementKey(profile);
    return tarnwick::extendedArrangementKey(session_.receiverPlaceIdentity(profile), profile.panelWidth,
                                            profile.panelHeight);
}

std::string SenderExtendedDesktop::sharedArrangementKey(const MonitorDisplayProfile& profile) const {
    std::string identity = session_.pinReceiverDisplayIdentity ? session_.pinReceiverDisplayIdentity(profile) : "";
    return tarnwick::extendedArrangementKey(identity, profile.panelWidth, profile.panelHeight);
}

// Looks under the receiver's own key first, then under the shared one. Although const, it can
// write to the defaults: a place found under the shared key is moved to the receiver's own key.
// The suffix picks the format, so plain and ".v2" entries move independently.
std::optional<Bytes> SenderExtendedDesktop::arrangementData(const MonitorDisplayProfile& profile,
                                                            const std::string& suffix) const {
    auto& defaults = *session_.receiverDefaults;
    const std::string key = extendedArrangementKey(profile) + suffix;
    if (auto data = defaults.dataForKey(key)) return data;
    const std::string shared = sharedArrangementKey(profile) + suffix;
    // When the two keys are equal the second lookup is skipped, as the first has just come back
    // empty.
    auto data = shared == key ? std::nullopt : defaults.dataForKey(shared);
    if (!data) return std::nullopt;
    // The other receivers of that name find it gone and start beside the screens.
    defaults.set(key, DefaultsValue(*data));
    // Removed after the copy is stored, so the place is under at least one key at every moment.
    defaults.removeObject(shared);
    displayLog().info("Tarnwick: the place saved under {} is this iMac's now ({})", shared, key);
    return data;
}

// Reads the plain saved place, preferring the offset: {"dx":2560,"dy":0,"x":2560,"y":0} gives a
// relative placement, while an entry with just x and y gives an absolute one. A pair with one
// unusable number is skipped as a whole, and data that is not a JSON object counts as no saved
// place.
std::optional<SavedDisplayPlacement> SenderExtendedDesktop::savedOrigin(const MonitorDisplayProfile& profile) const {
    if (!session_.receiverDefaults) return std::nullopt;
    auto data = arrangementData(profile, "");
    if (!data) return std::nullopt;
    auto json = parseBoundedJsonOrDiscarded(*data);
    if (!json.is_object()) return std::nullopt;
    auto dx = int32Member(json, "dx"), dy = int32Member(json, "dy");
    if (dx && dy) return SavedDisplayPlacement{SavedDisplayPlacement::Kind::relativeOffset, *dx, *dy};
    auto x = int32Member(json, "x"), y = int32Member(json, "y");
    if (x && y) return SavedDisplayPlacement{SavedDisplayPlacement::Kind::absoluteOrigin, *x, *y};
    return std::nullopt;
}

std::optional<ExtendedDisplayArrangement::Current> SenderExtendedDesktop::currentArrangement(DisplayID virtualDisplay,
                                                                                          DisplayID other) {
    auto origin = [this](DisplayID id) -> std::optional<ExtendedDisplayArrangement::Origin> {
        DisplayRect b = displays_->bounds(id);
        // Empty bounds give no usable position, so the whole arrangement is dropped instead of
        // being recorded at a made-up origin.
        if (b.isEmpty()) return std::nullopt;
        auto x = roundedInt32(b.x), y = roundedInt32(b.y);
        if (!x || !y) return std::nullopt;
        return ExtendedDisplayArrangement::Origin{*x, *y};
    };
    auto v = origin(virtualDisplay), o = origin(other);
    if (!v || !o) return std::nullopt;
    DisplayID main = displays_->mainDisplayID();
    using MainIs = ExtendedDisplayArrangement::Current::MainIs;
    // Which display is main is kept with the two origins; it may be neither of them when a third
    // display is main.
    MainIs mainIs = main == virtualDisplay ? MainIs::virtualDisplay : main == other ? MainIs::other : MainIs::neither;
    return ExtendedDisplayArrangement::Current{mainIs, *v, *o};
}

void SenderExtendedDesktop::arrangeDisplays() {
    TW_ASSERT_ON_QUEUE(queueChecker_);
    if (lidHolds()) return;
    displays_->arrangeDisplays();
}

void SenderExtendedDesktop::saveArrangement() {
    // Records where the virtual display stands, in the format that matches the setting: a plain
    // offset, or an ExtendedDisplayArrangement under ".v2". A mirrored display has no place of its
    // own, so nothing is written for it and the earlier entry stays.
    TW_ASSERT_ON_QUEUE(queueChecker_);
    if (lidHolds() || session_.captureSource() != DisplayCaptureSource::extendedDesktop) return;
    auto profile = session_.activeProfile();
    DisplayID display = session_.virtualDisplayID();
    if (!profile || display == 0 || displays_->isInMirrorSet(display) || !session_.receiverDefaults) return;
    // A place the display was slid to for another display or a screen is
    // nobody's choice: the one saved before stays.
    if (displays_->standsAside(display)) return;
    std::string key = extendedArrangementKey(*profile);
    if (!ExtendedDisplayArrangement::isEnabled()) {
        DisplayID main = displays_->mainDisplayID();
        DisplayRect v = displays_->bounds(display), m = displays_->bounds(main);
        // When the virtual display is the main one its offset from itself would be 0,0, and saving
        // that would overwrite a useful place.
        if (display == main || v.isEmpty() || m.isEmpty()) return;
        auto dx = roundedInt32(v.x - m.x), dy = roundedInt32(v.y - m.y);
        auto x = roundedInt32(v.x), y = roundedInt32(v.y);
        if (!dx || !dy || !x || !y) return;
        // Compared before the new entry is written, since savedOrigin reads the same key and would
        // otherwise find no difference. A missing entry or an absolute one also counts as moved.
        const bool moved = savedOrigin(*profile) != SavedDisplayPlacement{SavedDisplayPlacement::Kind::relativeOffset, *dx, *dy};
        std::string text = nlohmann::json{{"dx", *dx}, {"dy", *dy}, {"x", *x}, {"y", *y}}.dump();
        session_.receiverDefaults->set(key, DefaultsValue(Bytes(text.begin(), text.end())));
        if (moved)
            displayLog().info("Tarnwick: the place of display {} is saved for this iMac ({},{} from the main display)",
                              display, *dx, *dy);
        return;
    }
    if (!displays_->isOnline(display) || !displays_->isActive(display)) return;
    auto reference = referenceDisplay(display);
    if (!reference || displays_->isInMirrorSet(*reference)) return;
    // The reference is stored by UUID, which is what applySavedArrangement compares to find the
    // same screen again.
    auto uuid = displays_->uuidString(*reference);
    if (!uuid) return;
    auto current = currentArrangement(display, *reference);
    if (!current) return;
    auto saved = ExtendedDisplayArrangement::makeSaved(*current, *uuid);
    if (!saved) return;
    session_.receiverDefaults->set(key + ".v2", DefaultsValue(saved->toJson()));
}

std::optional<ExtendedDisplayArrangement::Saved> SenderExtendedDesktop::loadSavedArrangement() const {
    auto profile = session_.activeProfile ? session_.activeProfile() : std::nullopt;
    if (!profile || !session_.receiverDefaults) return std::nullopt;
    return ExtendedDisplayArrangement::load(arrangementData(*profile, ".v2"));
}

// Picks the screen the virtual display's place is measured against: the main display if it is
// another active screen, then the one named in the saved arrangement, then a built-in one, then a
// sole candidate. With two external screens and none of these, the choice would be arbitrary, so
// there is none.
std::optional<DisplayID> SenderExtendedDesktop::referenceDisplay(DisplayID virtualDisplay) {
    std::vector<DisplayID> candidates;
    for (DisplayID id : displays_->onlineDisplayIDs())
        if (id != virtualDisplay && displays_->isActive(id)) candidates.push_back(id);
    DisplayID main = displays_->mainDisplayID();
    if (std::find(candidates.begin(), candidates.end(), main) != candidates.end()) return main;
    if (auto saved = loadSavedArrangement()) {
        for (DisplayID id : candidates)
            if (displays_->uuidString(id) == saved->otherUUID) return id;
        // The saved screen is not active now. Falling back to another would let saveArrangement
        // replace the entry with one measured against the wrong screen.
        return std::nullopt;
    }
    if (candidates.empty()) return std::nullopt;
    for (DisplayID id : candidates)
        if (displays_->isBuiltin(id)) return id;
    if (candidates.size() == 1) return candidates.front();
    return std::nullopt;
}

// Restores the saved arrangement when its other screen is online, and otherwise just takes the
// virtual display out of mirroring. Returns true when nothing needed changing, and false when a
// step failed or a position could not be read.
bool SenderExtendedDesktop::applySavedArrangement(DisplayID virtualDisplay) {
    TW_ASSERT_ON_QUEUE(queueChecker_);
    if (!displays_->isOnline(virtualDisplay)) return false;
    auto saved = loadSavedArrangement();
    auto online = displays_->onlineDisplayIDs();
    std::optional<DisplayID> other;
    if (saved)
        for (DisplayID id : online)
            if (id != virtualDisplay && displays_->uuidString(id) == saved->otherUUID) {
                other = id;
                break;
            }
    bool needed = false;
    std::optional<ExtendedDisplayArrangement::Plan> target;
    if (saved && other) {
        auto current = currentArrangement(virtualDisplay, *other);
        if (!current) return false;
        auto plan = ExtendedDisplayArrangement::plan(*current, *saved);
        // Either display being mirrored forces a configuration even when the origins already match
        // the plan.
        needed = displays_->isInMirrorSet(virtualDisplay) || !plan.matches || displays_->isInMirrorSet(*other);
        target = plan;
    } else {
        needed = displays_->isInMirrorSet(virtualDisplay);
    }
    if (!needed) return true;
    auto transaction = displays_->beginConfiguration();
    if (!transaction) return false;

    // Collects the whole mirror set around each display, not just the display itself. If 7 and 2
    // both mirror 1, the root of 7 is 1 and the result is {1, 2, 7}. The set type drops displays
    // reached from both roots.
    std::set<DisplayID> unmirror;
    std::vector<DisplayID> roots{virtualDisplay};
    if (target) roots.push_back(*other);
    for (DisplayID d : roots) {
        if (!displays_->isInMirrorSet(d)) continue;
        DisplayID root = displays_->mirrorsDisplay(d);
        // A display in a mirror set that mirrors nothing is the master, so it is its own root.
        if (root == 0) root = d;
        for (DisplayID id : online)
            if (id == root || displays_->mirrorsDisplay(id) == root) unmirror.insert(id);
    }
    for (DisplayID id : unmirror) {
        if (transaction->configureMirror(id, std::nullopt) != displayConfigurationSuccess) {
            transaction->cancel();
            return false;
        }
    }
    if (target) {
        // The plan decides which display is main. That one goes to (0, 0) and the other to the
        // plan's offset from it, so restoring can make the virtual display the main one.
        bool virtualIsMain = target->main == ExtendedDisplayArrangement::Main::virtualDisplay;
        DisplayID mainID = virtualIsMain ? virtualDisplay : *other;
        DisplayID nonMain = virtualIsMain ? *other : virtualDisplay;
        if (transaction->configureOrigin(mainID, 0, 0) != displayConfigurationSuccess ||
            transaction->configureOrigin(nonMain, target->offset.x, target->offset.y) != displayConfigurationSuccess) {
            transaction->cancel();
            return false;
        }
    }
    auto result = transaction->complete(DisplayConfigureOption::forSession);
    displayLog().info("Tarnwick: saved extended arrangement applied for {} (result={})", virtualDisplay, result);
    if (result != displayConfigurationSuccess) {
        transaction->cancel();
        return false;
    }
    return true;
}

}  // namespace tarnwick
