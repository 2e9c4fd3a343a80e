#pragma once
// What one capture start decides about the tile picture and hands to the
// pipeline: deep colour, scroll copy, the cursor overlay and its lane, the
// band count, the receiver's tile capabilities and the link's bandwidth
// ceiling. Pure functions of the receiver's profile, the knobs the automatic
// configuration answers, the environment switches and the link, so every
// choice is checked without a display.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "links/TransportKind.hpp"
#include "protocol/SessionMessages.hpp"
#include "session/CapturePicture.hpp"
#include "session/StreamTileSettings.hpp"

namespace tarnwick {

// The knobs' effective values as the automatic configuration answers them:
// the person's own setting, else the applied decision; none when neither says.
struct StreamKnobs {
    std::optional<std::string> deepColour;
    std::optional<bool> scrollCopy;
    std::optional<double> tileBands;
    std::optional<std::string> cursorLane;
    // The sideways-copy knob's text ("on"/"off") only while the configuration
    // decides it; the person's own switch is the encoder's to read.
    std::optional<std::string> sidewaysCopiesDecided;
};

// The environment switches a capture start honours, read once per start.
struct StreamSwitches {
    std::optional<std::string> deep;           // "TK_DEEP"
    std::optional<std::string> scrollCopy;     // "TK_SCROLL_COPY"
    std::optional<std::string> cursorOverlay;  // "TK_CURSOR_OVERLAY"
    std::optional<std::string> cursorUDP;      // "TK_CURSOR_UDP"
    std::optional<std::string> tileBands;      // "TK_TILE_BANDS"
    std::optional<std::string> sideways;       // "TK_HSHIFT"
    static StreamSwitches fromProcess();
};

// Deep colour of a tile picture: off without the receiver's deep tiles, else
// "TK_DEEP", else the knob's text (off, sdr or hdr in any case; anything else
// is sdr). The X11 capture has no HDR formats: hdr falls to off there, and
// sdr pictures are captured as 10-bit words widened from the 8-bit desktop.
DeepColour resolveDeepColour(bool tiles, const MonitorDisplayProfile& profile, const StreamSwitches& switches,
                             const StreamKnobs& knobs);
// 0 off, 3 sdr, 4 hdr: the tile pixel format of the pipeline.
uint8_t deepTileFormat(DeepColour deep);
std::string_view deepColourName(DeepColour deep);

// The receiver's `tileCopy` (1 or 2) unless "TK_SCROLL_COPY" is "0" or the
// knob says no; 0 without tiles.
ScrollCopyMode resolveScrollCopy(bool tiles, const MonitorDisplayProfile& profile, const StreamSwitches& switches,
                                 const StreamKnobs& knobs);
std::string_view scrollCopyName(ScrollCopyMode mode);

// The receiver draws the pointer itself: tiles, its `cursorImage`, and
// "TK_CURSOR_OVERLAY" not "0".
bool resolveCursorOverlay(bool tiles, const MonitorDisplayProfile& profile, const StreamSwitches& switches);
// The cursor goes over the UDP lane: the receiver's `cursorUDP` of at least 1,
// unless "TK_CURSOR_UDP" is "0" or the knob says "TCP".
bool resolveCursorLaneUDP(const MonitorDisplayProfile& profile, const StreamSwitches& switches,
                          const StreamKnobs& knobs);

// The band set-up for the receiver (StreamTileBands).
StreamTileBands resolveTileBands(const MonitorDisplayProfile& profile, const StreamSwitches& switches,
                                 const StreamKnobs& knobs, const std::filesystem::path& home);

// What the link says of its speed when the pipeline starts: a USB cable's
// negotiated speed in Mbit/s (none when unknown) and its device speed class.
struct StreamLinkSpeed {
    std::optional<double> negotiatedMbps;
    int usbSpeedClass = 0;
    bool operator==(const StreamLinkSpeed&) const = default;
};

// The link's hard ceiling in bits per second, 0 when none: the smaller of the
// transport's own default and, on a USB cable, its negotiated speed (at most
// SuperSpeed, 3e9, which also marks it; 3e9 when the speed is unknown).
double streamBandwidthCeiling(TransportKind kind, const StreamLinkSpeed& speed = {});

// The pipeline's settings for the picture, the receiver and the link.
StreamTileSettings makeStreamTileSettings(const CapturePicture& picture, const MonitorDisplayProfile& profile,
                                          const StreamKnobs& knobs, const StreamSwitches& switches,
                                          TransportKind kind, const std::filesystem::path& home,
                                          const StreamLinkSpeed& speed = {});

}  // namespace tarnwick
