#pragma once
// The light and pointer features a receiver had when its last profile came,
// kept per receiver address so that the settings show them before the next
// profile arrives. Stored in the session's settings as a JSON object of nine
// Booleans under "sender.v4.knownCapabilities." + the address (or "default").

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Bytes.hpp"

namespace tarnwick {

class UserDefaults;

// The record's entries: the six light features, then the three pointer ones.
inline constexpr std::array<std::string_view, 9> kKnownCapabilityNames{
    "nightShift", "nightShiftStrength", "pinkEdges", "autoBrightness",  "trueTone",
    "halvane",    "pointerSmoothing",   "mouseSpeed", "instantPointer"};

std::string knownCapabilitiesKey(const std::string& receiverAddress);

using KnownCapabilities = std::map<std::string, bool, std::less<>>;

// The record under the key; none when it is missing, is not JSON data, is not
// an object, or holds anything but Booleans.
std::optional<KnownCapabilities> readKnownCapabilities(const UserDefaults& defaults, const std::string& key);
void storeKnownCapabilities(UserDefaults& defaults, const std::string& key, const KnownCapabilities& record);

}  // namespace tarnwick
