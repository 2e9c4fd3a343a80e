/*
 * Decides into how many bands a frame is split and answers the on/off questions that steer the
 * encoder, from files, options and environment variables. TileBands settles a starting count when
 * built, and reload later follows the note file. The switch functions go through a SettingCache
 * for files, while FrameSwitchReader gathers one frame's switches in a single call.
 */
#include "tiles/TileBands.hpp"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/Environment.hpp"
#include "platform/HomePaths.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/MotionSwitchFile.hpp"
#include "tiles/TileEncoder.hpp"
#include "tiles/TileEncoderSettings.hpp"

namespace tarnwick {

namespace {

// A file that cannot be opened gives nullopt, an empty one gives an empty string, so callers that
// test only for presence accept an empty marker file.
std::optional<std::string> readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TileBands::TileBands(bool supports, std::optional<std::string> noteText, std::optional<int> configuredCount,
                     std::filesystem::path location)
    : supportsBands(supports), url(std::move(location)) {
    int value = 1;
    if (supports) {
        std::optional<int> fromNote;
        if (noteText && !noteText->empty()) {
            // Parsed twice with different fallbacks to learn whether the text held a count: a
            // number taken from the text comes out the same both times, while a result that
            // depends on the fallback does not.
            const int parsed = parseTileBandCount(*noteText, -1000);
            if (parsed != -1000 && parseTileBandCount(*noteText, 1000) == parsed) fromNote = parsed;
        }
        if (fromNote) value = *fromNote;
        else value = std::clamp(configuredCount ? *configuredCount : autoConfigCount(), 1, 16);
    }
    // Kept apart from count, which reload overwrites, so later parses still fall back to the
    // starting value.
    fallback = value;
    count = value;
}

std::filesystem::path TileBands::fileURL(const std::filesystem::path& home) {
    return HomePaths::inHome(home, "Library/Application Support/Tarnwick/tile-bands");
}

int TileBands::autoConfigCount() { return tileBandsKnob(); }

int TileBands::parseCount(std::optional<std::string> text, int fallback) {
    // Absent text reaches the parser as nullopt, not as an empty string.
    if (!text) return parseTileBandCount(std::nullopt, fallback);
    return parseTileBandCount(std::string_view(*text), fallback);
}

std::optional<int> TileBands::reload(double now) {
    if (!supportsBands) return std::nullopt;
    // Reads on the first call, after a full unit of time, or when the clock has gone backwards:
    // after a read at 10.0, 10.5 is skipped and 11.0 reads again.
    if (!(readAt < 0 || now < readAt || now - readAt >= 1)) return std::nullopt;
    readAt = now;
    const auto text = readText(url);
    if (auto line = note.logLine(text.has_value(), url.string())) Log("tiles").info("{}", *line);
    const int next = parseCount(text, fallback);
    // nullopt means no new count, whether the file was skipped or read, so a caller acts only on a
    // value.
    if (next == count) return std::nullopt;
    count = next;
    return count;
}

// An override wins over the marker, and an encoder that does not follow the flag gets false
// without a lookup.
bool bandPipelineEnabled(const TileEncoder& encoder) {
    if (encoder.options.bandPipelineOverride) return *encoder.options.bandPipelineOverride;
    if (!encoder.options.followsBandPipelineFlag) return false;
    return bandPipelineEnabled(systemUptime());
}

bool assembleFreshEnabled(double now) {
    // Function-local statics make one cache serve all callers in the process.
    static SettingCache<bool> cache(1.0, true, false);
    static const std::filesystem::path file = HomePaths::logs() / "Tarnwick.assemble-fresh";
    return cache.value(now, [] { return readText(file).has_value(); });
}

namespace HorizontalShift {

Mode cachedMode() {
    static SettingCache<Mode> cache(1.0, true, Mode::auto_);
    return cache.value(systemUptime(), [] { return readMode(); });
}

}  // namespace HorizontalShift

// The environment is read once here, so a later change does not reach this reader.
FrameSwitchReader::FrameSwitchReader() : deep420_(Environment::isOnUnlessZero("TK_DEEP420")) {}

// A switch whose option is off keeps its default from TileFrameSwitches. With an override set, the
// marker is not consulted.
TileFrameSwitches FrameSwitchReader::read(const TileEncoderOptions& options, double now) {
    TileFrameSwitches switches;
    if (options.followsMotionFlag)
        switches.exactMotion = motionFlagFileHas("exactmotion", now);
    if (options.followsAssemblyFlag)
        switches.assembleFresh = assembleFresh_.value(
            now, [] { return readText(HomePaths::logs() / "Tarnwick.assemble-fresh").has_value(); });
    if (!options.bandPipelineOverride && options.followsBandPipelineFlag)
        switches.bandPipeline = bandPipeline_.value(now, [] { return bandPipelineMarkerExists(); });
    switches.deep420 = deep420_;
    return switches;
}

bool usbFormatScalingEnabled() { return Environment::isOne("TK_USB_FORMAT_SCALING"); }

bool deep420Enabled() {
    // Keeps the first answer for the life of the process, whereas usbFormatScalingEnabled asks
    // Environment on every call.
    static const bool enabled = Environment::isOnUnlessZero("TK_DEEP420");
    return enabled;
}

}  // namespace tarnwick
