#pragma once
// The desktop visit's 12-byte record, both ways: version 1, kind, argument,
// value and the attempt's token (big-endian, never 0). This computer asks to
// enter (direction, modifier byte) or leave; the iMac answers on desktop, on
// stream, refused (reason 1 to 4) or key state (0 released, 1 held).

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Bytes.hpp"

namespace tarnwick {

enum class DesktopVisitDirection : uint8_t { previous = 1, next = 2 };

namespace DesktopVisitMessage {

enum class Direction { request, answer };
// Request kinds.
constexpr uint8_t enter = 1, leave = 2;
// Answer kinds.
constexpr uint8_t onDesktop = 1, onStream = 2, refused = 3, keyState = 4;

struct Message {
    uint8_t kind = 0, argument = 0, value = 0;
    uint64_t token = 0;
    bool operator==(const Message&) const = default;
};

bool isValid(const Message& message, Direction direction);
// None unless exactly 12 bytes, version 1 and a valid message for the direction.
std::optional<Message> parse(ByteView payload, Direction direction);
// The framed desktopVisit packet of a valid request; none otherwise.
std::optional<Bytes> makeRequest(const Message& message);

// The swipe's modifier: its event-flag mask, its left and right key codes and its wire byte.
struct VisitKey {
    uint64_t mask;
    uint16_t left, right;
    uint8_t wireByte;
};
VisitKey visitKey(const std::string& word);

}  // namespace DesktopVisitMessage
}  // namespace tarnwick
