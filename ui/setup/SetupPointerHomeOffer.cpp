/*
 * Derives both flags from the facts until `make` sets `offered`; nothing here clears that latch,
 * so later updates turn them off.
 */
#include "ui/setup/SetupPointerHomeOffer.hpp"

namespace tarnwick {

void SetupPointerHomeOffer::update(const SetupPointerHomeFacts& facts, PointerHomeNudge::ConnectionMethod helpMethod) {
    showing = facts.finishStep && facts.extrasDone && facts.streaming && !facts.companionOfferShowing &&
              !facts.boardDrawing && facts.device.has_value() && !offered;
    canContinue = showing;
    // While hidden, the last device and method stay recorded.
    if (!showing) return;
    device = facts.device;
    method = helpMethod;
}

void SetupPointerHomeOffer::make() {
    offered = true;
    showing = true;
    canContinue = true;
}

void SetupPointerHomeOffer::end() {
    showing = false;
    canContinue = false;
}

}  // namespace tarnwick
