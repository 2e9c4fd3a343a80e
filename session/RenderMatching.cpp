/*
 * Derives the virtual display's sizes from a preset's stream size and words them for the log.
 */
#include "session/RenderMatching.hpp"

#include <fmt/format.h>

namespace tarnwick {

RenderMatching renderMatchingFor(DisplayCapturePreset preset) {
    const auto stream = parameters(preset);
    RenderMatching m;
    m.streamWidth = static_cast<uint32_t>(stream.width);
    m.streamHeight = static_cast<uint32_t>(stream.height);
    // Integer halving drops an odd pixel: a stream 2561 wide would give mode 1280 and backing
    // 2560, so both dimensions must be even.
    m.modeWidth = m.streamWidth / 2;
    m.modeHeight = m.streamHeight / 2;
    m.backingWidth = 2 * m.modeWidth;
    m.backingHeight = 2 * m.modeHeight;
    return m;
}

std::string renderMatchingLine(const RenderMatching& m) {
    return fmt::format("Tarnwick: render matching on, virtual display mode {}x{} (backing {}x{}) for {}x{} stream",
                       m.modeWidth, m.modeHeight, m.backingWidth, m.backingHeight, m.streamWidth, m.streamHeight);
}

}  // namespace tarnwick
