/*
 * Decodes small control payloads into plain structs. JSON payloads start in object(), which turns
 * the bytes into one JSON object; optional members then go through typed helpers that accept a
 * missing member but fail on a wrongly typed one, and a failure drops the whole payload. The audio
 * volume and the camera request are fixed binary layouts checked byte by byte. No state is kept
 * between calls, and JSON members a decoder does not look up are ignored.
 */
#include "tests/peer/PeerControlMessages.hpp"

#include <nlohmann/json.hpp>

namespace tarnwick::peer {

namespace {

using nlohmann::json;

// The payload as one JSON object, or nothing.
std::optional<json> object(ByteView payload) {
    // The last argument turns exceptions off: malformed text comes back as a discarded value,
    // which the next line refuses along with arrays and bare numbers.
    json value = json::parse(payload.begin(), payload.end(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

// Reads an optional member of one JSON type into `out`; false when the member
// is there with another type.
template <class T>
bool optionalMember(const json& o, const char* key, std::optional<T>& out, bool (json::*hasType)() const noexcept) {
    // An absent key leaves `out` empty and still counts as success, so a caller that requires the
    // member must test `out` itself. A JSON null is present with another type and fails.
    auto it = o.find(key);
    if (it == o.end()) return true;
    if (!((*it).*hasType)()) return false;
    out = it->get<T>();
    return true;
}
bool optionalBool(const json& o, const char* key, std::optional<bool>& out) {
    return optionalMember(o, key, out, &json::is_boolean);
}
// Integers pass as numbers too, so 3 reads as 3.0.
bool optionalNumber(const json& o, const char* key, std::optional<double>& out) {
    return optionalMember(o, key, out, &json::is_number);
}
// The written form decides: 2 passes, 2.0 is a floating-point value and fails.
bool optionalInteger(const json& o, const char* key, std::optional<int64_t>& out) {
    return optionalMember(o, key, out, &json::is_number_integer);
}

}  // namespace

std::optional<PeerHeartbeat> decodeHeartbeat(ByteView payload) {
    auto o = object(payload);
    if (!o) return std::nullopt;
    auto sequence = o->find("sequence");
    // The sequence is the one required member. The parser stores 7 as unsigned, but not -1, 7.0 or
    // "7", so those drop the heartbeat.
    if (sequence == o->end() || !sequence->is_number_unsigned()) return std::nullopt;
    PeerHeartbeat beat;
    beat.sequence = sequence->get<uint64_t>();
    const bool ok = optionalNumber(*o, "userIdleSeconds", beat.userIdleSeconds) &&
                    optionalBool(*o, "displaysAsleep", beat.displaysAsleep) && optionalBool(*o, "night", beat.night) &&
                    optionalBool(*o, "sunrise", beat.sunrise) && optionalInteger(*o, "wickStage", beat.wickStage) &&
                    optionalNumber(*o, "treeGrowth", beat.treeGrowth);
    if (!ok) return std::nullopt;
    if (auto clock = o->find("clockOffset"); clock != o->end()) {
        if (!clock->is_object()) return std::nullopt;
        // Dumping writes the object anew, without whitespace and with sorted keys, so the text
        // need not equal the bytes received.
        beat.clockOffset = clock->dump();
    }
    return beat;
}

std::optional<PeerBrightness> decodeBrightness(ByteView payload) {
    auto o = object(payload);
    if (!o) return std::nullopt;
    std::optional<double> level;
    PeerBrightness out;
    if (!optionalNumber(*o, "level", level) || !level) return std::nullopt;
    out.level = *level;
    if (!optionalBool(*o, "hud", out.hud) || !optionalBool(*o, "hudDark", out.hudDark)) return std::nullopt;
    return out;
}

std::optional<PeerDisplayTweaks> decodeDisplayTweaks(ByteView payload) {
    auto o = object(payload);
    if (!o) return std::nullopt;
    PeerDisplayTweaks out;
    std::optional<bool> preview;
    const bool ok = optionalBool(*o, "nightShiftPreview", preview) && optionalBool(*o, "nightShift", out.nightShift) &&
                    optionalBool(*o, "trueTone", out.trueTone) && optionalBool(*o, "pinkEdges", out.pinkEdges) &&
                    optionalBool(*o, "halvaneWarmth", out.halvaneWarmth) &&
                    optionalBool(*o, "autoBrightness", out.autoBrightness) &&
                    optionalNumber(*o, "nightShiftStrength", out.nightShiftStrength) &&
                    optionalNumber(*o, "brightnessLevel", out.brightnessLevel) &&
                    optionalInteger(*o, "lightControlVersion", out.lightControlVersion);
    if (!ok) return std::nullopt;
    // An absent member and an explicit false both give false here. The strength check below goes
    // by presence instead, so "nightShiftPreview": false without a strength is refused too.
    out.preview = preview.value_or(false);
    // A preview carries the strength it shows.
    if (preview && !out.nightShiftStrength) return std::nullopt;
    return out;
}

std::optional<double> decodeVolume(ByteView payload) {
    auto o = object(payload);
    if (!o) return std::nullopt;
    std::optional<double> level;
    // A missing level passes this test and leaves `level` empty, so the caller gets nothing in
    // that case as well.
    if (!optionalNumber(*o, "level", level)) return std::nullopt;
    return level;
}

std::optional<PeerAudioVolume> decodeAudioVolume(ByteView payload) {
    // The length is tested first because the other tests read by index. The bytes 1, 1, 0x80, 0x00
    // decode to muted at level 32768.
    if (payload.size() != 4 || payload[0] != 1 || payload[1] > 1) return std::nullopt;
    return PeerAudioVolume{payload[1] == 1, static_cast<uint16_t>((payload[2] << 8) | payload[3])};
}

bool isCameraRequest(ByteView payload) { return payload.size() == 1 && payload[0] == 1; }

bool helloAsksForPairing(ByteView payload) {
    const auto hello = object(payload);
    if (!hello) return false;
    const auto member = hello->find("pairing");
    // The type is tested before get<double>, which throws on a string. A boolean is not a number,
    // so "pairing": true answers false, as 0.5 does; 1 and 2 answer true.
    return member != hello->end() && member->is_number() && member->get<double>() >= 1;
}

}  // namespace tarnwick::peer
