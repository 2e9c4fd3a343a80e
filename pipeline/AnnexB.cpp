#include "pipeline/AnnexB.hpp"

#include "protocol/MonitorPacket.hpp"

namespace tarnwick {

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

// Position just after the next start code at or after `from`, or npos.
size_t afterStartCode(ByteView stream, size_t from) {
    for (size_t i = from; i + 3 <= stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) return i + 3;
    }
    return kNone;
}

}  // namespace

std::vector<ByteView> annexBUnits(ByteView stream) {
    std::vector<ByteView> units;
    size_t start = afterStartCode(stream, 0);
    while (start != kNone) {
        const size_t next = afterStartCode(stream, start);
        size_t end = next == kNone ? stream.size() : next - 3;
        // Zero bytes before a start code (its leading zero or trailing padding)
        // belong to no unit: a NAL unit never ends in a zero byte.
        while (end > start && stream[end - 1] == 0) --end;
        if (end > start) units.push_back(stream.subspan(start, end - start));
        start = next;
    }
    return units;
}

bool isParameterSetUnit(VideoCodec codec, ByteView unit) {
    if (unit.empty()) return false;
    if (codec == VideoCodec::h264) {
        const int type = unit[0] & 0x1F;
        return type == 7 || type == 8;
    }
    const int type = (unit[0] >> 1) & 0x3F;
    return type == 32 || type == 33 || type == 34;
}

LengthPrefixedAccessUnit splitAccessUnit(VideoCodec codec, ByteView stream) {
    LengthPrefixedAccessUnit out;
    for (ByteView unit : annexBUnits(stream)) {
        if (isParameterSetUnit(codec, unit)) {
            out.parameterSets.emplace_back(unit.begin(), unit.end());
            continue;
        }
        appendBigEndianUInt32(out.data, static_cast<uint32_t>(unit.size()));
        out.data.insert(out.data.end(), unit.begin(), unit.end());
    }
    return out;
}

}  // namespace tarnwick
