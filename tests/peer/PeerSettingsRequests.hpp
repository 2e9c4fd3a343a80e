#pragma once
// The receiver's reading of the Mac's pane and log requests, by the format's
// own rules: an openPane payload is exactly one byte, 1 for the Accessibility
// pane and 2 for Input Monitoring; a diagnosticsLog request carries nothing;
// the receiver answers a log request with 0 followed by its log as UTF-8, or
// with 1 when it keeps no log of its own.

#include <optional>
#include <string>

#include "platform/Bytes.hpp"

namespace tarnwick::peer {

enum class PeerPane { accessibility, inputMonitoring };

// None for any payload the receiver does not act on.
std::optional<PeerPane> decodeOpenPaneRequest(ByteView payload);
bool isDiagnosticsLogRequest(ByteView payload);
Bytes diagnosticsLogAnswer(const std::optional<std::string>& log);

}  // namespace tarnwick::peer
