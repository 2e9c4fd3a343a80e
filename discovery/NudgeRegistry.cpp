/*
 * Joins two readings of one sysfs tree into a single width per port: the port list, which tells
 * whether a USB-C port runs in CIO mode, and the link width of each socket. read() fetches both
 * and mergePortWidths() combines them by port number. The snapshot is absent only when neither
 * reading gives an answer.
 */
#include "discovery/NudgeRegistry.hpp"

#include <algorithm>

namespace tarnwick::NudgeRegistry {

std::optional<PortWidths> usbcPortModes(const std::vector<RegistryProperties>& ports) {
    PortWidths result;
    for (const auto& p : ports) {
        auto type = p.find("PortTypeDescription");
        if (type == p.end() || type->second != RegistryValue(std::string("USB-C"))) continue;
        auto numberValue = p.find("PortNumber");
        auto number = intFromRegistryValue(numberValue == p.end() ? std::nullopt : std::optional(numberValue->second));
        // The range is checked before the cast to int below, and a port without a usable number is
        // left out.
        if (!number || *number < 0 || *number > INT32_MAX) continue;
        int mode = 0;
        if (auto transports = p.find("TransportsActive"); transports != p.end())
            if (auto list = std::get_if<std::vector<std::string>>(&transports->second))
                mode = std::find(list->begin(), list->end(), "CIO") != list->end() ? 1 : 0;
        result[static_cast<int>(*number)] = mode;
    }
    if (result.empty()) return std::nullopt;
    return result;
}

std::optional<PortWidths> mergePortWidths(const std::vector<RegistryProperties>& ports,
                                          const std::optional<std::map<int, int>>& socketWidths) {
    auto modes = usbcPortModes(ports);
    if (!modes && !socketWidths) return std::nullopt;
    PortWidths result = modes.value_or(PortWidths{});
    // The larger value wins, and a socket the port list lacks starts from 0. Port 1 in mode 1 with
    // width 2 becomes 2; with width 0 it stays 1.
    if (socketWidths)
        for (const auto& [socket, width] : *socketWidths) result[socket] = std::max(width, result[socket]);
    return result;
}

std::optional<Snapshot> read(const std::filesystem::path& root) {
    ThunderboltRegistry registry(root / "sys");  // the registry reads a sysfs tree
    auto widths = mergePortWidths(registry.readThunderboltPorts(), registry.readPortLinkWidth());
    if (!widths) return std::nullopt;
    return Snapshot{*widths, registry.hasXDomainLink(), registry.isBridgeLinkActive()};
}

}  // namespace tarnwick::NudgeRegistry
