#pragma once
// Whether this computer sends the receiver its trackpad choices while the
// receiver's keyboard and pointer drive it, and the five choices as this
// computer's preferences hold them. Plain functions; they only read.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/InputMessages.hpp"

namespace tarnwick {

class UserDefaults;

inline constexpr const char* kSyncTrackpadChoicesKey = "app.tarnwick.preferences.syncTrackpadChoices";
inline constexpr const char* kSyncTrackpadChoicesVariable = "TK_SYNC_TRACKPAD_CHOICES";

// The override's on and off words win; any other value leaves it to the setting.
bool trackpadChoicesSyncEnabled(const UserDefaults& defaults, const std::optional<std::string>& override);

// A stored integer of a preference domain and key; none when absent or not a number.
using PreferenceIntegerReader = std::function<std::optional<int64_t>(std::string_view domain, std::string_view key)>;
// The built-in trackpad's domain first, then the Bluetooth trackpad's, then the defaults.
TrackpadChoices readTrackpadChoices(const PreferenceIntegerReader& read);

}  // namespace tarnwick
