/*
 * Reads two settings requests by their exact length and value, and builds the log answer.
 */
#include "tests/peer/PeerSettingsRequests.hpp"

namespace tarnwick::peer {

std::optional<PeerPane> decodeOpenPaneRequest(ByteView payload) {
    if (payload.size() != 1) return std::nullopt;
    switch (payload[0]) {
        case 1: return PeerPane::accessibility;
        case 2: return PeerPane::inputMonitoring;
        default: return std::nullopt;
    }
}

bool isDiagnosticsLogRequest(ByteView payload) { return payload.empty(); }

// An empty log still answers with the single byte 0, which keeps it distinct from no log at all,
// the single byte 1.
Bytes diagnosticsLogAnswer(const std::optional<std::string>& log) {
    if (!log) return Bytes{1};
    Bytes out{0};
    out.insert(out.end(), log->begin(), log->end());
    return out;
}

}  // namespace tarnwick::peer
