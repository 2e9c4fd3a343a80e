#pragma once
// Which display mode a stream is in, as the receiver peer sees it: a window
// of one colour on this computer's screen shows in the peer's picture while
// the screen is mirrored (scaled whole into the stream at its own shape,
// between bars), and leaves it when the iMac's display extends the desktop.

#include <cstdint>
#include <optional>

#include "tests/app/SolidWindow.hpp"
#include "tests/peer/PeerPicture.hpp"

namespace tarnwick::testing {

inline constexpr int kMirrorStreamWidth = 2560, kMirrorStreamHeight = 1440;

// Where the screen lands in the stream (of the default preset's size unless
// told): whole, at its own shape, centred.
struct MirrorFit {
    int x = 0, y = 0, width = kMirrorStreamWidth, height = kMirrorStreamHeight;
};
inline MirrorFit mirrorFitOf(int screenWidth, int screenHeight, int streamWidth = kMirrorStreamWidth,
                             int streamHeight = kMirrorStreamHeight) {
    MirrorFit fit{0, 0, streamWidth, streamHeight};
    if (int64_t(screenWidth) * streamHeight > int64_t(screenHeight) * streamWidth)
        fit.height = int((int64_t(screenHeight) * streamWidth + screenWidth / 2) / screenWidth);
    else if (int64_t(screenWidth) * streamHeight < int64_t(screenHeight) * streamWidth)
        fit.width = int((int64_t(screenWidth) * streamHeight + screenHeight / 2) / screenHeight);
    fit.x = (streamWidth - fit.width) / 2;
    fit.y = (streamHeight - fit.height) / 2;
    return fit;
}

// The peer's pixel that shows the screen's pixel (x, y) in Mirror.
inline std::optional<uint32_t> mirroredAt(const peer::PeerPicture& picture, int screenWidth, int screenHeight, int x,
                                          int y, int streamWidth = kMirrorStreamWidth,
                                          int streamHeight = kMirrorStreamHeight) {
    const MirrorFit fit = mirrorFitOf(screenWidth, screenHeight, streamWidth, streamHeight);
    return picture.pixel(fit.x + int((x + 0.5) * fit.width / screenWidth),
                         fit.y + int((y + 0.5) * fit.height / screenHeight));
}

// Whether the peer's picture shows `window` (at x, y of a screen of that size) mirrored.
inline bool peerShowsMirrored(const peer::PeerPicture& picture, int screenWidth, int screenHeight,
                              const SolidWindow& window, int x, int y) {
    const auto pixel = mirroredAt(picture, screenWidth, screenHeight, x + window.width() / 2, y + window.height() / 2);
    return pixel && nearColour(*pixel, kSolidColour, 8);
}

}  // namespace tarnwick::testing
