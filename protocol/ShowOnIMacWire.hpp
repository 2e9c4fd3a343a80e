#pragma once
// Show-on-iMac: asks the receiver to bring up, on the iMac's own screen, the
// place where the user switches on file sharing or the camera; the receiver
// answers whether it did.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Bytes.hpp"

namespace tarnwick::ShowOnIMacWire {

enum class Target { fileSharing = 0, camera = 1 };
std::string_view wireWord(Target target);
int ordinal(Target target);

struct Request {
    int64_t v = 1;
    int64_t seq = 0;
    std::string show;
    // Compact JSON with sorted keys: {"seq":7,"show":"fileSharing","v":1}.
    Bytes toJson() const;
    bool operator==(const Request&) const = default;
};

struct Status {
    int64_t seq = 0;
    std::string show;
    std::string result;
    std::string reason;
    bool opened() const { return result == "opened"; }
    // Nothing unless the payload is a JSON object with v 1 and a non-empty result.
    static std::optional<Status> parse(ByteView payload);
    bool operator==(const Status&) const = default;
};

// The framed showOnIMac packet, or nothing when the receiver's version is
// absent or not greater than the target's ordinal.
std::optional<Bytes> requestPacket(Target target, int64_t seq, std::optional<int64_t> receiverVersion);

}  // namespace tarnwick::ShowOnIMacWire
