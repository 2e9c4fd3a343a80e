/*
 * Converts permissions to and from their names through one table indexed by the enum's value.
 */
#include "protocol/TarnPermission.hpp"

#include <array>

namespace tarnwick {

namespace {
// The order must match the enum's declaration, as both directions use the index as the case:
// "accessibility" at index 1 is case 1.
constexpr std::array<std::string_view, 6> names = {"screenRecording", "accessibility", "inputMonitoring",
                                                   "microphone",      "automation",    "localNetwork"};
}

std::string_view toString(TarnPermission permission) { return names[static_cast<size_t>(permission)]; }

std::optional<TarnPermission> tarnPermissionFromString(std::string_view name) {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<TarnPermission>(i);
    return std::nullopt;
}

}  // namespace tarnwick
