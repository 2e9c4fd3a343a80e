#pragma once
// The one reading of a session's state that the panel, the tray item, the
// home window and the setup walk share: its phase, whether it is connecting,
// whether it has a receiver, its cable issue, its detail line, its iMac's
// name and how far connecting has come. Pure functions over the session's
// fields and the service's lists; the phase reads the session's status
// state, never its text, so it is right in every language: a failure is a
// status of session/SessionTexts' isVirtualDisplayFailure. Main queue only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "autoconnect/CableMonitor.hpp"
#include "session/DisplaySenderStatusState.hpp"
#include "ui/panel/CableGuide.hpp"
#include "ui/panel/PanelPhase.hpp"

namespace tarnwick {

class DisplaySenderService;
class DisplaySenderSession;

// Connecting by its status: dialling (a dial that rules refuse included, until
// it gives up), or waiting for the keyring on the way.
bool isConnectingByStatus(const DisplaySenderSession& session);
// A keychain call of its connect or first pairing waits for the person at the keyring's prompt.
bool isWaitingForKeyring(const DisplaySenderSession& session);
// Streaming, or rebuilding its capture with the link kept (a soft restart:
// a switch of the display mode, Restart Capture, a wake, the watchdog).
bool isStreamingOrRestarting(const DisplaySenderSession& session);
// Streaming (or restarting its capture) is live once the link showed its
// first picture, connecting until then.
PanelPhase panelPhase(const DisplaySenderSession& session);
bool hasReceiver(const DisplaySenderSession& session);

// What the cable issue reads besides the session and the service: the
// auto-connect controller's cable state and whether it has settled, and
// whether the VPN monitor sees no VPN.
struct CableFacts {
    CableMonitor::State cable;
    bool settled = false;
    bool noVPNDetected = true;
    // The VPN monitor finds the cable link denied by policy.
    bool vpnDeniesCableLink = false;
};
// The snapshot the cable guide reads for `session`, and its issue.
CableGuide::Snapshot cableSnapshot(const DisplaySenderService& service, const DisplaySenderSession& session,
                                   const CableFacts& facts);
// The service's cable snapshot: its first session's; without sessions the
// bare cable with a configured Thunderbolt choice, Bonjour on the cable when
// some discovered receiver has a Thunderbolt address, and the policy denial
// of the VPN monitor.
CableGuide::Snapshot cableLinkSnapshot(const DisplaySenderService& service, const CableFacts& facts);
std::optional<CableGuide::Issue> cableIssue(const DisplaySenderService& service, const DisplaySenderSession& session,
                                            const CableFacts& facts);

std::string detailLine(const DisplaySenderSession& session);
std::string displayName(const DisplaySenderService& service, const std::shared_ptr<DisplaySenderSession>& session);
int connectingStep(const DisplaySenderSession& session);

}  // namespace tarnwick
