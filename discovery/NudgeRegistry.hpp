#pragma once
// The once-a-second picture of the USB-C ports for the nudge controller: which
// ports hold an adapter in Thunderbolt mode and how wide, whether a Thunderbolt
// XDomain peer exists, and whether the Thunderbolt bridge link is up.

#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "discovery/NudgeDetector.hpp"
#include "links/ThunderboltRegistry.hpp"

namespace tarnwick::NudgeRegistry {

struct Snapshot {
    PortWidths widths;
    bool hasXDomainLink = false;
    bool bridgeActive = false;
    bool operator==(const Snapshot&) const = default;
};

// Port number → 1 when the port's active transports include "CIO", else 0;
// nothing when no USB-C port qualifies.
std::optional<PortWidths> usbcPortModes(const std::vector<RegistryProperties>& ports);
std::optional<PortWidths> mergePortWidths(const std::vector<RegistryProperties>& ports,
                                          const std::optional<std::map<int, int>>& socketWidths);

// Reads the hardware under `root` (sysfs: class/typec, bus/thunderbolt, class/net).
std::optional<Snapshot> read(const std::filesystem::path& root = "/");

}  // namespace tarnwick::NudgeRegistry
