#include "input/watch/PromptRelayMessage.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "protocol/Json.hpp"
#include "protocol/MonitorPacket.hpp"

namespace tarnwick::PromptRelayMessage {

namespace {

// A JSON number that is no boolean, has no fractional part and stays below 10^15 in magnitude.
std::optional<int64_t> integer(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) return std::nullopt;
    if (found->is_number_integer()) {
        if (found->is_number_unsigned()) {
            const auto value = found->get<uint64_t>();
            if (value >= 1'000'000'000'000'000ULL) return std::nullopt;
            return static_cast<int64_t>(value);
        }
        const auto value = found->get<int64_t>();
        if (value <= -1'000'000'000'000'000LL || value >= 1'000'000'000'000'000LL) return std::nullopt;
        return value;
    }
    const double value = found->get<double>();
    if (!std::isfinite(value) || std::trunc(value) != value || std::fabs(value) >= 1e15) return std::nullopt;
    return static_cast<int64_t>(value);
}

}  // namespace

std::optional<Question> parseQuestion(ByteView payload) {
    const auto parsed = parseBoundedJson(payload, kMaxQuestionBytes);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const auto& object = *parsed;
    const auto v = integer(object, "v"), seq = integer(object, "seq"), open = integer(object, "open"),
               relay = integer(object, "relay");
    if (v != 1 || !seq || *seq < 1 || *seq > kMaxSeq) return std::nullopt;
    if (!open || (*open != 0 && *open != 1) || !relay || (*relay != 0 && *relay != 1)) return std::nullopt;
    if (*relay == 1 && *open != 1) return std::nullopt;
    Question question{*seq, *open == 1, *relay == 1, std::nullopt};
    if (const auto why = object.find("why"); why != object.end()) {
        if (!why->is_string()) return std::nullopt;
        question.why = why->get<std::string>();
    }
    return question;
}

std::optional<Bytes> makeReport(int64_t seq, bool relay, std::optional<int64_t> receiverVersion) {
    if (seq < 1 || seq > kMaxSeq || !receiverVersion || *receiverVersion <= 0) return std::nullopt;
    const std::string text =
        std::string("{\"relay\":") + (relay ? "1" : "0") + ",\"seq\":" + std::to_string(seq) + ",\"v\":1}";
    return makeMonitorPacket(MonitorPacketType::promptRelay, Bytes(text.begin(), text.end()));
}

}  // namespace tarnwick::PromptRelayMessage
