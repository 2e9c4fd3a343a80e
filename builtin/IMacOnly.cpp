/*
 * Takes the built-in panel out of use for a streaming session and later brings it back. turnOn
 * records the panel in the marker and starts the watchdog before it mirrors the panel or hands
 * over to enterOffRoute; turnOff chooses the way back from saved_, or from the marker when saved_
 * is empty. While the marker exists a restore is still owed, so turnOn settles it first, and
 * displaysChanged and resumeAfterLid can take it up again. A closed lid parks the restore in
 * suspendForLid until the lid opens.
 */
#include "builtin/IMacOnly.hpp"

#include <fmt/core.h>

#include "builtin/LidState.hpp"
#include "platform/Environment.hpp"
#include "platform/Log.hpp"
#include "platform/ModifierKeyNames.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {

namespace {

using IMacOnlyCore::Route;
using IMacOnlyCore::Saved;

// Stands in for an unreadable brightness at turn-on, where it is then recorded as the saved level,
// and for a missing record at restore.
constexpr double kFallbackLevel = 0.75;

const char* flag(bool on) { return on ? "true" : "false"; }

}  // namespace

IMacOnlyCore::Route readIMacOnlyRoute(const UserDefaults& defaults) {
    return defaults.stringForKey("app.tarnwick.preferences.iMacOnlyRoute") == std::optional<std::string>("off")
               ? Route::off
               : Route::mirror;
}

std::shared_ptr<IMacOnly> IMacOnly::make(IMacOnlyParts parts) { return std::make_shared<IMacOnly>(std::move(parts)); }

IMacOnly::IMacOnly(IMacOnlyParts parts) : parts_(std::move(parts)) {
    // log() calls this without a check, and calling an empty std::function throws, so a default is
    // put in here.
    if (!parts_.log) parts_.log = [](const std::string& line) { Log("builtin").notice("{}", line); };
}

void IMacOnly::log(const std::string& line) const { parts_.log(line); }

// True in a test host that was not given a display of its own; callers then throw or skip the step
// that would change the hardware.
bool IMacOnly::realDisplayUnderTest() const { return isRunningUnderTestHost() && !parts_.display.isCustom; }

// A saved record decides alone, and one without a route means mirror. The marker is read only when
// nothing is saved, and an unreadable marker counts as not off.
bool IMacOnly::offRouteInForce() const {
    if (saved_) return saved_->route == Route::off;
    const auto marker = parts_.markerStore.read();
    return marker && marker->route == Route::off;
}

