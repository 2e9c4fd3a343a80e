#pragma once
// What the connection diagnostics window shows of one session, read from the
// session at each refresh, and which session it shows.

#include <optional>
#include <string>
#include <vector>

#include "diagnostics/DiagnosticsRows.hpp"

namespace tarnwick {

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
};

// The first streaming session, else the first one, else none.
std::optional<size_t> chooseDiagnosticsSession(const std::vector<bool>& streaming);

}  // namespace tarnwick
