#pragma once
// The drive settings of one iMac, stored as JSON under the iMac's key.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct IMacDriveSettings {
    // A mount an earlier run of the app left behind.
    struct Leftover {
        std::string mountPoint;
        std::string host;
        bool operator==(const Leftover&) const = default;
    };

    bool enabled = false;
    std::vector<std::string> shares;  // in the order chosen
    std::optional<std::string> account;
    std::vector<Leftover> leftovers;
    std::vector<std::string> disks;  // chosen shares that are whole disks
    bool operator==(const IMacDriveSettings&) const = default;

    // Writes "enabled", "shares", "leftovers", "disks" always and "account"
    // only when there is one.
    std::string toJSON() const;
    // Missing keys read as their empty values; anything unreadable (not JSON,
    // a wrong type, a leftover without both keys) reads as the empty settings.
    static IMacDriveSettings fromJSON(std::string_view json);
};

}  // namespace tarnwick
