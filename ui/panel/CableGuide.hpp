#pragma once
// What is wrong with a Thunderbolt cable link right now, read from a snapshot
// of the cable, the session and the policy, with the help sentence and the
// button title shown under the cable. Rules that refuse the path (a firewall,
// a VPN's) are an issue on every link. Pure apart from the text lookups; the
// callers fill the snapshot (see SessionStatus's cableIssue).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "DisplayShared/LocalizationStore.hpp"
#include "autoconnect/CableMonitor.hpp"
#include "links/VPNMonitor.hpp"
#include "session/DisplaySenderSessionState.hpp"

namespace tarnwick::CableGuide {

enum class Issue : uint8_t {
    noPeer,
    bridgeInactive,
    noAddress,
    wrongInterface,
    noReceiver,
    receiverUnavailable,
    sessionFailed,
    vpnBlocked,
    localNetworkDenied,
};
std::string_view toString(Issue issue);
// The case name exactly; anything else (another letter case too) is none.
std::optional<Issue> issueFromString(std::string_view text);

// What became of the last attempt to reach the receiver's port over the cable.
using Port = CablePortOutcome;

struct Snapshot {
    CableMonitor::State cable;
    bool settled = false;
    bool thunderboltSelected = false;
    bool configured = false;
    std::string localAddress;
    bool bonjourOnCable = false;
    Port port = Port::untried;
    bool sessionProblem = false;
    bool connecting = false;
    bool streaming = false;
    bool policyDenied = false;
    bool noVPNDetected = true;

    std::optional<Issue> issue() const;
};

// What the texts read besides the issue: the VPN the monitor reports, how
// long the bridge has been dead in the auto-connect controller's steps (0, 20
// or 320 seconds), and the receiver's model family as the session reports it
// (the noun of the hint to wake the receiver when nothing answers on the
// cable).
struct TextFacts {
    std::optional<DetectedVPN> connectedVPN;
    int64_t cableRepairSeconds = 0;
    std::optional<std::string> receiverFamily;
};

std::string text(Issue issue, DisplaySenderLanguage language, const TextFacts& facts,
                 LocalizationStore& store = LocalizationStore::shared());
std::string actionTitle(Issue issue, DisplaySenderLanguage language, const TextFacts& facts,
                        LocalizationStore& store = LocalizationStore::shared());

}  // namespace tarnwick::CableGuide
