#include "builtin/IMacOnlySystemDisplay.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include <fmt/core.h>

#include "builtin/BuiltinPanel.hpp"
#include "builtin/IMacOnlyMarkerFile.hpp"
#include "builtin/PanelSettingMarker.hpp"
#include "display/DisplayConfiguration.hpp"
#include "platform/Environment.hpp"

namespace tarnwick {

namespace {

constexpr double kTolerance = 0.02;

IMacOnlyDisplayError testReachedRealDisplay() {
    return IMacOnlyDisplayError(-2, "a test reached the real display; inject a fake display");
}

std::optional<long long> readNumber(const std::filesystem::path& file) {
    const auto text = readSmallFile(file);
    if (!text) return std::nullopt;
    try {
        size_t used = 0;
        const long long value = std::stoll(*text, &used);
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::filesystem::path> firstBacklight(const std::filesystem::path& root) {
    std::error_code ec;
    std::vector<std::filesystem::path> devices;
    for (const auto& entry : std::filesystem::directory_iterator(root, ec)) devices.push_back(entry.path());
    std::sort(devices.begin(), devices.end());
    for (const auto& device : devices) {
        const auto current = readNumber(device / "brightness");
        const auto maximum = readNumber(device / "max_brightness");
        if (current && maximum && *maximum > 0 && *current >= 0) return device;
    }
    return std::nullopt;
}

// The panel's setting that puts it on `target`'s origin in a mode of the same size.
std::optional<PanelSetting> mirroredSetting(BuiltinPanel& panel, const std::string& output, const DisplayRect& target) {
    auto now = panel.current(output);
    if (!now) return std::nullopt;
    std::optional<PanelMode> best;
    for (const auto& mode : panel.modes(output)) {
        if (mode.width != static_cast<uint32_t>(target.width) || mode.height != static_cast<uint32_t>(target.height))
            continue;
        if (!best || std::abs(mode.refresh - now->mode.refresh) < std::abs(best->refresh - now->mode.refresh))
            best = mode;
    }
    if (!best) return std::nullopt;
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
    if (!list || std::find(list->begin(), list->end(), display) == list->end()) return false;
    return isDisplayActive(display) && !isDisplayAsleep(display);
}

BrightnessResult setPanelBrightness(const IMacOnlySystemDisplay& display, uint32_t panel, double level,
                                    const std::function<void(const std::string&)>& log) {
    auto result = display.setBrightnessAction(panel, level);
    if (result && log) log(fmt::format("[imac-only] built-in {} brightness NOT set to {:.2f}: {}", panel, level, result->reason));
    return result;
}

bool isLit(std::optional<double> reading, std::optional<double> expected) {
    if (!reading || !std::isfinite(*reading)) return false;
    const double r = *reading;
    if (!expected) return r >= 0.1;
    const double e = *expected;
    if (e > 0 && e < 1) return r > 0 && r >= e - kTolerance && r <= e + kTolerance;
    if (e >= 1) return r > 0 && r >= 1 - kTolerance && r <= 1 + kTolerance;
    return r > 0 && r >= 0.25 - kTolerance && r <= 0.25 + kTolerance;
}

BuiltinRestoreDisplay makeIMacOnlyOffDisplay(const IMacOnlySystemDisplay& display, uint32_t builtin,
                                             std::function<void(uint32_t)> wait) {
    BuiltinRestoreDisplay off;
    off.dim = [display, builtin] { display.setDisplayEnabled(builtin, false); };
    off.restore = [display, builtin, wait] {
        display.enableBuiltin(builtin);
        for (int round = 0; round < 20; ++round) {
            if (display.isActiveAndAwake(builtin)) return;
            wait(250000);
        }
    };
    off.assertRestored = [display, builtin] { return display.isActiveAndAwake(builtin); };
    return off;
}

std::optional<double> readBacklight(const std::filesystem::path& root) {
    const auto device = firstBacklight(root);
    if (!device) return std::nullopt;
    const double current = static_cast<double>(*readNumber(*device / "brightness"));
    const double maximum = static_cast<double>(*readNumber(*device / "max_brightness"));
    return std::min(1.0, current / maximum);
}

BrightnessResult writeBacklight(const std::filesystem::path& root, double level, const SessionBrightness& session) {
    const auto device = firstBacklight(root);
    if (!device) return BrightnessFailure{"no backlight under " + root.string()};
    if (!std::isfinite(level)) return BrightnessFailure{"the level is not a number"};
    const auto maximum = *readNumber(*device / "max_brightness");
    const auto value = std::llround(std::clamp(level, 0.0, 1.0) * static_cast<double>(maximum));
    std::string noSession = "no session to ask";
    if (session) {
        const auto answer = session(device->filename().string(), static_cast<uint32_t>(value));
        if (answer.kind == SessionBrightnessAnswer::Kind::set) return std::nullopt;
        if (answer.kind == SessionBrightnessAnswer::Kind::refused)
            return BrightnessFailure{"logind refused SetBrightness: " + answer.detail};
        noSession = "logind not asked: " + answer.detail;
    }
    const auto file = *device / "brightness";
    if (::access(file.c_str(), W_OK) != 0)
        return BrightnessFailure{noSession + "; " + file.string() + " is not writable by this user"};
    std::ofstream out(file, std::ios::trunc);
    out << value << '\n';
    if (!out.flush()) return BrightnessFailure{noSession + "; writing " + file.string() + " failed"};
    return std::nullopt;
}

IMacOnlySystemDisplay IMacOnlySystemDisplay::onLinux(Sources s) {
    IMacOnlySystemDisplay d;
    auto config = s.configuration;
    auto panel = s.panel;
    const auto root = s.backlightRoot;
    const PanelSettingMarker marker(s.panelMarker);
    const bool underTest = isRunningUnderTestHost() && s.realDisplay;
    d.isCustom = !s.realDisplay;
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
    d.brightnessProvider = [root](uint32_t) { return readBacklight(root); };
    d.setBrightnessAction = [root, underTest, session = s.sessionBrightness](uint32_t, double level) -> BrightnessResult {
        if (underTest) return std::nullopt;
        return writeBacklight(root, level, session);
    };
    d.isMirroredCheck = [config](uint32_t id) { return config && config->isInMirrorSet(id); };
    d.assertionProvider = [config, panel, panelOutputOf, root, underTest](uint32_t id, std::optional<double> expected) {
        BuiltinRestore::Assertion a;
        if (underTest) return a;
        const auto output = panelOutputOf(id);
        a.online = output.has_value();
        const auto now = output ? panel->current(*output) : std::nullopt;
        a.enabled = now && now->enabled && config && config->isActive(id);
        a.lit = isLit(readBacklight(root), expected);
        return a;
    };
    d.mirrorBuiltin = [config, panel, panelOutputOf, marker, underTest](uint32_t id, uint32_t target) {
        if (underTest) throw testReachedRealDisplay();
        const auto output = panelOutputOf(id);
        if (!output || !config || !config->isOnline(target)) throw MirrorError(MirrorError::Case::configuration);
        const auto now = panel->current(*output);
        const auto wanted = mirroredSetting(*panel, *output, config->bounds(target));
        if (!now || !wanted) throw MirrorError(MirrorError::Case::configuration);
        try {
            marker.recordBefore(*now);
        } catch (const MarkerFileError&) {
            throw MirrorError(MirrorError::Case::configuration);
        }
        if (!panel->apply(*wanted)) {
            tarnwick::putBackPanelSetting(*panel, marker, nullptr);
            throw MirrorError(MirrorError::Case::completion);
        }
    };
    d.unmirror = [panel, marker, underTest](uint32_t) {
        if (underTest || !panel) return;
        tarnwick::putBackPanelSetting(*panel, marker, nullptr);
    };
    d.setDisplayEnabled = [panel, marker, underTest](uint32_t id, bool on) {
        if (underTest) throw testReachedRealDisplay();
        auto output = panel ? panel->panelOutput() : std::nullopt;
        if (!output) throw IMacOnlyDisplayError(-1, "no built-in panel output");
        (void)id;
        if (on) {
            if (marker.read()) {
                if (!tarnwick::putBackPanelSetting(*panel, marker, nullptr))
                    throw IMacOnlyDisplayError(1000, "configure display configuration failed: 1000");
                return;
            }
            auto now = panel->current(*output);
            const auto modes = panel->modes(*output);
            if (now && now->enabled) return;
            if (!now || modes.empty()) throw IMacOnlyDisplayError(1001, "begin display configuration failed: 1001");
            PanelSetting wanted = *now;
            wanted.enabled = true;
            if (wanted.mode.width == 0) wanted.mode = modes.front();
            if (!panel->apply(wanted)) throw IMacOnlyDisplayError(1000, "complete display configuration failed: 1000");
            return;
        }
        const auto now = panel->current(*output);
        if (!now) throw IMacOnlyDisplayError(1001, "begin display configuration failed: 1001");
        try {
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
        if (!panel) return !marker.exists();
        return tarnwick::putBackPanelSetting(*panel, marker, line);
    };
    return d;
}

}  // namespace tarnwick
