/*
 * Gives keychain outcomes their text names and chooses which keychain the app's callers share.
 */
#include "platform/Keychain.hpp"

#include "platform/Environment.hpp"

namespace tarnwick {

std::string_view toString(KeychainStatus status) {
    switch (status) {
    case KeychainStatus::itemNotFound: return "itemNotFound";
    case KeychainStatus::duplicateItem: return "duplicateItem";
    case KeychainStatus::interactionNotAllowed: return "interactionNotAllowed";
    case KeychainStatus::userCanceled: return "userCanceled";
    case KeychainStatus::authFailed: return "authFailed";
    case KeychainStatus::missingEntitlement: return "missingEntitlement";
    case KeychainStatus::serviceUnavailable: return "serviceUnavailable";
    case KeychainStatus::noUnlockedCollection: return "noUnlockedCollection";
    case KeychainStatus::failed: return "failed";
    }
    // Reached only by a value that is none of the enumerators.
    return "failed";
}

std::shared_ptr<Keychain> Keychain::system() {
    // Under a test host nothing may touch the person's real keyring.
    if (isRunningUnderTestHost()) return testKeychain();
    // Built on the first call that gets this far and shared by later ones; if building throws, the
    // next call tries again.
    static const auto real = makeSecretServiceKeychain();
    return real;
}

}  // namespace tarnwick
