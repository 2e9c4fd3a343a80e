#pragma once
// The per-Mac switches of three tile techniques: residual coding (TileResidual),
// near-copy patches and sideways-shift copies (HorizontalShift). Residuals and
// sideways shifts also have a shadow mode that only measures what they would have
// saved; the pipeline sums those measurements in one-second windows.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tiles/TileEncoderStatistics.hpp"

namespace tarnwick {

// The developer switches one frame encode follows, read once per frame by the
// caller (FrameSwitchReader) and handed in with the frame.
struct TileFrameSwitches {
    bool exactMotion = false;    // the motion flag file holds "exactmotion"
    bool assembleFresh = false;  // fresh buffers instead of pooled ones
    bool bandPipeline = false;   // the band-pipeline marker file exists
    bool deep420 = true;         // deep-colour tiles may go 4:2:0
    bool operator==(const TileFrameSwitches&) const = default;
};

class UserDefaults;

struct TileResidual {
    enum class Mode { off, shadow, on };

    struct Configuration {
        Mode mode = Mode::off;
        double residualOverNV12Factor = 0;
        double exactOverNV12Factor = 0;
        bool operator==(const Configuration&) const = default;
    };

    // The residual shadow window: sums over about one second of frames.
    struct Window {
        double start = 0;
        int frames = 0;
        int tiles = 0;
        int64_t today = 0;
        int64_t residual = 0;
        int exactTiles = 0;
        int64_t exactBytes = 0;
        bool bounded = false;
        double ms = 0;

        // Adds the frame; once a second has passed, answers the line to log (when
        // any frame had residuals) and starts a new window.
        std::optional<std::string> summary(const TileEncoderStats& stats, double now);
        bool operator==(const Window&) const = default;
    };

    static std::string_view toString(Mode mode);
    static std::optional<Mode> modeFromString(std::string_view word);

    int capability = 0;
    std::filesystem::path url;  // "Library/Application Support/Tarnwick/tile-residual"
    double readAt = -1;
    Configuration currentConfiguration;

    // A residual switch for a receiver of `capability`, with the home folder's file.
    static TileResidual make(int capability);

    // The configuration in force, re-read from the file (first) and the defaults
    // text at most once a second; {off, 0, 0} without residual capability.
    Configuration reload(const UserDefaults& defaults, double now);
};

namespace HorizontalShift {

enum class Mode { off, shadow, on, auto_ };

std::string_view toString(Mode mode);
std::optional<Mode> modeFromString(std::string_view word);

// The sideways-shift shadow window.
struct Window {
    double start = 0;
    std::vector<int> shifts;
    int exact = 0;
    int candidates = 0;
    int64_t savedBytes = 0;

    std::optional<std::string> summary(const TileEncoderStats& stats, Mode mode, double now);
    bool operator==(const Window&) const = default;
};

// The mode from "TK_HSHIFT" (when set), else "app.tarnwick.preferences.hshift".
Mode readMode(const UserDefaults& defaults);
Mode readMode();

}  // namespace HorizontalShift

// Near-copy patches: "TK_TILE_PATCH" when set, else "app.tarnwick.preferences.tilePatch";
// on exactly for "1", "on", "true" or "yes" (trimmed, any case).
bool readTilePatchSetting(const UserDefaults& defaults);
bool readTilePatchSetting();
// The same, re-read at most once a second of uptime.
bool tilePatchCachedMode();
bool tilePatchCachedMode(double now);

}  // namespace tarnwick
