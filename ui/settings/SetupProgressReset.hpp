#pragma once
// Forgetting how far the first-run walk got, so that it starts again from its
// first page. Only the walk's progress goes: the accepted terms, the offers
// already made and every other setting stay.

#include <array>
#include <string_view>

namespace tarnwick {

class UserDefaults;

// The keys the reset removes, in the order it removes them.
inline constexpr std::array<std::string_view, 5> kSetupProgressKeys{
    "app.tarnwick.preferences.firstRunDone",
    "app.tarnwick.preferences.firstRunStep",
    "app.tarnwick.preferences.setupRequiredVersion",
    "app.tarnwick.preferences.setupDisplayModeChosen",
    "app.tarnwick.preferences.setupResumeMigrated",
};

void resetSetupProgress(UserDefaults& defaults);

}  // namespace tarnwick
