// The second pass over the tiles a frame did not examine: samples every
// rowStep-th row of each, and sends the tiles found changed exact in a packet of
// their own.

#include <algorithm>
#include <chrono>
#include <cstring>

#include "tiles/TileEncoderSettings.hpp"
#include "tiles/TileFrameInputs.hpp"
#include "tiles/TilePayload.hpp"

namespace tarnwick {

std::optional<TileEncoder::Packet> TileEncoder::encodeExactTilesParallel(const uint8_t* pixels, size_t bytesPerRow,
                                                                         uint64_t stamp, int minReported, int rowStep,
                                                                         bool gate) {
    const auto serial = serialUse_.enter();
    const int N = cols * rows;
    if (first || int(examined.size()) != N) return std::nullopt;
    if (gate && int(reportedTiles.size()) < minReported) {
        secondStats.gated += 1;
        return std::nullopt;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto elapsedMs = [&] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    secondStats.runs += 1;
    std::vector<int> list;
    for (int j = 0; j < N; ++j)
        if (!examined[size_t(j)]) list.push_back(j);
    if (list.empty()) {
        secondStats.ms += elapsedMs();
        return std::nullopt;
    }
    secondStats.compared += int(list.size());
    const int step = std::max(rowStep, 1);
    const int phase = int(seq % uint32_t(step));
    const uint8_t kind = deepFormat != 0 ? deepFormat : TilePacket::kindExact;
    const size_t refBpr = size_t(width) * 4;

    const auto sweep = [&](int t) {
        const int idx = list[size_t(t)];
        const TileGeometry g = tileGeometry(idx, cols, tile, width, height);
        uint8_t* s = Internals::slot(*this, t);
        TileSlot::setLength(s, 0);
        const size_t rowBytes = size_t(g.tw) * 4;
        const uint8_t* cur = pixels + size_t(g.y0) * bytesPerRow + size_t(g.x0) * 4;
        uint8_t* ref = prev_.data() + size_t(g.y0) * refBpr + size_t(g.x0) * 4;
        bool differs = false;
        for (int r = phase >= g.th ? 0 : phase; r < g.th; r += step) {
            if (std::memcmp(cur + size_t(r) * bytesPerRow, ref + size_t(r) * refBpr, rowBytes) != 0) {
                differs = true;
                break;
            }
        }
        if (!differs) return;
        for (int r = 0; r < g.th; ++r) std::memcpy(ref + size_t(r) * refBpr, cur + size_t(r) * bytesPerRow, rowBytes);
        uint8_t* payload = s + TileSlot::payloadOffset;
        uint8_t* staging = payload + rawOffset_;
        const size_t raw = rowBytes * size_t(g.th);
        packRows(ref, refBpr, g.tw, g.th, staging);
        const auto c = compressLZ4Raw(staging, raw, payload, rawOffset_, true);
        TileSlot::setLength(s, uint32_t(c.length));
        s[TileSlot::kindOffset] = kind;
        s[TileSlot::compressedOffset] = c.compressed ? 1 : 0;
        s[TileSlot::refinedOffset] = 0;
        s[TileSlot::flagsOffset] = 0;
        lastFormat[size_t(idx)] = kind;
    };

    EncoderPool* workerPool = nullptr;
    std::unique_ptr<WorkgroupJoinToken> token;
    bool joined = false;
    if (usePool) {
        workerPool = pool ? pool : &EncoderPool::shared();
        token = joinWorkgroup(workerPool->wg());
        joined = token != nullptr || lastJoinWasAlreadyJoined() == 1;
        if (joined) startWorkInterval(workerPool->wg(), poolDeadlineNs);
    }
    Internals::runIndexed(workerPool, int(list.size()), sweep);
    if (workerPool && joined) {
        finishWorkInterval(workerPool->wg());
        if (token) leaveWorkgroup(workerPool->wg(), std::move(token));
    }

    size_t body = TilePacket::headerSize;
    int found = 0;
    for (size_t t = 0; t < list.size(); ++t) {
        const uint32_t length = TileSlot::length(Internals::slot(*this, int(t)));
        if (length == 0) continue;
        found += 1;
        body += TilePacket::entryHeadSize + length;
        int nearest = -1;
        const int c = list[t] % cols, r = list[t] / cols;
        for (int reported : reportedTiles) {
            const int d = std::max(std::abs(reported % cols - c), std::abs(reported / cols - r));
            if (nearest < 0 || d < nearest) nearest = d;
        }
        const int bucket = nearest < 0 ? 3 : (nearest < 2 ? 0 : (nearest < 4 ? 1 : (nearest < 8 ? 2 : 3)));
        secondStats.near[size_t(bucket)] += 1;
    }
    secondStats.found += found;
    if (found == 0) {
        secondStats.ms += elapsedMs();
        return std::nullopt;
    }

    const size_t framing = packetType ? TilePacket::framingSize : 0;
    Packet packet;
    packet.bytes.resize(framing + body);
    uint8_t* out = packet.bytes.data();
    if (packetType) TilePacket::writeFraming(out, body, *packetType);
    TilePacket::Header header;
    header.flags = uint8_t((displayP3 ? TilePacket::flagDisplayP3 : 0) | (stallDurationMs > hitchBudgetMs ? TilePacket::flagHitch : 0));
    header.tileSize = uint16_t(tile);
    header.width = uint32_t(width);
    header.height = uint32_t(height);
    header.sequence = seq;
    header.captureTimeNs = stamp;
    header.entryCount = uint32_t(found);
    TilePacket::writeHeader(out + framing, header);
    size_t at = framing + TilePacket::headerSize;
    for (size_t t = 0; t < list.size(); ++t) {
        const uint8_t* s = Internals::slot(*this, int(t));
        const uint32_t length = TileSlot::length(s);
        if (length == 0) continue;
        TilePacket::writeEntryHead(out + at, uint32_t(list[t]), cols, s[TileSlot::kindOffset], s[TileSlot::compressedOffset], length);
        std::memcpy(out + at + TilePacket::entryHeadSize, s + TileSlot::payloadOffset, length);
        at += TilePacket::entryHeadSize + length;
    }
    secondStats.ms += elapsedMs();
    return packet;
}

}  // namespace tarnwick
