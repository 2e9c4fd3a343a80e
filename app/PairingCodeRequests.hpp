#pragma once
// The two requests that bring the pairing code to the person: the session's
// code event under a mandatory pairing policy, and the home page's
// open-pairing action of a blocked-pairing line. Each brings an open setup walk
// forward, or makes a pairing panel model for the session, records it in the
// presenter and opens the walk at its pairing step. Main queue only; nothing
// is deferred.

#include <memory>
#include <optional>
#include <string>

#include "pairing/PairingCodePanel.hpp"

namespace tarnwick {

namespace PairingCodeRequests {

inline constexpr const char* kFallbackReceiverName = "iMac";

struct Request {
    std::shared_ptr<PairingPanelSession> session;
    std::weak_ptr<PairingPanelService> service;
    // Under a test host the model is made and recorded but no window opens.
    bool underTestHost = false;
    // The walk on screen acts for another iMac: the request turns it to this
    // session's, where its code shows, rather than only bringing it forward.
    bool walkShowsAnother = false;
};

// The receiver's name for the model: trimmed; "iMac" when empty or an address.
std::string receiverName(const std::optional<std::string>& displayName);

// True when it made and recorded a new model; false when it only brought the walk forward.
bool presentForEnrolment(PairingCodePresenter& presenter, const Request& request,
                         const std::optional<std::string>& displayName);
void openForBlock(PairingCodePresenter& presenter, const PairingBlock& block, const Request& request);

}  // namespace PairingCodeRequests

}  // namespace tarnwick
