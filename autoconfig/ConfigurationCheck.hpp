#pragma once
// The set-up check list model: a snapshot of one session's facts and the pure
// function that turns it into ordered rows. Row texts are localisation keys;
// a row's values fill their placeholders.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "autoconfig/TarnPermission.hpp"
#include "links/VPNMonitor.hpp"

namespace tarnwick {

enum class ConfigurationCheckState { passed, attention, pending };

struct ConfigurationCheck {
    std::string id;
    std::string titleKey;
    std::string detailKey;
    ConfigurationCheckState state = ConfigurationCheckState::pending;
    std::map<std::string, std::string> values;
    std::optional<TarnPermission> permission;
    bool onIMac = false;
    bool canOpenOnIMac = false;
    bool operator==(const ConfigurationCheck&) const = default;
};

struct SetupCheckSnapshot {
    struct Path {
        bool expectsThunderbolt = false;
        std::optional<std::string> interface;
        std::optional<double> measuredRate;  // Gbit/s
        bool refusedByPolicy = false;
        std::optional<DetectedVPN> vpn;
    };
    struct Receiver {
        std::string address;
        bool profileKnown = false;
        std::optional<bool> decodesHEVC;
        std::optional<int64_t> openPaneVersion;
        std::set<TarnPermission> openedPanes;
    };
    struct Grant {
        bool needed = false;
        std::optional<bool> given;  // unknown while absent
    };

    bool screenRecordingGranted = false;
    bool pictureNeedsHEVC = false;
    Path path;
    Receiver receiver;
    Grant senderInputMonitoring;
    Grant senderAccessibility;
    Grant receiverInputMonitoring;
    Grant receiverAccessibility;

    // The rows, in order. `appName` is the English text of "common.app_name",
    // which the local-network row carries as its "brand" value.
    static std::vector<ConfigurationCheck> checks(const SetupCheckSnapshot& snapshot,
                                                  const std::string& appName = "Tarnwick");
};

}  // namespace tarnwick
