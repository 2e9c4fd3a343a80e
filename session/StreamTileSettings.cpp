#include "session/StreamTileSettings.hpp"

#include <memory>

#include "pipeline/VideoPipeline.hpp"
#include "tiles/TileBands.hpp"

namespace tarnwick {

void applyStreamTileSettings(const StreamTileSettings& settings, VideoPipelineConfig& config) {
    config.deepTileFormat = settings.deepTileFormat;
    config.scrollCopyMode = settings.scrollCopyMode;
    config.patchCapability = settings.patchCapability;
    config.residualCapability = settings.residualCapability;
    config.exactMotionLink = settings.exactMotionLink;
    config.bandwidthCeilingBitsPerSecond = settings.bandwidthCeilingBitsPerSecond;
    const auto& b = settings.bands;
    auto bands = std::make_shared<TileBands>(b.supported, b.noteText, b.configuredCount, b.noteFile);
    config.tileBands = bands->count;
    config.reloadTileBands = [bands](double uptime) { return bands->reload(uptime); };
    std::optional<HorizontalShift::Mode> decided;
    if (settings.sidewaysCopiesDecided)
        decided = parseHorizontalShiftMode(*settings.sidewaysCopiesDecided, std::nullopt);
    config.horizontalShiftMode = [decided] { return decided ? *decided : HorizontalShift::cachedMode(); };
}

std::map<std::string, std::string> appliedKnobValues(const StreamTileSettings& settings) {
    VideoPipelineConfig config;
    applyStreamTileSettings(settings, config);
    const bool sideways = config.horizontalShiftMode() == HorizontalShift::Mode::on;
    const uint8_t deep = settings.deepTileFormat;
    const char* deepText = deep == 3 ? "\"sdr\"" : deep == 4 ? "\"hdr\"" : "\"off\"";
    return {{"transport", "\"tiles\""},
            {"deepColour", deepText},
            {"tileBands", std::to_string(config.tileBands)},
            {"scrollCopy", settings.scrollCopyMode > 0 ? "true" : "false"},
            {"sidewaysCopies", sideways ? "true" : "false"}};
}

}  // namespace tarnwick
