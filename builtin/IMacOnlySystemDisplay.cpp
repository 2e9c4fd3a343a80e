/*
 * Supplies the display functions that iMac-only mode works through, wired to the Linux display
 * configuration, the panel and its backlight. onLinux fills each function with a closure over the
 * same shared sources. Mirroring and switching off first record the panel's present setting in the
 * panel marker, and undoing either one puts that setting back. Brightness is offered to the
 * session first and written to the backlight's file only if the session gave no verdict. In a test
 * host with the real display, mirroring and switching throw, and brightness is not written.
 */
#include "builtin/IMacOnlySystemDisplay.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <mutex>
#include <thread>

#include <fmt/core.h>

#include "builtin/BuiltinPanel.hpp"
#include "builtin/IMacOnlyMarkerFile.hpp"
#include "builtin/PanelSettingMarker.hpp"
#include "display/DisplayConfiguration.hpp"
#include "platform/Environment.hpp"
#include "protocol/BacklightChoice.hpp"

namespace tarnwick {

namespace {

// Leaves room for rounding to the backlight's whole steps: half of 255 is written as 128, which is
// about 0.502.
constexpr double kTolerance = 0.02;

IMacOnlyDisplayError testReachedRealDisplay() {
    return IMacOnlyDisplayError(-2, "a test reached the real display; inject a fake display");
}

// The backlight chosen for the panel, said in the log once per change of choice.
class BacklightChooser {
public:
    BacklightChooser(std::filesystem::path root, std::shared_ptr<BuiltinPanel> panel,
                     std::function<void(const std::string&)> log)
        : root_(std::move(root)), panel_(std::move(panel)), log_(std::move(log)) {}

