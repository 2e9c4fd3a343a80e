#pragma once
// What the connection diagnostics window shows of one session, read from the
// session at each refresh, and which session it shows.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/DiagnosticsRows.hpp"

namespace tarnwick {

// The clock guard's switch: the GPU staging switch stands just before it.
inline constexpr const char* kClockGuardSwitchID = "vd-clock-toggle";

// A testing switch: its texts, its state and what flipping it stores.
struct DiagnosticsSwitch {
    std::string id;
    std::string title;
    std::string detail;
    bool on = false;
    std::function<void(bool)> set;  // none: a read-only switch, shown disabled
    std::string help;               // the switch's tooltip; empty for none
};

struct DiagnosticsPageFacts {
    std::string sessionKey;       // tells the sessions apart between refreshes
    std::string healthSessionID;  // the health log's id of the current connection
    bool streaming = false;
    bool usbCable = false;
    std::string receiverText;
    std::string virtualDisplayText;
    std::string streamSummary;
    std::optional<int> shownFPS;
    std::optional<int> cadencePercent;
    std::optional<double> glassMs;
    std::optional<ConnectionDiagnostics::TransportDisplayValues> transport;
    UsbHealthFigures usb;
    std::optional<TilePerformanceCounters> tilePerformance;
    // The testing section, shown on the beta channel only.
    bool betaChannel = false;
    std::vector<DiagnosticsSwitch> testingSwitches;
    std::string currentLinkBadge;
    // The session's link kind by name ("usbCable", …), for the link badge;
    // none before the link is up. The GPU staging switch of the testing section.
    std::optional<std::string> currentLinkKind;
    std::optional<DiagnosticsSwitch> gpuStagingPath;
};

// The first streaming session, else the first one, else none.
std::optional<size_t> chooseDiagnosticsSession(const std::vector<bool>& streaming);

}  // namespace tarnwick
