#pragma once
// The capture and encoder tunables that developers and the automatic
// configuration can change while a session streams, read from the settings
// store, and their cached readers (capture every 0.5 s, encoder every 1 s).

#include <string>

namespace tarnwick {

class UserDefaults;

namespace CaptureTuning {

struct Values {
    int maxFPS = 0;
    int queueDepth = 0;
    int framePhase = -1;
    bool deadlinePicker = false;
    bool deadlinePickerByArrival = false;
    bool secondPass = false;
    int secondPassGate = 0;
    int secondPassRowStep = 1;
    int secondPassScrollMs = 0;
    bool stagingPath = true;

    static Values load(const UserDefaults& defaults);
    bool operator==(const Values&) const = default;
};

// The keys of the capture rate and queue depth: the automatic configuration's
// sender key of the knob when it has one, else the plain preference key.
std::string maxFPSKey();
std::string queueDepthKey();

// Cached for 0.5 s of uptime, from the standard settings.
Values current();

}  // namespace CaptureTuning

namespace EncoderTuning {

struct Values {
    int workers = 0;
    bool background = false;
    bool pool = true;
    double poolDeadlineMs = 2.0;
    bool bigChangeMotion = true;
    int refineBudget = 600;
    bool exactMotion = true;
    bool refineOnStill = true;
    double frameBudgetMs = 12.0;

    // Reads every field; logs the change line when they differ from `previous`.
    static Values load(const UserDefaults& defaults, const Values& previous);
    bool operator==(const Values&) const = default;
};

double readFrameBudgetMs(const UserDefaults& defaults);
// "Tarnwick: tile encoder on all cores, interactive priority, ..." for `values`.
std::string changeLine(const Values& values);

// Cached for 1 s of uptime, from the standard settings.
Values current();

}  // namespace EncoderTuning

// The settings keys.
namespace TunableKeys {
inline constexpr const char* framePhase = "app.tarnwick.preferences.framePhase";
inline constexpr const char* deadlinePicker = "app.tarnwick.preferences.deadlinePicker";
inline constexpr const char* deadlinePickerByArrival = "app.tarnwick.preferences.deadlinePickerByArrival";
inline constexpr const char* secondPass = "app.tarnwick.preferences.secondPass";
inline constexpr const char* secondPassGate = "app.tarnwick.preferences.secondPassGate";
inline constexpr const char* secondPassRowStep = "app.tarnwick.preferences.secondPassRowStep";
inline constexpr const char* secondPassScrollMs = "app.tarnwick.preferences.secondPassScrollMs";
inline constexpr const char* gpuStagingPath = "app.tarnwick.preferences.gpuStagingPath";
inline constexpr const char* captureMaxFPS = "app.tarnwick.preferences.captureMaxFPS";
inline constexpr const char* captureQueueDepth = "app.tarnwick.preferences.captureQueueDepth";
inline constexpr const char* encoderWorkers = "app.tarnwick.preferences.encoderWorkers";
inline constexpr const char* encoderBackground = "app.tarnwick.preferences.encoderBackground";
inline constexpr const char* encoderPool = "app.tarnwick.preferences.encoderPool";
inline constexpr const char* encoderPoolDeadlineMs = "app.tarnwick.preferences.encoderPoolDeadlineMs";
inline constexpr const char* bigChangeMotion = "app.tarnwick.preferences.bigChangeMotion";
inline constexpr const char* refineBudget = "app.tarnwick.preferences.refineBudget";
inline constexpr const char* refineOnStill = "app.tarnwick.preferences.refineOnStill";
inline constexpr const char* frameBudgetMs = "app.tarnwick.preferences.frameBudgetMs";
inline constexpr const char* poolInlineTiles = "app.tarnwick.preferences.poolInlineTiles";
inline constexpr const char* tileResidual = "app.tarnwick.preferences.tileResidual";
inline constexpr const char* tilePatch = "app.tarnwick.preferences.tilePatch";
inline constexpr const char* hshift = "app.tarnwick.preferences.hshift";
}  // namespace TunableKeys

// The GPU staging setting: the stored flag, or on when nothing (or no flag) is stored.
bool gpuStagingPathEnabled(const UserDefaults& defaults);

}  // namespace tarnwick
