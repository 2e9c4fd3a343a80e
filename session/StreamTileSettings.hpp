#pragma once
// What the pipeline of one tile picture starts with, as its capture start
// decided it (see TilePictureChoice): the tile pixel format, the scroll-copy
// mode, the band set-up, the receiver's capabilities, the link's ceiling and
// the sideways-copy decision. Kept apart from the choice so that the
// pipeline's set-up reads it without the session's picture types.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tarnwick {

struct VideoPipelineConfig;

// The band set-up for the receiver: bands need `tileProtocol` 2; the count is
// the knob's number (1 to 16), else the registry's default; the note text
// ("TK_TILE_BANDS") wins over both.
struct StreamTileBands {
    bool supported = false;
    std::optional<std::string> noteText;
    std::optional<int> configuredCount;
    std::filesystem::path noteFile;  // re-read while the stream runs
    bool operator==(const StreamTileBands&) const = default;
};

// Everything the pipeline of one tile picture starts with.
struct StreamTileSettings {
    uint8_t deepTileFormat = 0;
    int scrollCopyMode = 0;
    StreamTileBands bands;
    int patchCapability = 0;
    int residualCapability = 0;
    bool exactMotionLink = false;
    double bandwidthCeilingBitsPerSecond = 0;
    std::optional<std::string> sidewaysCopiesDecided;
    bool operator==(const StreamTileSettings&) const = default;
};
// Hands the settings to the pipeline's configuration: the band count with
// its note re-read while the stream runs, and the sideways-copy mode the
// configuration decided (else the encoder's own switch).
void applyStreamTileSettings(const StreamTileSettings& settings, VideoPipelineConfig& config);

// The values a pipeline started with these settings applies, as the
// configuration names its knobs (JSON scalars: "\"tiles\"", "2", "true"),
// for the configuration's review: the band count as the set-up gives it and
// the sideways-copy mode as the pipeline resolves it now.
std::map<std::string, std::string> appliedKnobValues(const StreamTileSettings& settings);

}  // namespace tarnwick
