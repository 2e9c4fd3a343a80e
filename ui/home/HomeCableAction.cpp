/*
 * Maps each cable issue to the action of the button under the session's status line, with the
 * set-up check for issues that have no more direct remedy.
 */
#include "ui/home/HomeCableAction.hpp"

namespace tarnwick {

HomeCableAction homeCableAction(CableGuide::Issue issue) {
    using I = CableGuide::Issue;
    switch (issue) {
        case I::bridgeInactive:
        case I::noAddress: return HomeCableAction::networkSettings;
        case I::receiverUnavailable:
        case I::sessionFailed: return HomeCableAction::connectAgain;
        case I::vpnBlocked: return HomeCableAction::openVPN;
        case I::localNetworkDenied: return HomeCableAction::privacySettings;
        case I::noPeer:
        case I::wrongInterface:
        case I::noReceiver: return HomeCableAction::setupCheck;
    }
    // Reached only by a value outside the enum's names.
    return HomeCableAction::setupCheck;
}

}  // namespace tarnwick
