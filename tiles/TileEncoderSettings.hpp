#pragma once
// Cached readers of the tunables the encoder and the pipeline read every frame,
// and the text parsers behind them. Reading the settings store, the environment
// or marker files that often would be too slow, so each reader keeps its last
// answer and reads again only after an interval of system uptime.

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tiles/TileSwitches.hpp"

namespace tarnwick {

// The lock-guarded cache of one setting. A read happens when the stamp is below 0,
// when `interval` seconds passed since it, or, with followsClockBack, when the
// clock is earlier than the stamp. Check, read and store run under one lock.
template <class T>
class SettingCache {
public:
    SettingCache(double interval, bool followsClockBack, T unread, double stamp = -1)
        : interval_(interval), followsClockBack_(followsClockBack), unread_(unread), held_(std::move(unread)),
          stamp_(stamp) {}

    template <class Read>
    T value(double now, Read&& read) {
        std::lock_guard guard(lock_);
        if (stamp_ < 0 || now - stamp_ >= interval_ || (followsClockBack_ && now < stamp_)) {
            held_ = std::forward<Read>(read)();
            stamp_ = now;
        }
        return held_;
    }
    T held() const {
        std::lock_guard guard(lock_);
        return held_;
    }
    double stamp() const {
        std::lock_guard guard(lock_);
        return stamp_;
    }
    // Back to the state of creation (tests).
    void reset(double stamp = -1) {
        std::lock_guard guard(lock_);
        held_ = unread_;
        stamp_ = stamp;
    }
    double interval() const { return interval_; }
    bool followsClockBack() const { return followsClockBack_; }

private:
    mutable std::mutex lock_;
    const double interval_;
    const bool followsClockBack_;
    const T unread_;
    T held_;
    double stamp_;
};

// What the encoder needs of the automatic configuration (a later area fills it
// in at start-up; until then every answer is absent).
struct TileAutoConfig {
    // The settings key of a knob that the sender owns ("captureMaxFPS", ...).
    std::function<std::optional<std::string>(std::string_view knobId)> senderDefaultsKey;
    // The registry's default value of a knob ("tileBands").
    std::function<std::optional<double>(std::string_view knobId)> knobDefaultValue;
    // The knob's effective text when the configuration decided it (the user has
    // not set the knob's key); yes/no decisions read "on"/"off".
    std::function<std::optional<std::string>(std::string_view knobId)> decidedString;
};
void setTileAutoConfig(TileAutoConfig config);
TileAutoConfig tileAutoConfig();

// Seconds of system uptime, the "now" of every cached reader.
double systemUptime();

// The text trimmed of white space and line ends, lower-cased.
std::string trimmedLowercase(std::string_view text);
// A whole file as UTF-8 text; nothing when it is missing, unreadable or not UTF-8.
std::optional<std::string> readUTF8File(const std::filesystem::path& file);

// Whether the band-pipeline marker file "Library/Application Support/Tarnwick/band-pipeline"
// exists: read now, or cached for 1 s (re-read at once when the clock went back).
bool bandPipelineMarkerExists();
bool bandPipelineEnabled(double now);
// A replacement location for the marker (tests); nullopt restores the home path.
void setBandPipelineMarkerOverride(std::optional<std::filesystem::path> location);
inline bool bandPipelineSwitch(double now) { return bandPipelineEnabled(now); }

// The registry's default of the knob "tileBands" clamped to 1...16 and truncated; 4
// when it has no finite number.
int tileBandsKnob();
// Trimmed whole decimal with an optional sign, clamped to 1...16; the fallback
// when missing, empty or unreadable.
int parseTileBandCount(std::optional<std::string_view> text, int fallback);

// First text when present, else the second; neither gives auto; "off", "shadow",
// "on", "auto" after trimming and lower-casing; any other word gives off.
HorizontalShift::Mode parseHorizontalShiftMode(std::optional<std::string_view> first,
                                               std::optional<std::string_view> second);

namespace HorizontalShift {
// The sideways-shift mode that the automatic configuration decided (when it did and
// "TK_HSHIFT" is not set), else `cached()`: the cached mode of the caller.
Mode effectiveMode(const std::function<Mode()>& cached);
}  // namespace HorizontalShift

// "off" / "shadow [k=.. m=..]" / "on [k=.. m=..]" (see the residual switch).
TileResidual::Configuration parseTileResidualConfiguration(std::optional<std::string_view> first, int capability,
                                                           std::optional<std::string_view> second);

}  // namespace tarnwick
