/*
 * Turns settings text into the modes of three tile techniques and sums up what the encoder
 * measured for two of them. The text comes from a file, an environment variable or the defaults
 * store; the residual and patch readers then keep the parsed answer for a second. Beside this, the
 * two windows take each frame's statistics with the current time and answer a log line when a
 * window with something to report closes. Ages are plain differences, so the times given to one
 * object must come from one clock.
 */
#include "tiles/TileSwitches.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/Environment.hpp"
#include "platform/HomePaths.hpp"
#include "platform/UserDefaults.hpp"
#include "tiles/TileEncoderSettings.hpp"
#include "tiles/TileTunables.hpp"

namespace tarnwick {

std::string_view TileResidual::toString(Mode mode) {
    switch (mode) {
        case Mode::off: return "off";
        case Mode::shadow: return "shadow";
        case Mode::on: return "on";
    }
    return "off";
}

// Matches whole words in lower case only. An unknown word gives nullopt, which a caller can tell
// apart from an explicit "off".
std::optional<TileResidual::Mode> TileResidual::modeFromString(std::string_view word) {
    if (word == "off") return Mode::off;
    if (word == "shadow") return Mode::shadow;
    if (word == "on") return Mode::on;
    return std::nullopt;
}

TileResidual TileResidual::make(int capability) {
    TileResidual residual;
    residual.capability = capability;
    residual.url = HomePaths::applicationSupport() / "tile-residual";
    return residual;
}

TileResidual::Configuration TileResidual::reload(const UserDefaults& defaults, double now) {
    if (capability < 1) return Configuration{};
    // The initial -1 forces the first read, and a time before the last read counts as expired, so
    // a clock that starts again lower cannot hold an old value. After a read at 10.0, a call at
    // 10.9 reuses it and one at 11.0 reads again.
    if (readAt < 0 || now < readAt || now - readAt >= 1.0) {
        readAt = now;
        auto fileText = readUTF8File(url);
        auto defaultsText = defaults.stringForKey(TunableKeys::tileResidual);
        // The views point into fileText and defaultsText, so both strings must stay alive until
        // the parse returns.
        currentConfiguration = parseTileResidualConfiguration(
            fileText ? std::optional<std::string_view>(*fileText) : std::nullopt, capability,
            defaultsText ? std::optional<std::string_view>(*defaultsText) : std::nullopt);
    }
    return currentConfiguration;
}

std::optional<std::string> TileResidual::Window::summary(const TileEncoderStats& stats, double now) {
    if (stats.residualActive) {
        frames += 1;
        tiles += stats.residualTiles;
        today += stats.residualTodayBytes;
        residual += stats.residualBytes;
        // Sticky within the window: one frame with a bounded count makes the whole sum a lower
        // bound, printed with ">=".
        bounded = bounded || stats.residualTodayBytesBounded;
        ms += stats.residualMs;
        exactTiles += stats.exactForChainTiles;
        exactBytes += stats.exactForChainBytes;
    }
    // The frame is added before this test, so the frame that closes a window still counts in it.
    if (now - start < 1.0) return std::nullopt;
    std::optional<std::string> line;
    if (frames >= 1) {
        line = fmt::format("[tile] residual: frames {}, tiles {}, bytes {}{}/{}, {:.3f} ms, exact-for-chain {} tiles/{} bytes",
                           frames, tiles, bounded ? ">=" : "", today, residual, ms / frames, exactTiles, exactBytes);
    }
    *this = Window{};
    // Must follow the reset, which puts start back to 0; a window left at 0 would close on each
    // later call.
    start = now;
    return line;
}

namespace HorizontalShift {

std::string_view toString(Mode mode) {
    switch (mode) {
        case Mode::off: return "off";
        case Mode::shadow: return "shadow";
        case Mode::on: return "on";
        case Mode::auto_: return "auto";
    }
    return "off";
}

std::optional<Mode> modeFromString(std::string_view word) {
    if (word == "off") return Mode::off;
    if (word == "shadow") return Mode::shadow;
    if (word == "on") return Mode::on;
    if (word == "auto") return Mode::auto_;
    return std::nullopt;
}

std::optional<std::string> Window::summary(const TileEncoderStats& stats, Mode mode, double now) {
    // Frames without an exact tile add nothing, so their candidates are absent from the logged
    // ratio too.
    if (mode == Mode::shadow && stats.hshiftExact > 0) {
        shifts.push_back(stats.hshiftDx);
        exact += stats.hshiftExact;
        candidates += stats.hshiftCandidates;
        savedBytes += stats.hshiftSavedBytes;
    }
    if (now - start < 1.0) return std::nullopt;
    std::optional<std::string> line;
    if (!shifts.empty()) {
        std::vector<int> sorted = shifts;
        std::sort(sorted.begin(), sorted.end());
        size_t n = sorted.size();
        // An even count averages the two middle shifts, and dividing by 2.0 keeps the half: 3, 4,
        // 9 gives 4, while 3, 4 gives 3.5.
        double median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
        line = fmt::format("[tile] hshift shadow: frames {}, dx median {:g}, exact {}/{} tiles, would save {:.3f} MB",
                           n, median, exact, candidates, static_cast<double>(savedBytes) / 1e6);
    }
    *this = Window{};
    start = now;
    return line;
}

Mode readMode(const UserDefaults& defaults) {
    auto environment = Environment::get("TK_HSHIFT");
    auto stored = defaults.stringForKey(TunableKeys::hshift);
    return parseHorizontalShiftMode(environment ? std::optional<std::string_view>(*environment) : std::nullopt,
                                    stored ? std::optional<std::string_view>(*stored) : std::nullopt);
}

Mode readMode() { return readMode(*UserDefaults::standard()); }

}  // namespace HorizontalShift

bool readTilePatchSetting(const UserDefaults& defaults) {
    std::optional<std::string> text = Environment::get("TK_TILE_PATCH");
    // The store is asked only when the variable is unset. A variable holding "0" or an unknown
    // word therefore turns patches off even if the store says "on".
    if (!text) text = defaults.stringForKey(TunableKeys::tilePatch);
    if (!text) return false;
    std::string word = trimmedLowercase(*text);
    return word == "1" || word == "on" || word == "true" || word == "yes";
}

bool readTilePatchSetting() { return readTilePatchSetting(*UserDefaults::standard()); }

bool tilePatchCachedMode(double now) {
    // One cache serves both overloads, so a caller passing its own time must use the systemUptime
    // scale.
    static SettingCache<bool> cache(1.0, true, false);
    return cache.value(now, [] { return readTilePatchSetting(); });
}

bool tilePatchCachedMode() { return tilePatchCachedMode(systemUptime()); }

}  // namespace tarnwick
