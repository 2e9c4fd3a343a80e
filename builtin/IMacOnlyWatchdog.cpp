/*
 * Polls the recovery marker and the parent process, and once the parent is gone works the built-in
 * panel back into use. The saved route picks the path: a switched-off panel is handed to a
 * BuiltinRestoreDriver, while another route or an unreadable marker goes through rounds of setting
 * the brightness. Either path gives an exit status, or nothing to ask for another poll, which is
 * how a closed lid is waited out.
 */
#include "builtin/IMacOnlyWatchdog.hpp"

#include <fmt/core.h>

#include "platform/CommandLineOptions.hpp"
#include "platform/Environment.hpp"
#include "platform/Log.hpp"
#include "platform/ProcessIdentity.hpp"

namespace tarnwick {

namespace {

using IMacOnlyCore::Route;
using IMacOnlyCore::Saved;

// Both waits are in microseconds: a quarter of a second between polls, a fifth between the rounds
// of a restore.
constexpr uint32_t kPoll = 250000;
constexpr uint32_t kRound = 200000;

enum class Step { done, again };

class Watchdog {
public:
    Watchdog(int32_t parent, IMacOnlyWatchdogParts parts) : parent_(parent), p_(std::move(parts)) {}

    int run() {
        for (;;) {
            // Without a marker nothing is owed, so the run ends with 0 even while the parent is
            // alive.
            if (!p_.marker.exists()) return 0;
            const auto marker = p_.marker.read();
            if (p_.parentAlive(parent_)) {
                p_.sleep(kPoll);
                continue;
            }
            // Repeated on every pass after the parent has gone, including those that only wait for
            // the lid.
            putBackPanelSetting();
            // An unreadable marker is empty here and takes the mirror path, which can do without
            // saved values.
            const auto step = marker && marker->route == Route::off ? restoreOff(*marker) : restoreMirror(marker);
            if (step) return *step;
            p_.sleep(kPoll);
        }
    }

private:
    // True when a test run still holds closures that are not custom; panel changes are then held
    // back.
    bool real() const { return isRunningUnderTestHost() && !p_.display.isCustom; }

    void putBackPanelSetting() {
        if (real()) return;
        std::string line;
        p_.display.putBackPanelSetting(&line);
        if (!line.empty()) p_.log(line);
    }

    // A failure is only logged, because the callers judge the outcome by asking whether the panel
    // is active and awake.
    void enable(uint32_t panel, const char* failure) {
        try {
            if (real()) throw IMacOnlyDisplayError(-2, "a test reached the real display");
            p_.display.enableBuiltin(panel);
        } catch (const std::exception& e) {
            p_.log(std::string(failure) + e.what());
        }
    }

    std::optional<int> restoreOff(const Saved& marker) {
        const uint32_t panel = marker.builtin;
        // Under a closed lid a dark panel gets a single enable for the whole run, remembered in
        // enabledOnce_ across polls. Each pass then returns nothing until the panel is up or the
        // lid opens, and only after that does the driver start.
        if (p_.lidClosed() && !p_.display.isActiveAndAwake(panel)) {
            if (!enabledOnce_) {
                enabledOnce_ = true;
                enable(panel, "[imac-only] closed-lid enable failed: ");
            }
            if (!p_.display.isActiveAndAwake(panel)) return std::nullopt;
        }
        // The second marker hook throws because the watchdog only reads and removes the marker.
        // The wait handed over blocks this thread, and the state is read as soon as send returns.
        BuiltinRestoreDriver driver(
            BuiltinRestore::forRestore(), makeIMacOnlyOffDisplay(p_.display, panel, p_.sleep),
            {[this] { return p_.marker.exists(); },
             [] { throw MarkerFileError("the marker is written by iMac-only mode"); },
             [this] { p_.marker.remove(); }},
            p_.log, fmt::format("[imac-only] built-in {} back (active, awake) after Tarnwick ({}) ended", panel, parent_));
        driver.send(BuiltinRestore::Event::restoreRequested);
        return driver.machine().state == BuiltinRestore::State::restored ? 0 : 1;
    }

    BuiltinRestore::Assertion assertion(uint32_t panel, std::optional<double> expected) const {
        if (real()) return {};
        return p_.display.assertionProvider(panel, expected);
    }

