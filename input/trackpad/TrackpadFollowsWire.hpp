#pragma once
// The small JSON records by which this computer and the receiver agree on
// moving the receiver's Bluetooth trackpad or mouse: the request we send in a
// `pointerHome` packet, the status the receiver sends back in a
// `pointerHomeStatus` packet, and the address forms every part of the feature
// compares devices by. Requests are written strictly (every member, sorted);
// statuses are read leniently (defaults for missing or mistyped members,
// unusable devices dropped, unknown members ignored). No state.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Bytes.hpp"

namespace tarnwick::TrackpadFollowsWire {

enum class Method { a, b };
// "A" or "B".
const char* toString(Method method);
// Exactly "A" or "B"; anything else gives none.
std::optional<Method> methodFromString(std::string_view text);

struct Request {
    int64_t v = 1;
    int64_t seq = 0;
    std::string op;  // "release", "takeBack" or "list"
    std::string address;
    std::string method = "A";
    bool operator==(const Request&) const = default;
    // One line of JSON with sorted member names, "/" unescaped.
    std::string encode() const;
};

// The longest status read: a list of the receiver's Bluetooth devices fits
// many times over; anything longer is not a status.
inline constexpr std::size_t kMaxStatusBytes = 64 * 1024;

struct Device {
    std::string address;  // as the receiver wrote it
    std::string name;
    std::string kind;  // lower-cased
    std::string model;
    bool connected = false;
    bool cable = false;
    bool operator==(const Device&) const = default;
};

struct Status {
    int64_t v = 1;
    int64_t seq = 0;
    std::string op;
    std::string result;
    std::string reason;
    std::vector<Device> devices;
    // The status carried a device list at all (an empty one included).
    bool listsDevices = false;
    bool operator==(const Status&) const = default;
    // None for anything that is not a usable status; never throws.
    static std::optional<Status> decode(ByteView payload);
};

// Lower-cased, every character that is not an ASCII hexadecimal digit left out.
std::string addressKey(std::string_view address);
// The key in groups of two joined by ":" (a lone last character its own group).
std::string colonAddress(std::string_view address);

}  // namespace tarnwick::TrackpadFollowsWire
