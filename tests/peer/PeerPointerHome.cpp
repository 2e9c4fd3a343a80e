/*
 * Plays the receiver in the pointer-home exchange: a request is checked in full, then answered
 * from the script with its own op and number. Nothing is remembered between calls, so a release
 * does not change what a later list reports.
 */
#include "tests/peer/PeerPointerHome.hpp"

#include <nlohmann/json.hpp>

namespace tarnwick::peer {

namespace {

// The request as the wire format writes it, or none.
std::optional<nlohmann::json> readRequest(ByteView payload) {
    const auto json = nlohmann::json::parse(payload.begin(), payload.end(), nullptr, false);
    // Five members in total plus the five names checked below means that no other member can be
    // present.
    if (!json.is_object() || json.size() != 5) return std::nullopt;
    // contains() must come before [], since indexing a const object with a missing key is
    // undefined.
    for (const char* member : {"address", "method", "op"})
        if (!json.contains(member) || !json[member].is_string()) return std::nullopt;
    for (const char* member : {"seq", "v"})
        if (!json.contains(member) || !json[member].is_number_integer()) return std::nullopt;
    const auto op = json["op"].get<std::string>();
    const auto method = json["method"].get<std::string>();
    if (json["v"] != 1 || (op != "list" && op != "release" && op != "takeBack")) return std::nullopt;
    if (method != "A" && method != "B") return std::nullopt;
    // A list names no device and may leave the address empty; release and takeBack must name one.
    if (op != "list" && json["address"].get<std::string>().empty()) return std::nullopt;
    return json;
}

}  // namespace

std::optional<Bytes> pointerHomeAnswer(const PeerPointerHome& script, ByteView request) {
    const auto json = readRequest(request);
    if (!json) return std::nullopt;
    const auto op = (*json)["op"].get<std::string>();
    nlohmann::json status = {{"v", 1}, {"seq", (*json)["seq"]}, {"op", op}};
    if (op == "list") {
        status["result"] = "ok";
        // The script holds JSON text, so it is parsed to become a nested array; assigned directly
        // it would go out as one quoted string.
        status["devices"] = nlohmann::json::parse(script.devices, nullptr, false);
    } else {
        status["result"] = op == "release" ? script.releaseResult : script.takeBackResult;
    }
    const std::string text = status.dump();
    return Bytes(text.begin(), text.end());
}

}  // namespace tarnwick::peer
