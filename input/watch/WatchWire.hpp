#pragma once
// The 16-byte record this computer and the receiver exchange during a
// watch-on-iMac episode (commands in watchControl packets, statuses in
// watchStatus packets), and the feature's switch.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/Bytes.hpp"

namespace tarnwick {

// On exactly when the environment holds "TK_WATCH_ON_IMAC" with the value "1".
// Callers pass the environment of the moment: nothing is cached.
using EnvironmentMap = std::map<std::string, std::string>;
bool isWatchOnIMacEnabled(const EnvironmentMap& environment);
// The same switch read from this process's environment now.
bool isWatchOnIMacEnabledNow();

enum class WatchServiceID : uint8_t { choose = 0, netflix = 1, disney = 2, prime = 3, appleTV = 4 };
std::optional<WatchServiceID> watchServiceFromRaw(uint8_t raw);

namespace WatchWire {

enum class Result : uint8_t { ok = 0, busy = 1, accessibility = 2, helperNotReady = 3, launchFailed = 4, invalid = 5, timedOut = 6 };
std::optional<Result> resultFromRaw(uint8_t raw);

enum class Direction { command, status };

// Command codes (this computer to the receiver).
enum Command : uint8_t { prepare = 1, enter = 2, comeBack = 3, end = 4, claimDisplay = 5 };
// Status codes (the receiver to this computer); 3 is valid and carries nothing.
enum Status : uint8_t { ready = 1, entered = 2, returned = 4, refused = 5, alive = 6 };

constexpr size_t kLength = 16;

struct Message {
    Direction direction = Direction::command;
    uint8_t code = 0;
    WatchServiceID service = WatchServiceID::choose;
    Result result = Result::ok;
    uint64_t token = 0;
    uint32_t generation = 0;
    bool operator==(const Message&) const = default;
};

bool isValid(Direction direction, uint8_t code, uint8_t service, uint8_t result, uint64_t token, uint32_t generation);
// Nothing when the message breaks the validity rule.
std::optional<Bytes> encode(const Message& message);
// Nothing unless the data is exactly one valid record for `direction`.
std::optional<Message> decode(ByteView data, Direction direction);

}  // namespace WatchWire

}  // namespace tarnwick