void IMacOnly::turnOn(uint32_t imac, const std::string& session) {
    auto& d = parts_.display;
    // This return comes before pendingFor is cleared, so a session waiting for the lid keeps
    // waiting.
    if (parts_.lidClosed()) {
        if (parts_.route() == Route::off) log("[imac-only] route off refused: lid closed; slice 4 owns clamshell");
        return;
    }
    pendingFor.set(std::nullopt);
    if (isOn.get()) return;
    // An old marker still holds the level owed to the panel; writing over it could record a dimmed
    // 0 as the level to restore. The file is looked at again after turnOff because turnOff can
    // return true with the marker retained.
    if (parts_.markerStore.exists()) {
        turnOff("recovery marker still present");
        if (parts_.markerStore.exists()) {
            log("[imac-only] not turned on: recovery marker still present");
            return;
        }
    }
    const auto builtin = d.builtinID();
    if (!builtin || *builtin == imac) {
        log("[imac-only] not turned on: no built-in display (or it is the iMac's)");
        return;
    }
    Route route = Route::mirror;
    if (parts_.route() == Route::off) {
        if (d.isActiveAndAwake(imac))
            route = Route::off;
        else
            log("[imac-only] route off refused: iMac display not active and awake; staying on mirror");
    }
    const double brightness = d.brightnessProvider(*builtin).value_or(kFallbackLevel);
    // The route stays empty for mirror, so the marker gets no "route" key; the restore paths read
    // an empty route as mirror.
    Saved saved{brightness, *builtin, route == Route::off ? std::optional<Route>(Route::off) : std::nullopt};
    try {
        parts_.markerStore.write(saved);
    } catch (const std::exception& e) {
        log(std::string("[imac-only] not turned on: marker write failed: ") + e.what());
        return;
    }
    // A write can return normally and still leave no file, so the file is looked for before
    // anything changes the panel.
    if (!parts_.markerStore.exists()) {
        log("[imac-only] not turned on: marker write did not persist");
        return;
    }
    // The marker has to be on disk before this point. Without a watchdog nothing would bring the
    // panel back if the app died, so the mode is given up.
    watchdogRunning_ = parts_.startWatchdog();
    if (!watchdogRunning_) {
        if (route == Route::off) {
            // The panel has not been changed yet, but the marker is settled through the usual
            // restore instead of being deleted outright. The write function throws because
            // forRestore() starts with the marker already on disk.
            BuiltinRestoreDriver driver(
                BuiltinRestore::forRestore(), makeIMacOnlyOffDisplay(d, *builtin, parts_.wait),
                {[this] { return parts_.markerStore.exists(); },
                 [] { throw MarkerFileError("the marker is written by iMac-only mode"); },
                 [this] { parts_.markerStore.remove(); }},
                parts_.log, fmt::format("[imac-only] built-in {} back (active, awake) after no watchdog", *builtin));
            driver.send(BuiltinRestore::Event::restoreRequested);
        } else {
            finishRestore(*builtin, brightness, std::nullopt);
        }
        log("[imac-only] not turned on: no watchdog");
        return;
    }
    if (route == Route::off) {
        enterOffRoute(saved, imac, session);
        return;
    }
    try {
        if (realDisplayUnderTest()) throw IMacOnlyDisplayError(-2, "a test reached the real display");
        d.mirrorBuiltin(*builtin, imac);
    } catch (const std::exception& e) {
        // Checks the panel as the failed mirroring left it: the marker goes if the panel is lit
        // and unmirrored, otherwise it stays and displaysChanged looks again.
        finishRestore(*builtin, brightness, std::nullopt);
        log(std::string("[imac-only] not turned on: ") + e.what());
        return;
    }
    // Looked for once more before the backlight goes to 0, because a dimmed panel with no marker
    // would leave a later run without the level to restore.
    if (!parts_.markerStore.exists()) {
        if (!realDisplayUnderTest()) d.unmirror(*builtin);
        log("[imac-only] not turned on: recovery marker disappeared before dimming");
        return;
    }
    // An empty result means success. A failed dimming does not undo the mode: the panel stays
    // mirrored and the reason goes into the log line below.
    BrightnessResult dimmed;
    if (!realDisplayUnderTest()) dimmed = d.setBrightnessAction(*builtin, 0);
    saved_ = Saved{brightness, *builtin, std::nullopt};
    sessionID.set(session);
    isOn.set(true);
    registerHotKey();
    if (dimmed)
        log(fmt::format("[imac-only] on: built-in {} mirrors the iMac's display {}, brightness {:.2f} NOT set to 0: {}",
                        *builtin, imac, brightness, dimmed->reason));
    else
        log(fmt::format("[imac-only] on: built-in {} mirrors the iMac's display {}, brightness {:.2f} -> 0", *builtin,
                        imac, brightness));
}

// Asked before each disable attempt, since the marker, the lid or the iMac's display may have
// changed since turnOn looked.
bool IMacOnly::offRoutePreconditions(uint32_t imac) const {
    if (!parts_.markerStore.exists() || parts_.lidClosed()) return false;
    const auto& d = parts_.display;
    return d.isActiveAndAwake(imac);
}

