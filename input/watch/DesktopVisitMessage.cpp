#include "input/watch/DesktopVisitMessage.hpp"

#include <algorithm>
#include <cctype>

#include "input/SyntheticEvent.hpp"
#include "protocol/MonitorPacket.hpp"

namespace tarnwick::DesktopVisitMessage {

bool isValid(const Message& m, Direction direction) {
    if (m.token == 0) return false;
    if (direction == Direction::request) {
        if (m.kind == enter) return (m.argument == 1 || m.argument == 2) && m.value <= 2;
        return m.kind == leave && m.argument == 0 && m.value == 0;
    }
    if (m.argument != 0) return false;
    switch (m.kind) {
        case onDesktop:
        case onStream: return m.value == 0;
        case refused: return m.value >= 1 && m.value <= 4;
        case keyState: return m.value <= 1;
        default: return false;
    }
}

std::optional<Message> parse(ByteView payload, Direction direction) {
    if (payload.size() != 12 || payload[0] != 1) return std::nullopt;
    Message m{payload[1], payload[2], payload[3], 0};
    for (size_t i = 4; i < 12; ++i) m.token = (m.token << 8) | payload[i];
    if (!isValid(m, direction)) return std::nullopt;
    return m;
}

std::optional<Bytes> makeRequest(const Message& m) {
    if (!isValid(m, Direction::request)) return std::nullopt;
    Bytes payload{1, m.kind, m.argument, m.value};
    for (int shift = 56; shift >= 0; shift -= 8) payload.push_back(uint8_t(m.token >> shift));
    return makeMonitorPacket(MonitorPacketType::desktopVisit, payload);
}

VisitKey visitKey(const std::string& word) {
    std::string lower = word;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (lower == "control") return {ModifierFlag::control, 59, 62, 1};
    if (lower == "command") return {ModifierFlag::command, 55, 54, 2};
    return {ModifierFlag::option, 58, 61, 0};
}

}  // namespace tarnwick::DesktopVisitMessage
