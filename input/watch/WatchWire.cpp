/*
 * Turns a watch message into its 16-byte record and back, and reads the feature's switch. Both
 * encode() and decode() pass isValid(), so a message that may not be sent is not accepted either.
 * The record is a leading 1, then code, service and result, a byte each, then the token in bytes 4
 * to 11 and the generation in 12 to 15, highest byte first.
 */
#include "input/watch/WatchWire.hpp"

#include "platform/Environment.hpp"

namespace tarnwick {

bool isWatchOnIMacEnabled(const EnvironmentMap& environment) {
    const auto found = environment.find("TK_WATCH_ON_IMAC");
    return found != environment.end() && found->second == "1";
}

bool isWatchOnIMacEnabledNow() {
    EnvironmentMap environment;
    if (auto value = Environment::get("TK_WATCH_ON_IMAC")) environment["TK_WATCH_ON_IMAC"] = *value;
    return isWatchOnIMacEnabled(environment);
}

std::optional<WatchServiceID> watchServiceFromRaw(uint8_t raw) {
    // The bound is the last enumerator, appleTV; a service added to the enum needs it raised, or
    // decode() drops its records.
    if (raw > 4) return std::nullopt;
    return static_cast<WatchServiceID>(raw);
}

namespace WatchWire {

std::optional<Result> resultFromRaw(uint8_t raw) {
    if (raw > 6) return std::nullopt;
    return static_cast<Result>(raw);
}

// A refused status must carry a reason and the other statuses must carry ok: code 5 with busy
// passes, code 1 with busy does not. Commands carry ok, and only prepare and enter may name a
// service, so end with netflix fails.
bool isValid(Direction direction, uint8_t code, uint8_t service, uint8_t result, uint64_t token, uint32_t generation) {
    if (token == 0 || generation == 0) return false;
    const bool ok = result == static_cast<uint8_t>(Result::ok);
    if (direction == Direction::status) {
        if (code < 1 || code > 6 || service != 0) return false;
        return code == refused ? !ok : ok;
    }
    if (code < 1 || code > 5 || !ok) return false;
    return code <= enter || service == 0;
}

std::optional<Bytes> encode(const Message& m) {
    const auto service = static_cast<uint8_t>(m.service);
    const auto result = static_cast<uint8_t>(m.result);
    if (!isValid(m.direction, m.code, service, result, m.token, m.generation)) return std::nullopt;
    Bytes out;
    out.reserve(kLength);
    out.push_back(1);
    out.push_back(m.code);
    out.push_back(service);
    out.push_back(result);
    // A token of 0x0102 gives six zero bytes, then 1 and 2 in bytes 10 and 11.
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(m.token >> shift));
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(m.generation >> shift));
    return out;
}

std::optional<Message> decode(ByteView data, Direction direction) {
    // The size test comes first, so the fixed indexes below stay inside the data.
    if (data.size() != kLength || data[0] != 1) return std::nullopt;
    const auto service = watchServiceFromRaw(data[2]);
    const auto result = resultFromRaw(data[3]);
    if (!service || !result) return std::nullopt;
    Message m;
    m.direction = direction;
    m.code = data[1];
    m.service = *service;
    m.result = *result;
    for (size_t i = 4; i < 12; ++i) m.token = (m.token << 8) | data[i];
    for (size_t i = 12; i < 16; ++i) m.generation = (m.generation << 8) | data[i];
    if (!isValid(direction, data[1], data[2], data[3], m.token, m.generation)) return std::nullopt;
    return m;
}

}  // namespace WatchWire

}  // namespace tarnwick
