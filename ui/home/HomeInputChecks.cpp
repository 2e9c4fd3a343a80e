/*
 * Filters the set-up checks in one pass down to the unpassed permission checks that bear on input
 * sharing.
 */
#include "ui/home/HomeInputChecks.hpp"

namespace tarnwick {

std::vector<ConfigurationCheck> inputChecksNeedingAttention(const std::vector<ConfigurationCheck>& checks,
                                                            InputControlRole role) {
    std::vector<ConfigurationCheck> kept;
    if (role != InputControlRole::receiverMaster) return kept;
    for (const auto& check : checks) {
        // The empty test comes first because the second one reads the optional's value.
        if (!check.permission || *check.permission == TarnPermission::screenRecording) continue;
        if (check.state == ConfigurationCheckState::passed) continue;
        kept.push_back(check);
    }
    return kept;
}

}  // namespace tarnwick
