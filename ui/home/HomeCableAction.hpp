#pragma once
// What the one button under a session's status line does: the issue's own
// action, or the set-up check. The window carries it out through its ports.

#include "ui/panel/CableGuide.hpp"

namespace tarnwick {

enum class HomeCableAction { networkSettings, connectAgain, openVPN, privacySettings, setupCheck };
HomeCableAction homeCableAction(CableGuide::Issue issue);

// The desktop's settings panels the app opens (the home window the first
// three, the setup walk's trackpad page Bluetooth).
enum class HomeSettingsPanel { displays, network, privacy, bluetooth };

}  // namespace tarnwick