    // Chooses afresh on each call, so a change of panel output or backlight is picked up without a
    // restart.
    std::optional<Backlight> choose() {
        const auto output = panel_ ? panel_->panelOutput() : std::nullopt;
        auto chosen = chooseBacklight(root_, output);
        const std::string said = chosen ? chosen->describe() : std::string();
        // The log function runs with the lock held, so it must not call choose() on this object.
        // said_ starts empty, which means a first call that finds no backlight logs nothing.
        std::lock_guard guard(lock_);
        if (said != said_ && log_) {
            if (chosen)
                log_(fmt::format("[imac-only] the panel's backlight is {}", said));
            else
                log_(fmt::format("[imac-only] no backlight under {} drives the panel", root_.string()));
        }
        said_ = said;
        return chosen;
    }

private:
    const std::filesystem::path root_;
    const std::shared_ptr<BuiltinPanel> panel_;
    const std::function<void(const std::string&)> log_;
    std::mutex lock_;
    std::string said_;  // guarded by lock_: the choice last logged
};

// The panel's setting that puts it on `target`'s origin in a mode of the same size.
std::optional<PanelSetting> mirroredSetting(BuiltinPanel& panel, const std::string& output, const DisplayRect& target) {
    auto now = panel.current(output);
    if (!now) return std::nullopt;
    std::optional<PanelMode> best;
    for (const auto& mode : panel.modes(output)) {
        // The size has to match exactly, as the panel is to cover the same area as the target;
        // with no such mode there is no setting at all.
        if (mode.width != static_cast<uint32_t>(target.width) || mode.height != static_cast<uint32_t>(target.height))
            continue;
        // Among modes of that size the refresh nearest the present one wins: at 60 now, 48 beats
        // 120 because 12 is less than 60. On a tie the mode listed first stays.
        if (!best || std::abs(mode.refresh - now->mode.refresh) < std::abs(best->refresh - now->mode.refresh))
            best = mode;
    }
    if (!best) return std::nullopt;
    // Built on the present setting, so fields not assigned below keep their values.
    PanelSetting wanted = *now;
    wanted.enabled = true;
    wanted.mode = *best;
    wanted.x = static_cast<int32_t>(target.x);
    wanted.y = static_cast<int32_t>(target.y);
    return wanted;
}

}  // namespace

bool IMacOnlySystemDisplay::isActiveAndAwake(uint32_t display) const {
    const auto list = activeDisplays();
    // A list that could not be had counts as not active, so an unknown state does not pass for a
    // restored panel.
    if (!list || std::find(list->begin(), list->end(), display) == list->end()) return false;
    return isDisplayActive(display) && !isDisplayAsleep(display);
}

BrightnessResult setPanelBrightness(const IMacOnlySystemDisplay& display, uint32_t panel, double level,
                                    const std::function<void(const std::string&)>& log) {
    auto result = display.setBrightnessAction(panel, level);
    // The result is set only on failure. It is logged here so that callers can ignore the returned
    // value.
    if (result && log) log(fmt::format("[imac-only] built-in {} brightness NOT set to {:.2f}: {}", panel, level, result->reason));
    return result;
}

// Decides whether a reading shows the level a restore was meant to reach. With nothing expected,
// 0.1 or more is enough; an expected 0.5 accepts 0.48 to 0.52. The test for r above 0 matters at
// low levels: for an expected 0.01 the range would reach below 0 and let a dark panel through.
bool isLit(std::optional<double> reading, std::optional<double> expected) {
    if (!reading || !std::isfinite(*reading)) return false;
    const double r = *reading;
    if (!expected) return r >= 0.1;
    const double e = *expected;
    if (e > 0 && e < 1) return r > 0 && r >= e - kTolerance && r <= e + kTolerance;
    if (e >= 1) return r > 0 && r >= 1 - kTolerance && r <= 1 + kTolerance;
    // Expected levels of 0 or less, and NaN, end here and are checked against 0.25, the level
    // clampedRestoreLevel gives for them. The two have to change together, or such a restore could
    // not be confirmed.
    return r > 0 && r >= 0.25 - kTolerance && r <= 0.25 + kTolerance;
}

void sleepMicroseconds(uint32_t microseconds) { std::this_thread::sleep_for(std::chrono::microseconds(microseconds)); }

BuiltinRestoreDisplay makeIMacOnlyOffDisplay(const IMacOnlySystemDisplay& display, uint32_t builtin,
                                             std::function<void(uint32_t)> wait) {
    BuiltinRestoreDisplay off;
    off.dim = [display, builtin] { display.setDisplayEnabled(builtin, false); };
    off.restore = [display, builtin, wait] {
        display.enableBuiltin(builtin);
        // Looks up to 20 times with 0.25 seconds between, so about 5 seconds at most. Running out
        // of rounds is not an error here; assertRestored gives the verdict.
        for (int round = 0; round < 20; ++round) {
            if (display.isActiveAndAwake(builtin)) return;
            wait(250000);
        }
    };
    off.assertRestored = [display, builtin] { return display.isActiveAndAwake(builtin); };
    return off;
}

std::optional<double> readBacklight(const std::filesystem::path& root) {
    const auto backlight = chooseBacklight(root);
    return backlight ? std::optional(backlight->level()) : std::nullopt;
}

namespace {

BrightnessResult writeChosenBacklight(const std::optional<Backlight>& backlight, const std::filesystem::path& root,
                                      double level, const SessionBrightness& session) {
    if (!backlight) return BrightnessFailure{"no backlight under " + root.string()};
    // Comes before the clamp, because NaN passes through std::clamp and has no defined rounding to
    // an integer.
    if (!std::isfinite(level)) return BrightnessFailure{"the level is not a number"};
    // A level of 0.25 with a maximum of 255 is 63.75 and is written as 64; a level above 1 gives
    // the maximum.
    const auto value = std::llround(std::clamp(level, 0.0, 1.0) * static_cast<double>(backlight->maximum));
    std::string noSession = "no session to ask";
    if (session) {
        const auto answer = session(backlight->name, static_cast<uint32_t>(value));
        if (answer.kind == SessionBrightnessAnswer::Kind::set) return std::nullopt;
        // A refusal is final and the file is not tried. Any other answer goes on to the file, with
        // its detail kept for the failure message.
        if (answer.kind == SessionBrightnessAnswer::Kind::refused)
            return BrightnessFailure{"logind refused SetBrightness: " + answer.detail};
        noSession = "logind not asked: " + answer.detail;
    }
    const auto file = backlight->device / "brightness";
    // Tested before opening so that the message can name missing permission as the cause.
    if (::access(file.c_str(), W_OK) != 0)
        return BrightnessFailure{noSession + "; " + file.string() + " is not writable by this user"};
    std::ofstream out(file, std::ios::trunc);
    out << value << '\n';
    // Flushed here because the write reaches the file at this point; an error left to the
    // destructor would go unnoticed.
    if (!out.flush()) return BrightnessFailure{noSession + "; writing " + file.string() + " failed"};
    return std::nullopt;
}

}  // namespace

BrightnessResult writeBacklight(const std::filesystem::path& root, double level, const SessionBrightness& session) {
    return writeChosenBacklight(chooseBacklight(root), root, level, session);
}

IMacOnlySystemDisplay IMacOnlySystemDisplay::onLinux(Sources s) {
    IMacOnlySystemDisplay d;
    auto config = s.configuration;
    auto panel = s.panel;
    const auto root = s.backlightRoot;
    const PanelSettingMarker marker(s.panelMarker);
    const bool underTest = isRunningUnderTestHost() && s.realDisplay;
    d.isCustom = !s.realDisplay;
    // Gives the output only while the panel still has the asked-for id, so callers holding an
    // outdated id get nothing instead of another display.
    auto panelOutputOf = [panel](uint32_t display) -> std::optional<std::string> {
        if (!panel) return std::nullopt;
        auto output = panel->panelOutput();
        if (!output || panel->displayID(*output) != display) return std::nullopt;
        return output;
    };
    d.builtinID = [panel]() -> std::optional<uint32_t> {
        if (!panel) return std::nullopt;
        const auto output = panel->panelOutput();
        if (!output) return std::nullopt;
        return panel->displayID(*output);
    };
    d.activeDisplays = [config]() -> std::optional<std::vector<uint32_t>> {
        if (!config) return std::nullopt;
        return config->onlineDisplayIDs();
    };
    d.isDisplayActive = [config](uint32_t id) { return config && config->isActive(id); };
    d.isDisplayAsleep = [config](uint32_t id) { return config && config->isAsleep(id); };
    // One chooser serves reading, setting and checking, so they follow the same choice and a
    // change is logged once.
    auto backlight = std::make_shared<BacklightChooser>(root, panel, s.log);
    auto panelLevel = [backlight] {
        const auto chosen = backlight->choose();
        return chosen ? std::optional(chosen->level()) : std::nullopt;
    };
    // The id is ignored: the chooser knows just the built-in panel's backlight. The setter below
    // does the same.
    d.brightnessProvider = [panelLevel](uint32_t) { return panelLevel(); };
    d.setBrightnessAction = [backlight, root, underTest, session = s.sessionBrightness](uint32_t,
                                                                                       double level) -> BrightnessResult {
        // Reports success although nothing is written.
        if (underTest) return std::nullopt;
        return writeChosenBacklight(backlight->choose(), root, level, session);
    };
    d.isMirroredCheck = [config](uint32_t id) { return config && config->isInMirrorSet(id); };
    d.assertionProvider = [config, panel, panelOutputOf, panelLevel, underTest](uint32_t id, std::optional<double> expected) {
        BuiltinRestore::Assertion a;
        if (underTest) return a;
        const auto output = panelOutputOf(id);
        a.online = output.has_value();
        const auto now = output ? panel->current(*output) : std::nullopt;
        // The panel's own setting and the display configuration both have to say that it is on.
        a.enabled = now && now->enabled && config && config->isActive(id);
        a.lit = isLit(panelLevel(), expected);
        return a;
    };
    d.mirrorBuiltin = [config, panel, panelOutputOf, marker, underTest](uint32_t id, uint32_t target) {
        if (underTest) throw testReachedRealDisplay();
        const auto output = panelOutputOf(id);
        if (!output || !config || !config->isOnline(target)) throw MirrorError(MirrorError::Case::configuration);
        const auto now = panel->current(*output);
        const auto wanted = mirroredSetting(*panel, *output, config->bounds(target));
        // Everything up to recordBefore leaves the panel as it was and throws with the
        // configuration case; the completion case means that a change was attempted.
        if (!now || !wanted) throw MirrorError(MirrorError::Case::configuration);
        try {
            // Recorded before the change, so that the old setting is on disk if the app dies in
            // between. If it cannot be recorded, the panel is not touched.
            marker.recordBefore(*now);
        } catch (const MarkerFileError&) {
            throw MirrorError(MirrorError::Case::configuration);
        }
        if (!panel->apply(*wanted)) {
            // The attempt may have left the panel partly changed, so the recorded setting is put
            // back before the error is reported.
            tarnwick::putBackPanelSetting(*panel, marker, nullptr);
            throw MirrorError(MirrorError::Case::completion);
        }
    };
    d.unmirror = [panel, marker, underTest](uint32_t) {
        if (underTest || !panel) return;
        // Works from the recorded setting, not from the id it is given.
        tarnwick::putBackPanelSetting(*panel, marker, nullptr);
    };
    d.setDisplayEnabled = [panel, marker, underTest](uint32_t id, bool on) {
        if (underTest) throw testReachedRealDisplay();
        // The output comes from the panel and the id is not compared, so switching on does not
        // depend on the id the panel has while it is off.
        auto output = panel ? panel->panelOutput() : std::nullopt;
        if (!output) throw IMacOnlyDisplayError(-1, "no built-in panel output");
        (void)id;
        if (on) {
            // A recorded setting is the full way back, with place and mode as well as the enabled
            // state, so it comes before simply enabling the panel.
            if (marker.read()) {
                if (!tarnwick::putBackPanelSetting(*panel, marker, nullptr))
                    throw IMacOnlyDisplayError(1000, "configure display configuration failed: 1000");
                return;
            }
            auto now = panel->current(*output);
            const auto modes = panel->modes(*output);
            // Checked before the mode list, so a panel that is already on succeeds even when no
            // modes are listed.
            if (now && now->enabled) return;
            if (!now || modes.empty()) throw IMacOnlyDisplayError(1001, "begin display configuration failed: 1001");
            PanelSetting wanted = *now;
            wanted.enabled = true;
            // A width of 0 means the present setting names no mode, and the first one listed is
            // taken instead.
            if (wanted.mode.width == 0) wanted.mode = modes.front();
            if (!panel->apply(wanted)) throw IMacOnlyDisplayError(1000, "complete display configuration failed: 1000");
            return;
        }
        const auto now = panel->current(*output);
        if (!now) throw IMacOnlyDisplayError(1001, "begin display configuration failed: 1001");
        try {
            // As with mirroring, the old setting is recorded before the panel goes off, and a
            // failure here leaves the panel on.
            marker.recordBefore(*now);
        } catch (const MarkerFileError& e) {
            throw IMacOnlyDisplayError(1000, std::string("begin display configuration failed: 1000 (") + e.what() + ")");
        }
        PanelSetting wanted = *now;
        wanted.enabled = false;
        if (!panel->apply(wanted)) {
            tarnwick::putBackPanelSetting(*panel, marker, nullptr);
            throw IMacOnlyDisplayError(1000, "complete display configuration failed: 1000");
        }
    };
    d.putBackPanelSetting = [panel, marker](std::string* line) {
        // Without a panel nothing can be put back, so this is true only when no setting is owed.
        if (!panel) return !marker.exists();
        return tarnwick::putBackPanelSetting(*panel, marker, line);
    };
    return d;
}

}  // namespace tarnwick
