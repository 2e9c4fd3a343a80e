#pragma once
// The copied diagnostics of the Help menu: the set-up check list of one
// session as "title: detail" lines. The service's side fills these facts and
// the check list's side turns them into its rows and their text.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "links/VPNMonitor.hpp"
#include "protocol/TarnPermission.hpp"

namespace tarnwick {

struct ConfigurationCheck;

struct SetupCheckFacts {
    struct Grant {
        bool needed = false;
        std::optional<bool> given;
    };
    bool screenRecordingGranted = false;
    bool pictureNeedsHEVC = false;
    bool expectsThunderbolt = false;
    std::optional<std::string> interface;
    std::optional<double> measuredRate;
    bool refusedByPolicy = false;
    std::optional<DetectedVPN> vpn;  // the VPN whose setting the row names
    std::string receiverAddress;
    bool profileKnown = false;
    std::optional<bool> decodesHEVC;
    std::optional<int64_t> openPaneVersion;
    std::set<TarnPermission> openedPanes;
    Grant senderInputMonitoring, senderAccessibility, receiverInputMonitoring, receiverAccessibility;
};

// One line per check row, joined by line feeds (none after the last).
std::string setupCheckText(const SetupCheckFacts& facts, DisplaySenderLanguage language);
// The check list's rows for these facts, in order.
std::vector<ConfigurationCheck> setupCheckList(const SetupCheckFacts& facts);
// How many rows the check list has for these facts.
size_t setupCheckRowCount(const SetupCheckFacts& facts);

}  // namespace tarnwick
