#pragma once
// Reads the Thunderbolt hardware into a ThunderboltSnapshot. On Linux the
// facts live in sysfs: USB-C ports under class/typec, Thunderbolt routers
// ("switches"), host-to-host XDomain links and USB4 ports under
// bus/thunderbolt/devices, and the thunderbolt-net interface under class/net.
// Every path is read under the sysfs root, so tests point it at a fake tree.
// A lookup that fails reads as absence; nothing throws.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "links/ThunderboltHealth.hpp"

namespace tarnwick {

// One property value of a hardware entry, and the properties of one entry.
using RegistryValue = std::variant<int64_t, bool, std::string, std::vector<std::string>>;
using RegistryProperties = std::map<std::string, RegistryValue>;

// A number gives itself; a text trimmed of white space that is a decimal
// integer with an optional sign gives that integer; anything else gives none.
std::optional<int64_t> intFromRegistryValue(const std::optional<RegistryValue>& value);

class ThunderboltRegistry {
public:
    struct Switch {
        std::string name;
        int depth = 0;  // levels of parents above the router
        bool operator==(const Switch&) const = default;
    };

    // `sysfsRoot` is where sysfs is mounted ("/sys"); tests pass a fake tree.
    explicit ThunderboltRegistry(std::filesystem::path sysfsRoot = "/sys");

    ThunderboltSnapshot snapshot() const;
    // Whether a Thunderbolt bridge interface ("thunderboltN", "bridgeN") has its link up.
    bool isBridgeLinkActive() const;

    // One property dictionary per USB-C port: "PortTypeDescription",
    // "PortNumber" and "TransportsActive" ("CIO" while in Thunderbolt/USB4 mode).
    std::vector<RegistryProperties> readThunderboltPorts() const;
    // Port number → current Thunderbolt link width; none when the bus is missing.
    std::optional<std::map<int, int>> readPortLinkWidth() const;
    std::vector<Switch> switches() const;
    bool hasXDomainLink() const;
    // One entry per host-to-host (XDomain) link: its "unique_id", else "unknown"; sorted.
    std::vector<std::string> xdomainDomainUUIDs() const;

    static std::optional<ThunderboltSnapshot::Port> port(const RegistryProperties& properties, const std::map<int, int>& widths);
    static std::optional<int> treeDepth(const std::vector<Switch>& switches);

private:
    std::filesystem::path root_;
};

}  // namespace tarnwick
