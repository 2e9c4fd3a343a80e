#pragma once
// The pairing-code window: the receiver's name, the six-digit code of a first
// pairing in large figures, a line saying what to do or what happened, and
// Cancel and Confirm. It follows its pairing panel model (refreshed four
// times a second while open) and closes itself once the link is paired.

#include <functional>
#include <memory>
#include <string>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "app/PairingCodeWiring.hpp"

namespace tarnwick {

class PairingPanelModel;

struct PairingCodeWindowSources {
    std::shared_ptr<PairingPanelModel> model;
    std::string receiverName;
    std::function<DisplaySenderLanguage()> language;
    // Runs once when the window closes (by the person, by Cancel, or once paired).
    std::function<void()> closed;
};

std::unique_ptr<PairingCodeWindowPort> makePairingCodeWindow(PairingCodeWindowSources sources);

}  // namespace tarnwick
