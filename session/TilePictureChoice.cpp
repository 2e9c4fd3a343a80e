/*
 * Turns the receiver's profile, the environment switches, the knobs and the link into the values
 * one capture start uses. The resolve functions choose deep colour, scroll copy, the cursor's
 * handling and the bands, and keep no state between calls. makeStreamTileSettings takes deep
 * colour and scroll copy from the finished CapturePicture instead of resolving them again, so
 * those choices have to be made before it runs. It works out the bands and the bandwidth ceiling
 * itself.
 */
#include "session/TilePictureChoice.hpp"

#include <algorithm>
#include <cmath>

#include "links/TarnTransport.hpp"
#include "platform/Environment.hpp"
#include "protocol/EnvironmentReaders.hpp"
#include "session/CaptureDisplayChoice.hpp"
#include "tiles/TileBands.hpp"

namespace tarnwick {

namespace {

constexpr double superspeedCeiling = 3e9;

// An unknown word gives none, just like a missing text, so the caller moves on to its next source.
std::optional<DeepColour> deepColourWord(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string word = trimmedLowercase(*text);
    if (word == "off") return DeepColour::off;
    if (word == "sdr") return DeepColour::sdr;
    if (word == "hdr") return DeepColour::hdr;
    return std::nullopt;
}

}  // namespace

StreamSwitches StreamSwitches::fromProcess() {
    StreamSwitches switches;
    switches.deep = Environment::get("TK_DEEP");
    switches.scrollCopy = Environment::get("TK_SCROLL_COPY");
    switches.cursorOverlay = Environment::get("TK_CURSOR_OVERLAY");
    switches.cursorUDP = Environment::get("TK_CURSOR_UDP");
    switches.tileBands = tileBandsFromEnvironment();
    switches.sideways = Environment::get("TK_HSHIFT");
    return switches;
}

DeepColour resolveDeepColour(bool tiles, const MonitorDisplayProfile& profile, const StreamSwitches& switches,
                             const StreamKnobs& knobs) {
    // A profile without tileDeep counts as 0 and gets no deep colour, whatever the switch or knob
    // says.
    if (!tiles || profile.tileDeep.value_or(0) < 1) return DeepColour::off;
    DeepColour mode = DeepColour::sdr;
    // A switch text that is not one of the three words does not hide the knob: "TK_DEEP" of "yes"
    // with a knob of "off" gives off. The hdr rule applies after the choice, so a switch of "hdr"
    // gives off even when the knob says "sdr".
    if (auto fromSwitch = deepColourWord(switches.deep)) mode = *fromSwitch;
    else if (auto fromKnob = deepColourWord(knobs.deepColour)) mode = *fromKnob;
    // The X11 capture delivers no HDR picture.
    return mode == DeepColour::hdr ? DeepColour::off : mode;
}

uint8_t deepTileFormat(DeepColour deep) {
    switch (deep) {
        case DeepColour::off: return 0;
        case DeepColour::sdr: return 3;
        case DeepColour::hdr: return 4;
    }
    return 0;
}

std::string_view deepColourName(DeepColour deep) {
    switch (deep) {
        case DeepColour::off: return "off";
        case DeepColour::sdr: return "sdr";
        case DeepColour::hdr: return "hdr";
    }
    return "off";
}

ScrollCopyMode resolveScrollCopy(bool tiles, const MonitorDisplayProfile& profile, const StreamSwitches& switches,
                                 const StreamKnobs& knobs) {
    if (!tiles) return ScrollCopyMode::off;
    std::optional<int> offered;
    // The clamp comes before the narrowing to int, so a huge value cannot wrap into a valid mode:
    // 4294967297 becomes 3, not 1. A missing tileCopy stays none rather than turning into 0.
    if (profile.tileCopy) offered = static_cast<int>(std::clamp<int64_t>(*profile.tileCopy, -1, 3));
    return static_cast<ScrollCopyMode>(resolveScrollCopyMode(offered, switches.scrollCopy, knobs.scrollCopy));
}

std::string_view scrollCopyName(ScrollCopyMode mode) {
    switch (mode) {
        case ScrollCopyMode::off: return "off";
        case ScrollCopyMode::on: return "on";
        case ScrollCopyMode::verify: return "verify";
    }
    return "off";
}

bool resolveCursorOverlay(bool tiles, const MonitorDisplayProfile& profile, const StreamSwitches& switches) {
    // Only the exact text "0" switches the overlay off; an unset switch leaves it on. A profile
    // that does not mention cursorImage counts as unable.
    return tiles && profile.cursorImage.value_or(false) && switches.cursorOverlay != "0";
}

bool resolveCursorLaneUDP(const MonitorDisplayProfile& profile, const StreamSwitches& switches,
                          const StreamKnobs& knobs) {
    if (profile.cursorUDP.value_or(0) < 1) return false;
    return switches.cursorUDP != "0" && knobs.cursorLane != "TCP";
}

StreamTileBands resolveTileBands(const MonitorDisplayProfile& profile, const StreamSwitches& switches,
                                 const StreamKnobs& knobs, const std::filesystem::path& home) {
    StreamTileBands bands;
    // A missing tileProtocol counts as 0, so bands need a receiver that states at least 2.
    bands.supported = profile.tileProtocol.value_or(0) >= 2;
    bands.noteText = switches.tileBands;
    if (knobs.tileBands) bands.configuredCount = tileBandCount(*knobs.tileBands);
    bands.noteFile = TileBands::fileURL(home);
    return bands;
}

// With a speed of 480 Mbit/s the cable gives 4.8e8; 5000 would be 5e9, which is not below the
// SuperSpeed figure, so 3e9 stays. Zero, negative and non-finite speeds also leave 3e9.
double streamBandwidthCeiling(TransportKind kind, const StreamLinkSpeed& speed) {
    const double own = TarnTransport::BandwidthEstimator::defaultCeiling(kind, speed.usbSpeedClass);
    double cable = 0;
    if (kind == TransportKind::usbCable) {
        cable = superspeedCeiling;
        if (speed.negotiatedMbps) {
            const double bits = *speed.negotiatedMbps * 1e6;
            if (std::isfinite(bits) && bits > 0 && bits < superspeedCeiling) cable = bits;
        }
    }
    // Zero means no ceiling, so the minimum is taken only when both are positive; min(0, 3e9)
    // would lose the cable's limit.
    if (own > 0 && cable > 0) return std::min(own, cable);
    return own > 0 ? own : cable;
}

StreamTileSettings makeStreamTileSettings(const CapturePicture& picture, const MonitorDisplayProfile& profile,
                                          const StreamKnobs& knobs, const StreamSwitches& switches,
                                          TransportKind kind, const std::filesystem::path& home,
                                          const StreamLinkSpeed& speed) {
    StreamTileSettings settings;
    settings.deepTileFormat = picture.tiles ? deepTileFormat(picture.deep) : 0;
    settings.scrollCopyMode = static_cast<int>(picture.scrollCopy);
    settings.bands = resolveTileBands(profile, switches, knobs, home);
    // Both capabilities are held to 0 through 65536 before they are narrowed to int; a missing one
    // becomes 0.
    settings.patchCapability = static_cast<int>(std::clamp<int64_t>(profile.tilePatch.value_or(0), 0, 1 << 16));
    settings.residualCapability = static_cast<int>(std::clamp<int64_t>(profile.tileResidual.value_or(0), 0, 1 << 16));
    settings.exactMotionLink = kind == TransportKind::thunderboltBridge;
    settings.bandwidthCeilingBitsPerSecond = picture.tiles ? streamBandwidthCeiling(kind, speed) : 0;
    // The mere presence of the switch counts, whatever its text: the configuration's decision is
    // then left out, so it cannot compete with the person's own switch.
    if (!switches.sideways) settings.sidewaysCopiesDecided = knobs.sidewaysCopiesDecided;
    return settings;
}

}  // namespace tarnwick
