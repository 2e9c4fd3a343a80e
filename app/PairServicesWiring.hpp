#pragma once
// The app's pair services for its sessions: the receiver version gate, the
// automatic configuration at link-up and after a pair probe, and the pair
// probe's version text. Fills the session host's neighbours; each session made
// from the host gets its own binding (it keeps the session's applied
// configuration) in front of the streaming binding the host already makes.

#include <memory>

namespace tarnwick {

struct DisplaySenderSessionHost;
class VersionMismatchAlert;

void wirePairServices(DisplaySenderSessionHost& host, std::shared_ptr<VersionMismatchAlert> versionAlert);

// The gate's alert object for this desktop (Qt message boxes).
std::shared_ptr<VersionMismatchAlert> makeDesktopVersionAlert();

}  // namespace tarnwick
