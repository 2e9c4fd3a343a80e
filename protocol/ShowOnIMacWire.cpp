/*
 * Builds the framed request that asks the receiver to show something on the iMac's screen, and
 * reads the receiver's JSON answer. A request goes out only when the receiver's version covers the
 * target. An answer is read strictly for its version and result and leniently for the rest.
 */
#include "protocol/ShowOnIMacWire.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "protocol/Json.hpp"
#include "protocol/MonitorPacket.hpp"

namespace tarnwick::ShowOnIMacWire {

namespace {

// A usable integer: a number (not a boolean) that is whole and lies strictly
// within ±10^15.
std::optional<int64_t> usableInteger(const nlohmann::json* value) {
    // Integers are compared as integers. Other numbers must be finite and whole, so 7.0 gives 7
    // while 7.5 gives nothing.
    if (!value || !value->is_number()) return std::nullopt;
    const double x = value->get<double>();
    if (value->is_number_integer() || value->is_number_unsigned()) {
        // Compare exactly for integers the double cannot hold.
        if (value->is_number_unsigned()) {
            // The unsigned case comes first because a value above the int64_t range would turn
            // negative if read as signed, and could then pass the range check.
            const auto u = value->get<uint64_t>();
            if (u >= 1'000'000'000'000'000ULL) return std::nullopt;
            return static_cast<int64_t>(u);
        }
        const auto i = value->get<int64_t>();
        if (i >= 1'000'000'000'000'000LL || i <= -1'000'000'000'000'000LL) return std::nullopt;
        return i;
    }
    if (!std::isfinite(x) || std::round(x) != x || std::fabs(x) >= 1e15) return std::nullopt;
    return static_cast<int64_t>(x);
}

// The pointer leads into the object, so it is good only while that object lives.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string stringOrEmpty(const nlohmann::json* value) {
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

}  // namespace

std::string_view wireWord(Target target) { return target == Target::fileSharing ? "fileSharing" : "camera"; }
int ordinal(Target target) { return static_cast<int>(target); }

Bytes Request::toJson() const { return JsonObjectWriter().set("v", v).set("seq", seq).set("show", show).bytes(); }

std::optional<Status> Status::parse(ByteView payload) {
    auto parsed = parseBoundedJson(payload);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const nlohmann::json& top = *parsed;
    auto v = usableInteger(member(top, "v"));
    // The version goes through the whole-number check, so 1.0 passes as well as 1; the text "1"
    // does not.
    if (!v || *v != 1) return std::nullopt;
    const auto* result = member(top, "result");
    if (!result || !result->is_string() || result->get<std::string>().empty()) return std::nullopt;
    Status s;
    // A missing or unusable seq becomes 0, which the caller cannot tell from a seq sent as 0.
    s.seq = usableInteger(member(top, "seq")).value_or(0);
    s.show = stringOrEmpty(member(top, "show"));
    s.result = result->get<std::string>();
    s.reason = stringOrEmpty(member(top, "reason"));
    return s;
}

std::optional<Bytes> requestPacket(Target target, int64_t seq, std::optional<int64_t> receiverVersion) {
    // With ordinals 0 and 1, fileSharing needs version 1 or higher and camera needs 2 or higher:
    // version 1 with camera gives 1 <= 1 and no packet.
    if (!receiverVersion || *receiverVersion <= ordinal(target)) return std::nullopt;
    try {
        const Request request{1, seq, std::string(wireWord(target))};
        const auto json = request.toJson();
        return makeMonitorPacket(MonitorPacketType::showOnIMac, json);
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

}  // namespace tarnwick::ShowOnIMacWire