void IMacOnly::enterOffRoute(const Saved& saved, uint32_t imac, const std::string& session) {
    // Set before the panel is touched: isOn is still false here, and the saved off route is what
    // sends a turnOff from this method or from an exit event down the off path.
    saved_ = saved;
    offDisplay_ = imac;
    if (!offExits_.isActive()) {
        // The subscription belongs to this object, so its handler holds a weak pointer; a shared
        // one would keep the object alive through its own member.
        std::weak_ptr<IMacOnly> weak = weak_from_this();
        offExits_ = parts_.observeOffExits([weak](const std::string& reason) {
            if (auto self = weak.lock()) self->turnOff(reason);
        });
    }
    for (int attempt = 1; attempt <= 2; ++attempt) {
        if (!offRoutePreconditions(imac)) {
            log("[imac-only] route off refused: recovery marker, lid or iMac display changed before disable");
            turnOff("off entry refused");
            return;
        }
        try {
            if (realDisplayUnderTest()) throw IMacOnlyDisplayError(-2, "a test reached the real display");
            parts_.display.setDisplayEnabled(saved.builtin, false);
        } catch (const std::exception& e) {
            log(fmt::format("[imac-only] disable attempt {} failed: {}", attempt, e.what()));
            // The first failure goes straight to a second attempt, with the preconditions checked
            // afresh; the second starts the restore, and the continue then ends the loop.
            if (attempt == 2) turnOff("disable failed");
            continue;
        }
        sessionID.set(session);
        isOn.set(true);
        registerHotKey();
        log(fmt::format("[imac-only] built-in {} off (route off)", saved.builtin));
        return;
    }
}

bool IMacOnly::turnOff(const std::string& reason) {
    pendingFor.set(std::nullopt);
    const auto marker = parts_.markerStore.read();
    const bool savedOff = saved_ && saved_->route == Route::off;
    // Asks whether the file exists, not whether it could be read: an unreadable marker still means
    // a restore is owed, and goes to turnOffMirror with no state.
    if (!isOn.get() && !parts_.markerStore.exists() && !savedOff) return true;
    const std::optional<Saved> state = saved_ ? saved_ : marker;
    if (state && state->route == Route::off) return turnOffRouteOff(*state, reason);
    return turnOffMirror(state, reason);
}

bool IMacOnly::turnOffRouteOff(const Saved& state, const std::string& reason) {
    auto& d = parts_.display;
    // With the lid closed one enable is tried. If the panel does not come up, the restore is
    // parked and true is returned with the marker kept; if it does, the driver below completes the
    // restore as with an open lid.
    if (parts_.lidClosed()) {
        try {
            if (realDisplayUnderTest()) throw IMacOnlyDisplayError(-2, "a test reached the real display");
            d.enableBuiltin(state.builtin);
        } catch (const std::exception& e) {
            log(std::string("[imac-only] closed-lid enable failed: ") + e.what());
        }
        if (!d.isActiveAndAwake(state.builtin)) {
            offDisplay_.reset();
            suspendForLid(state);
            return true;
        }
    }
    BuiltinRestoreDriver driver(
        BuiltinRestore::forRestore(), makeIMacOnlyOffDisplay(d, state.builtin, parts_.wait),
        {[this] { return parts_.markerStore.exists(); },
         [] { throw MarkerFileError("the marker is written by iMac-only mode"); },
         [this] { parts_.markerStore.remove(); }},
        parts_.log, fmt::format("[imac-only] built-in {} back (active, awake) after {}", state.builtin, reason));
    driver.send(BuiltinRestore::Event::restoreRequested);
    // Nothing is cleared on failure: saved_, isOn and the hot key stay, so another turnOff can try
    // the same route again.
    if (driver.machine().state != BuiltinRestore::State::restored) return false;
    offDisplay_.reset();
    offExits_.reset();
    clearOn();
    return true;
}