    std::optional<int> restoreMirror(const std::optional<Saved>& marker) {
        std::optional<uint32_t> panel = marker ? std::optional<uint32_t>(marker->builtin) : p_.display.builtinID();
        if (!panel) {
            if (p_.lidClosed()) return std::nullopt;
            p_.log("[imac-only] watchdog restore NOT ASSERTED: no built-in display; marker retained");
            return 1;
        }
        // A saved level is clamped before it is set. Without a marker the target is 0.75 and the
        // assertion gets no expected level.
        const double target = marker ? IMacOnlyCore::clampedRestoreLevel(marker->brightness) : 0.75;
        const std::optional<double> expected = marker ? std::optional<double>(marker->brightness) : std::nullopt;
        // A closed lid leaves the brightness alone: unless the panel already passes the assertion,
        // the decision is put off to a later poll.
        if (p_.lidClosed() && (real() || !assertion(*panel, expected).holds())) return std::nullopt;
        if (!marker && !wakeUnknownPanel(*panel)) return 1;
        // Three rounds at most, so 0.6 s of waiting if none passes. A round that finds the panel
        // restored neither sets nor sleeps.
        for (int round = 0; round < 3; ++round) {
            if (assertion(*panel, expected).holds()) continue;
            if (!real()) setPanelBrightness(p_.display, *panel, target, p_.log);
            p_.sleep(kRound);
        }
        // A reading of -1.00 in this line means that the brightness could not be read.
        p_.log(fmt::format("[imac-only] watchdog: Tarnwick ({}) ended with iMac only on; built-in {} brightness -> {:.2f} "
                           "(reads {:.2f})",
                           parent_, *panel, target, p_.display.brightnessProvider(*panel).value_or(-1)));
        // Asked afresh, since the last round may have set the brightness after its own check.
        const auto a = assertion(*panel, expected);
        p_.log(fmt::format("[imac-only] watchdog restore: online={} enabled={} lit={}, {}", a.online ? "true" : "false",
                           a.enabled ? "true" : "false", a.lit ? "true" : "false",
                           a.holds() ? "asserted" : "NOT ASSERTED; marker retained"));
        if (!a.holds()) return 1;
        // A marker that cannot be removed gives status 1 even though the panel is back.
        try {
            p_.marker.remove();
        } catch (const std::exception& e) {
            p_.log(std::string("[imac-only] watchdog marker removal failed: ") + e.what());
            return 1;
        }
        return 0;
    }

    // Without saved values the route is unknown, so a dark panel is enabled first, up to twice
    // with 0.2 s after each try. False ends the run with the marker kept.
    bool wakeUnknownPanel(uint32_t panel) {
        if (!p_.display.isActiveAndAwake(panel)) {
            for (int round = 0; round < 2; ++round) {
                if (p_.display.isActiveAndAwake(panel)) continue;
                enable(panel, "[imac-only] unreadable marker enable failed: ");
                p_.sleep(kRound);
            }
            if (!p_.display.isActiveAndAwake(panel)) {
                p_.log("[imac-only] ALARM: unreadable marker restore not active and awake; marker retained");
                return false;
            }
        }
        p_.log("[imac-only] watchdog marker unreadable; restoring with fallback brightness");
        return true;
    }

    int32_t parent_;
    IMacOnlyWatchdogParts p_;
    bool enabledOnce_ = false;
};

}  // namespace

std::optional<int32_t> watchdogParent(const std::vector<std::string>& arguments) {
    return processIDAfter(arguments, "--imac-only-watchdog");
}

std::optional<int> imacOnlyWatchdogRun(const std::vector<std::string>& arguments, IMacOnlyWatchdogParts parts) {
    const auto parent = watchdogParent(arguments);
    if (!parent) return std::nullopt;
    if (!parts.parentAlive) parts.parentAlive = isParentAlive;
    if (!parts.sleep) parts.sleep = sleepMicroseconds;
    if (!parts.log) parts.log = [](const std::string& line) { Log("builtin").notice("{}", line); };
    return Watchdog(*parent, std::move(parts)).run();
}

}  // namespace tarnwick
