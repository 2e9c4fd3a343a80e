#pragma once
// How many bands a tile frame is cut into, read from a note file that may change
// while a stream runs, and the encoder's other switches that are not part of its
// creation: band pipelining, fresh packet assembly, the sideways-shift mode, USB
// format scaling and 4:2:0 for deep colour.

#include <filesystem>
#include <optional>
#include <string>

#include "protocol/EnvironmentReaders.hpp"  // SwitchFileNote
#include "tiles/TileEncoderSettings.hpp"
#include "tiles/TileSwitches.hpp"

namespace tarnwick {

class TileEncoder;
struct TileEncoderOptions;

struct TileBands {
    bool supportsBands = false;
    int fallback = 1;
    std::filesystem::path url;
    double readAt = -1;
    SwitchFileNote note{"tileBands", std::nullopt};
    int count = 1;

    TileBands(bool supportsBands, std::optional<std::string> noteText, std::optional<int> configuredCount,
              std::filesystem::path url);

    // The switch file of the knob, else "Library/Application Support/Tarnwick/tile-bands".
    static std::filesystem::path fileURL(const std::filesystem::path& home);
    static int autoConfigCount();
    static int parseCount(std::optional<std::string> text, int fallback);

    // At most once a second re-reads the note; the new count when it changed.
    std::optional<int> reload(double now);
};

// Reads the switches a frame encode follows, for the options that follow them:
// "exactmotion" in the motion flag file (its one cached reader, any case), the
// marker "Library/Logs/Tarnwick.assemble-fresh" and the band-pipeline marker,
// each read again at most once a second (at once when the clock went back), and
// "TK_DEEP420", read when the reader is made. The caller owns one and reads once
// per frame.
class FrameSwitchReader {
public:
    FrameSwitchReader();
    TileFrameSwitches read(const TileEncoderOptions& options, double now);

private:
    SettingCache<bool> assembleFresh_{1.0, true, false};
    SettingCache<bool> bandPipeline_{1.0, true, false};
    bool deep420_;
};

// Whether band packets are assembled while the frame is encoded.
bool bandPipelineEnabled(const TileEncoder& encoder);
// "Library/Logs/Tarnwick.assemble-fresh" exists (cached for a second).
bool assembleFreshEnabled(double now);

namespace HorizontalShift {
// "TK_HSHIFT", else "app.tarnwick.preferences.hshift", cached for a second.
Mode cachedMode();
}  // namespace HorizontalShift

// "TK_USB_FORMAT_SCALING" is exactly "1".
bool usbFormatScalingEnabled();
// Deep-colour tiles may go 4:2:0 unless "TK_DEEP420" is exactly "0"; read once.
bool deep420Enabled();

}  // namespace tarnwick
