#pragma once
// The colour-profile choice of each receiver: its stored form, how the session
// resolves it, the entries of the colour-profile menu, the per-receiver store
// and the switch that turns the menu on or off. Pure functions apart from the
// two settings entries. The choice itself and its profile file are the display
// area's (display/ColourProfile.hpp).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/ColourProfile.hpp"

namespace tarnwick {

class UserDefaults;

inline constexpr const char* kColourProfileMenuKey = "app.tarnwick.preferences.colourProfileMenu";

// "displayP3", "sRGB", "imac", "custom:" + the file's path, "customise".
std::string storedForm(const ColourProfileChoice& choice);
// The choice a stored form names; "customise" and any unknown text give none.
std::optional<ColourProfileChoice> colourProfileChoiceFromStored(std::string_view text);
// True when the receiver's colour space name is "p3" or "srgb" in any case.
bool isPresetColourSpaceName(const std::optional<std::string>& name);
// The choice to apply: Display P3 without a stored one, or for a stored "imac"
// that the receiver does not allow.
ColourProfileChoice resolvedColourProfileChoice(const std::optional<ColourProfileChoice>& stored, bool imacAllowed);
// The colour-profile menu's entries, in order, "customise" last.
std::vector<ColourProfileChoice> colourProfileMenuChoices(bool includeIMac,
                                                          const std::optional<std::filesystem::path>& customFile,
                                                          const std::optional<ColourProfileChoice>& current);

// The stored choice under the first of the receiver's keys that has one that
// parses. "uuid:" keys first take over the receiver's older "id:" entries.
std::optional<ColourProfileChoice> loadColourProfileForReceiver(const std::vector<std::string>& receiverKeys,
                                                                UserDefaults& defaults);
// Stores the choice under the first key, leaving every other receiver's entry.
void storeColourProfileForReceiver(const ColourProfileChoice& choice, const std::vector<std::string>& receiverKeys,
                                   UserDefaults& defaults);
// True when the switch was never set.
bool colourProfileMenuEnabled(const UserDefaults& defaults);

}  // namespace tarnwick