bool IMacOnly::turnOffMirror(const std::optional<Saved>& state, const std::string& reason) {
    auto& d = parts_.display;
    const bool real = realDisplayUnderTest();
    // The display reported now comes before the recorded one, as its id may differ from the one in
    // the record.
    std::optional<uint32_t> panel = d.builtinID();
    if (!panel && state) panel = state->builtin;
    if (!panel) {
        if (parts_.lidClosed()) {
            suspendForLid(state);
            return true;
        }
        log("[imac-only] restore NOT ASSERTED: no built-in display; marker retained");
        clearOn();
        return true;
    }
    // Unmirrored first, because finishRestore keeps the marker for a panel that is still in a
    // mirror set.
    if (!real && d.isMirroredCheck(*panel)) d.unmirror(*panel);
    // The level as recorded, not clamped; isLit makes the same adjustment itself. A saved 0 is set
    // as 0.25 below and also checked against 0.25.
    const std::optional<double> expected = state ? std::optional<double>(state->brightness) : std::nullopt;
    if (parts_.lidClosed()) {
        // A panel that already passes the check behind a closed lid is finished now; otherwise the
        // restore waits for the lid.
        if (real || !assertion(*panel, expected).holds()) {
            suspendForLid(state);
            return true;
        }
    }
    // With no record the panel has to be awake before this level is set. If it cannot be woken,
    // false is returned with the mode's state and the marker left as they are.
    double target = kFallbackLevel;
    if (state) {
        target = IMacOnlyCore::clampedRestoreLevel(state->brightness);
    } else if (!wakeUnknownPanel(*panel)) {
        return false;
    }
    if (!real) {
        setPanelBrightness(d, *panel, target, parts_.log);
        const auto reading = d.brightnessProvider(*panel);
        // For a saved 0.50 a reading of 0.47 is outside the 0.02 tolerance, so the level is set
        // once more. The log shows -1 where there is no reading.
        if (!isLit(reading, expected)) {
            setPanelBrightness(d, *panel, target, parts_.log);
            log(fmt::format("[imac-only] restore check: built-in brightness reads {:.2f} after setting {:.2f} (set again)",
                            reading.value_or(-1), target));
        }
    }
    const auto check = assertion(*panel, expected);
    const bool mirrored = !real && d.isMirroredCheck(*panel);
    log(fmt::format("[imac-only] off ({}): built-in {} brightness -> {:.2f} (reads {:.2f}), {}, restore {}", reason,
                    *panel, target, d.brightnessProvider(*panel).value_or(-1), mirrored ? "STILL MIRRORED" : "unmirrored",
                    !mirrored && check.holds() ? "asserted" : "NOT ASSERTED"));
    // Passes on the check just logged, so the log line and the marker decision rest on the same
    // look. If it did not hold, clearOn then lowers isOn, which displaysChanged needs in order to
    // look again.
    finishRestore(*panel, expected, check);
    clearOn();
    return true;
}

// With nothing known of the panel: it is switched on when it is not active and awake.
bool IMacOnly::wakeUnknownPanel(uint32_t panel) {
    auto& d = parts_.display;
    if (d.isActiveAndAwake(panel)) return true;
    // At most two enables with a 0.2 second wait after each. When the first one works, the second
    // round neither enables nor waits.
    for (int round = 0; round < 2; ++round) {
        if (d.isActiveAndAwake(panel)) continue;
        try {
            if (realDisplayUnderTest()) throw IMacOnlyDisplayError(-2, "a test reached the real display");
            d.enableBuiltin(panel);
        } catch (const std::exception& e) {
            log(std::string("[imac-only] unreadable marker enable failed: ") + e.what());
        }
        parts_.wait(200000);
    }
    if (d.isActiveAndAwake(panel)) return true;
    log("[imac-only] ALARM: unreadable marker restore not active and awake; marker retained");
    return false;
}

BuiltinRestore::Assertion IMacOnly::assertion(uint32_t panel, std::optional<double> expected) const {
    // All three parts are false here, so under test with the real display no restore is confirmed
    // and finishRestore keeps the marker.
    if (realDisplayUnderTest()) return {};
    return parts_.display.assertionProvider(panel, expected);
}

