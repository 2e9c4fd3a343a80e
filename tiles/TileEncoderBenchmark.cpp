/*
 * Times a new encoder over synthetic frames and returns the mean milliseconds per frame. Each
 * frame is painted, encoded with no dirty information, so that every tile is a candidate, and its
 * entries are counted from the emitted bands and the returned packet. There is no result when the
 * deadline passes or when a frame's entries do not add up to one per tile.
 */
#include "tiles/TileEncoderBenchmark.hpp"

#include <vector>

#include "protocol/MonitorPacket.hpp"
#include "tiles/TileBands.hpp"
#include "tiles/TileEncoder.hpp"
#include "tiles/TileEncoderSettings.hpp"
#include "tiles/TilePacketFormat.hpp"
#include "tiles/TileTunables.hpp"

namespace tarnwick {

// Every channel of every pixel differs from the frame before, since the offsets move by 17, 29 and
// 43 modulo 256. Deep pixels put each 8-bit value in the upper bits of a 10-bit field, so 255
// becomes 1020. Rows are packed without padding.
void fillBenchmarkFrame(uint32_t* pixels, int width, int height, int index, bool deep) {
    const uint32_t phase = static_cast<uint32_t>(17 * index) % 256;
    for (int j = 0; j < width; ++j) {
        uint32_t l = static_cast<uint32_t>(29 * index + j / 4) % 256;
        uint32_t m = static_cast<uint32_t>(43 * index + j / 2) % 256;
        uint32_t o = (static_cast<uint32_t>(j) + phase) % 256;
        pixels[j] = deep ? (0xC0000000u | m << 22 | l << 12 | o << 2) : (0xFF000000u | m << 16 | l << 8 | o);
    }
    for (int y = 1; y < height; ++y) {
        std::copy(pixels, pixels + width, pixels + static_cast<size_t>(y) * static_cast<size_t>(width));
    }
}

std::optional<double> benchmarkTileEncoder(bool deep, int copyMode, int bandCount, double deadline,
                                           EncoderPool* pool) {
    if (systemUptime() > deadline) return std::nullopt;

    TileEncoder encoder(benchmarkWidth, benchmarkHeight, benchmarkTile);
    encoder.options.packetType = static_cast<uint8_t>(MonitorPacketType::tileFrame);
    encoder.options.deepFormat = deep ? 3 : 0;
    encoder.options.copyMode = copyMode;
    auto tuning = EncoderTuning::current();
    encoder.options.maxWorkers = tuning.workers;
    // A pool passed in is used even when the tuning has pools switched off.
    encoder.options.usePool = tuning.pool || pool != nullptr;
    encoder.options.pool = pool;
    encoder.options.poolDeadlineNs = static_cast<uint64_t>(tuning.poolDeadlineMs * 1'000'000.0);
    encoder.options.bigChangeMotion = tuning.bigChangeMotion;
    encoder.options.refineBudget = tuning.refineBudget;
    encoder.options.hshiftMode = HorizontalShift::cachedMode();

    const auto expectedTiles = static_cast<uint32_t>(encoder.cols * encoder.rows);
    std::vector<uint32_t> frame(static_cast<size_t>(benchmarkWidth) * benchmarkHeight);
    const size_t bytesPerRow = static_cast<size_t>(benchmarkWidth) * 4;
    double totalMs = 0;
    for (int i = 0; i < benchmarkFrames; ++i) {
        fillBenchmarkFrame(frame.data(), benchmarkWidth, benchmarkHeight, i, deep);
        if (systemUptime() > deadline) return std::nullopt;

        // Band packets are counted as they come; a frame sent whole is counted after.
        uint32_t entries = 0;
        auto countEntries = [&entries](const TileEncoder::Packet& packet) {
            auto view = packet.view();
            // An empty packet, as returned when the bands already went out, fails this test and
            // adds nothing, so no entry is counted twice.
            if (view.size() >= TilePacket::framingSize + TilePacket::headerSize) {
                entries += TilePacket::getU32(view.data() + TilePacket::framingSize + 24);
            }
        };
        TileEncoder::BandEmitter emit = [&](const TileEncoder::Packet& packet, bool, size_t) { countEntries(packet); };
        auto result = encoder.encodeFrame(reinterpret_cast<const uint8_t*>(frame.data()), bytesPerRow, nullptr,
                                          nullptr, 0, bandCount, std::nullopt, std::nullopt, std::nullopt,
                                          bandCount >= 2 ? emit : TileEncoder::BandEmitter());
        countEntries(result.packet);
        if (entries != expectedTiles) return std::nullopt;
        // The first frame is encoded and checked but not timed, hence the division by one frame
        // less below.
        if (i > 0) totalMs += result.stats.ms;
    }
    // Catches a last frame that overran the deadline while it was encoded.
    if (systemUptime() > deadline) return std::nullopt;
    return totalMs / (benchmarkFrames - 1);
}

}  // namespace tarnwick
