#pragma once
// What the one button under a session's status line does: the issue's own
// action, or the set-up check. The window carries it out through its ports.

#include "ui/panel/CableGuide.hpp"

namespace tarnwick {

enum class HomeCableAction { networkSettings, connectAgain, openVPN, privacySettings, setupCheck };
HomeCableAction homeCableAction(CableGuide::Issue issue);

// The desktop's settings panels the home window opens.
enum class HomeSettingsPanel { displays, network, privacy };

}  // namespace tarnwick