void IMacOnly::finishRestore(uint32_t panel, std::optional<double> expected,
                             std::optional<BuiltinRestore::Assertion> given) {
    const auto a = given ? *given : assertion(panel, expected);
    const bool mirrored = !realDisplayUnderTest() && parts_.display.isMirroredCheck(panel);
    // The one place on the mirror path that removes the marker, and only for a panel that is
    // online, enabled, lit and out of any mirror set.
    if (a.holds() && !mirrored) {
        unconfirmed_.reset();
        try {
            parts_.markerStore.remove();
            if (parts_.markerStore.exists()) log("[imac-only] marker removal did not persist; marker retained");
        } catch (const std::exception& e) {
            log(std::string("[imac-only] marker removal failed: ") + e.what());
        }
        return;
    }
    // Kept for the next display change: the panel may light up later.
    unconfirmed_ = Unconfirmed{panel, expected};
    log(fmt::format("[imac-only] restore NOT ASSERTED: online={} enabled={} lit={}; marker retained", flag(a.online),
                    flag(a.enabled), flag(a.lit)));
}

void IMacOnly::displaysChanged() {
    // While the mode is on there is nothing to confirm, and while the lid is awaited
    // resumeAfterLid owns the restore.
    if (!unconfirmed_ || isOn.get() || suspendedForLid_) return;
    if (!parts_.markerStore.exists()) {
        unconfirmed_.reset();
        return;
    }
    const auto u = *unconfirmed_;
    log(fmt::format("[imac-only] display change: checking built-in {} again", u.panel));
    // This only looks again: it neither unmirrors the panel nor sets its level.
    finishRestore(u.panel, u.expected, std::nullopt);
}

void IMacOnly::suspendForLid(std::optional<Saved> state) {
    suspendedForLid_ = true;
    // The state may have come from the marker; keeping it lets resumeAfterLid see the route
    // without reading the file.
    saved_ = std::move(state);
    unregisterHotKey();
    sessionID.set(std::nullopt);
    isOn.set(false);
    // Repeated suspensions share one subscription. Without a lid source, resumeAfterLid has to be
    // called from outside.
    if (lidRecovery_.isActive() || !parts_.lid) return;
    std::weak_ptr<IMacOnly> weak = weak_from_this();
    lidRecovery_ = parts_.lid->subscribe([weak](const LidSnapshot& snapshot) {
        if (snapshot.isClosed) return;
        if (auto self = weak.lock()) self->resumeAfterLid();
    });
}

bool IMacOnly::resumeAfterLid() {
    if (!suspendedForLid_) return true;
    if (parts_.lidClosed()) return false;
    // A mirrored panel must be reported again before its restore starts; for route off the saved
    // record is enough.
    if (!parts_.display.builtinID() && !(saved_ && saved_->route == Route::off)) return false;
    // Lowered before turnOff so that clearOn may drop saved_ once the restore is done.
    suspendedForLid_ = false;
    turnOff("lid opened");
    // The file decides, not turnOff's result, which can be true with the marker retained. Raising
    // the flag again lets the next lid event retry; if saved_ has been dropped by then, turnOff
    // reads the marker.
    if (parts_.markerStore.exists()) {
        suspendedForLid_ = true;
        return false;
    }
    saved_.reset();
    lidRecovery_.reset();
    return true;
}

void IMacOnly::clearOn() {
    watchdogRunning_ = false;
    unregisterHotKey();
    // During a lid suspension saved_ is the record that resumeAfterLid needs.
    if (!suspendedForLid_) saved_.reset();
    sessionID.set(std::nullopt);
    isOn.set(false);
}

void IMacOnly::registerHotKey() {
    if (hotKeyRegistered_) return;
    hotKeyRegistered_ = true;
    std::weak_ptr<IMacOnly> weak = weak_from_this();
    // turnOff can reach unregisterHotKey, so release may run from inside this press handler.
    parts_.hotKey.grab([weak] {
        // The reason in the log names the keys as this keyboard has them.
        if (auto self = weak.lock()) self->turnOff(hotKeyChordText("B"));
    });
}

void IMacOnly::unregisterHotKey() {
    // Reads and lowers the flag in one step, so each grab is released at most once however often
    // this is called.
    if (!std::exchange(hotKeyRegistered_, false)) return;
    parts_.hotKey.release();
}

}  // namespace tarnwick
