/*
 * Removes every key of the progress list from the given defaults.
 */
#include "ui/settings/SetupProgressReset.hpp"

#include "platform/UserDefaults.hpp"

namespace tarnwick {

void resetSetupProgress(UserDefaults& defaults) {
    for (std::string_view key : kSetupProgressKeys) defaults.removeObject(key);
}

}  // namespace tarnwick
