#pragma once
// The set-up checks that still need the person while the iMac's keyboard and
// mouse drive this computer: the keyboard page lists them under its sharing
// choice when it has no presentation record to read them from. Pure.

#include <vector>

#include "autoconfig/ConfigurationCheck.hpp"
#include "protocol/SharedChoices.hpp"

namespace tarnwick {

// Empty unless `role` is receiverMaster; then, in the order given, the checks
// that name a permission other than screen recording and have not passed.
std::vector<ConfigurationCheck> inputChecksNeedingAttention(const std::vector<ConfigurationCheck>& checks,
                                                            InputControlRole role);

}  // namespace tarnwick
