/*
 * Sorts the receiver's packet kinds into the session's cases and reads the small payloads whose
 * rules are simple enough to check in place. The table and the parsers keep no state and do not
 * depend on each other. The condition, camera and refresh parsers return nothing for a payload
 * they refuse, while the log answer has a value for every payload.
 */
#include "session/SenderInboundCase.hpp"
#include "protocol/Json.hpp"

#include <nlohmann/json.hpp>

#include "platform/Log.hpp"
#include "platform/LogLine.hpp"

namespace tarnwick {

namespace {
using K = MonitorPacketType;
using C = SenderInboundCase;

// Appends `text` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string decodeUTF8Lossy(ByteView bytes) {
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const uint8_t b = bytes[i];
        size_t length = 0;
        uint32_t minimum = 0;
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        // The lead byte gives the sequence's length, and `minimum` is the smallest code point that
        // needs that many bytes. A stray continuation byte such as 0x80 matches no branch, leaves
        // the length 0 and so counts as invalid.
        if ((b & 0xE0) == 0xC0) length = 2, minimum = 0x80;
        else if ((b & 0xF0) == 0xE0) length = 3, minimum = 0x800;
        else if ((b & 0xF8) == 0xF0) length = 4, minimum = 0x10000;
        bool valid = length != 0 && i + length <= bytes.size();
        // The shifted mask keeps the lead byte's value bits: 0xE2 with length 3 is masked by 0x0F
        // to 2, and the bytes 0x82 0xAC then build it up to 0x20AC.
        uint32_t code = valid ? (b & (0x7F >> length)) : 0;
        for (size_t k = 1; valid && k < length; ++k) {
            const uint8_t c = bytes[i + k];
            if ((c & 0xC0) != 0x80) valid = false;
            code = (code << 6) | (c & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are refused even when their bits are
        // well formed: 0xC0 0x80 decodes to 0, below the minimum of 0x80.
        if (valid && (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) valid = false;
        if (!valid) {
            out += kReplacement;
            // Stepping over one byte lets a valid character right after a broken lead byte still
            // be read. A sequence cut short therefore gives one replacement for each of its bytes.
            ++i;
            continue;
        }
        out.append(reinterpret_cast<const char*>(bytes.data() + i), length);
        i += length;
    }
    return out;
}
}  // namespace

std::optional<SenderInboundCase> senderInboundCase(MonitorPacketType kind) {
    switch (kind) {
        case K::receiverCondition: return C::receiverCondition;
        case K::displayProfile: return C::displayProfile;
        case K::heartbeat: return C::heartbeat;
        case K::teardown: return C::teardown;
        case K::inputEvent: return C::inputEvent;
        case K::clipboard: return C::clipboard;
        case K::audioVolume: return C::audioVolume;
        case K::displayTweaks: return C::displayTweaks;
        case K::presentFeedback: return C::presentFeedback;
        case K::tileRefresh: return C::tileRefresh;
        case K::watchStatus: return C::watchStatus;
        case K::stepAside: return C::stepAside;
        case K::pairProbe: return C::pairProbe;
        case K::diagnosticsLog: return C::diagnosticsLog;
        case K::desktopVisitStatus: return C::desktopVisitStatus;
        case K::showOnIMacStatus: return C::showOnIMacStatus;
        case K::promptRelay: return C::promptRelay;
        case K::iMacDisks: return C::iMacDisks;
        case K::cameraState: return C::cameraState;
        default: return std::nullopt;
    }
}

void logUndecodableMessage(MonitorPacketType kind, const std::string& why) {
    static const Log log("session");
    log.notice("Tarnwick: a {} message from the receiver could not be read ({}); it is dropped, and so is every "
               "other one of this kind that cannot be read, without a word",
               toString(kind), oneLogLine(why, 200));
}

std::optional<uint8_t> parseReceiverCondition(ByteView payload) {
    // The size is tested first so that both index reads stay in bounds. {1, 3} gives 3, while {1,
    // 4} and {2, 0} give nothing.
    if (payload.size() != 2 || payload[0] != 1 || payload[1] >= 4) return std::nullopt;
    return payload[1];
}

std::optional<IMacCameraState> parseCameraState(ByteView payload) {
    if (payload.size() > 256) return std::nullopt;
    auto json = parseBoundedJsonOrDiscarded(payload);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    auto v = json.find("v");
    auto camera = json.find("camera");
    // The comparison is numeric, so 1.0 passes like 1, but the string "1" does not.
    if (v == json.end() || !v->is_number() || *v != 1) return std::nullopt;
    if (camera == json.end() || !camera->is_string()) return std::nullopt;
    const auto name = camera->get<std::string>();
    if (name == "allowed") return IMacCameraState::allowed;
    if (name == "notAsked") return IMacCameraState::notAsked;
    if (name == "refused") return IMacCameraState::refused;
    if (name == "noCamera") return IMacCameraState::noCamera;
    return std::nullopt;
}

std::optional<TileRefreshReason> parseTileRefresh(ByteView payload) {
    if (payload.size() > 1) return std::nullopt;
    if (payload.empty()) return TileRefreshReason::unspecified;
    if (payload[0] == 1) return TileRefreshReason::batchRefused;
    if (payload[0] == 2) return TileRefreshReason::second;
    // An unknown reason byte is not refused: {7} gives the same result as an empty payload.
    return TileRefreshReason::unspecified;
}

BetaLogsAnswer parseBetaLogsAnswer(ByteView payload) {
    if (payload.empty()) return {BetaLogsAnswer::Case::noAnswer, {}};
    // A first byte of 0 announces text: {0, 'o', 'k'} gives the log "ok", and {0} alone gives an
    // empty log, which is not the same as no answer.
    if (payload[0] != 0) return {BetaLogsAnswer::Case::noLog, {}};
    return {BetaLogsAnswer::Case::log, decodeUTF8Lossy(payload.subspan(1))};
}

}  // namespace tarnwick
