#pragma once
// Everything iMac-only mode and its watchdog do to the built-in panel: finding
// it, asking whether a display is active and awake, reading and setting its
// brightness, mirroring it onto the iMac's display and back, switching it off
// and on, and checking that a restore holds. A record of closures, so that the
// mode's logic runs against a stand-in; `onLinux` builds it from the desktop's
// display configuration, the panel's RandR output, the backlight folder and
// the session's brightness call.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "builtin/BuiltinRestore.hpp"

namespace tarnwick {

class BuiltinPanel;
class DisplayConfiguration;
class PanelSettingMarker;

// Failures of the display changes, with a code: -2 when a test reached the
// real display; a configuration step's refusal otherwise.
class IMacOnlyDisplayError : public std::runtime_error {
public:
    IMacOnlyDisplayError(int code, const std::string& description)
        : std::runtime_error(description), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

class MirrorError : public std::runtime_error {
public:
    enum class Case { configuration, completion };
    explicit MirrorError(Case c)
        : std::runtime_error(c == Case::configuration ? "display configuration refused" : "the mirror was refused"),
          case_(c) {}
    Case which() const { return case_; }

private:
    Case case_;
};

// A brightness change that did not take, and why.
struct BrightnessFailure {
    std::string reason;
    bool operator==(const BrightnessFailure&) const = default;
};
using BrightnessResult = std::optional<BrightnessFailure>;  // none: the change took

// What the desktop's session service said to a brightness change.
struct SessionBrightnessAnswer {
    enum class Kind {
        set,        // the brightness was changed
        refused,    // the service answered no (not the session's seat, not in the foreground, no such device…)
        noSession,  // nothing to ask: no system bus, no service or no session of this process
    };
    Kind kind = Kind::noSession;
    // The service's own words for a refusal, or why there was nothing to ask.
    std::string detail;
};

// Sets backlight `device` (its name in the backlight folder) to `value` in
// the device's own steps.
using SessionBrightness = std::function<SessionBrightnessAnswer(const std::string& device, uint32_t value)>;

struct IMacOnlySystemDisplay {
    std::function<std::optional<uint32_t>()> builtinID = [] { return std::optional<uint32_t>(); };
    std::function<std::optional<std::vector<uint32_t>>()> activeDisplays = [] {
        return std::optional<std::vector<uint32_t>>();
    };
    std::function<bool(uint32_t)> isDisplayActive = [](uint32_t) { return false; };
    std::function<bool(uint32_t)> isDisplayAsleep = [](uint32_t) { return false; };
    std::function<std::optional<double>(uint32_t)> brightnessProvider = [](uint32_t) {
        return std::optional<double>();
    };
    std::function<BrightnessResult(uint32_t, double)> setBrightnessAction = [](uint32_t, double) {
        return BrightnessResult(BrightnessFailure{"no backlight"});
    };
    std::function<bool(uint32_t)> isMirroredCheck = [](uint32_t) { return false; };
    std::function<BuiltinRestore::Assertion(uint32_t, std::optional<double>)> assertionProvider =
        [](uint32_t, std::optional<double>) { return BuiltinRestore::Assertion{}; };
    // Changes; each throws IMacOnlyDisplayError (or MirrorError).
    std::function<void(uint32_t panel, uint32_t target)> mirrorBuiltin = [](uint32_t, uint32_t) {
        throw IMacOnlyDisplayError(-1, "display changes unavailable");
    };
    std::function<void(uint32_t panel)> unmirror = [](uint32_t) {};
    std::function<void(uint32_t display, bool on)> setDisplayEnabled = [](uint32_t, bool) {
        throw IMacOnlyDisplayError(-1, "display changes unavailable");
    };
    // Puts back a panel setting an earlier change left behind (true: none owed
    // or put back); the line says what happened.
    std::function<bool(std::string* line)> putBackPanelSetting = [](std::string*) { return true; };
    // True for a record built from other closures (tests).
    bool isCustom = false;

    bool isActiveAndAwake(uint32_t display) const;
    void enableBuiltin(uint32_t display) const { setDisplayEnabled(display, true); }

    struct Sources {
        std::shared_ptr<DisplayConfiguration> configuration;
        std::shared_ptr<BuiltinPanel> panel;
        std::filesystem::path backlightRoot = "/sys/class/backlight";
        std::filesystem::path panelMarker;  // the second marker's file
        // False for a stand-in panel: a test may change it.
        bool realDisplay = true;
        // Asked first to set the brightness (logind); the backlight file is
        // written only when there is no session to ask and this user may.
        SessionBrightness sessionBrightness;
        // Hears "[imac-only] the panel's backlight is …" when the choice changes.
        std::function<void(const std::string&)> log;
    };
    // Under a test harness it never changes the real display: changes fail
    // with code -2, brightness settings do nothing and assertions are all false.
    static IMacOnlySystemDisplay onLinux(Sources sources);
};

// Sets the panel's brightness; a change that did not take is logged as
// "[imac-only] built-in %u brightness NOT set to %.2f: " + the reason.
BrightnessResult setPanelBrightness(const IMacOnlySystemDisplay& display, uint32_t panel, double level,
                                    const std::function<void(const std::string&)>& log);

// A brightness read back matches what a restore set (0.02 tolerance).
bool isLit(std::optional<double> reading, std::optional<double> expected);

// A plain sleep of the calling thread: how a restore waits for the panel to
// come back (iMac-only mode on the main queue, the watchdog on its thread).
void sleepMicroseconds(uint32_t microseconds);

// The display side of a restore of a switched-off panel.
BuiltinRestoreDisplay makeIMacOnlyOffDisplay(const IMacOnlySystemDisplay& display, uint32_t builtin,
                                             std::function<void(uint32_t microseconds)> wait);

// The level (0...1) of the backlight chooseBacklight picks under `root`.
std::optional<double> readBacklight(const std::filesystem::path& root);
// Sets that backlight to `level` (0...1): through the session when it answers,
// else by writing its file where this user may.
BrightnessResult writeBacklight(const std::filesystem::path& root, double level, const SessionBrightness& session);

}  // namespace tarnwick
