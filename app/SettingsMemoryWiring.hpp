#pragma once
// Hands the sessions the settings window's colour-profile rules, and has each
// session's settings port answer whether that session's own lid override
// holds it in iMac only (what the display page, the panel, the mode choice
// and the restored mode read).

namespace tarnwick {

struct DisplaySenderSessionHost;

void wireSettingsMemory(DisplaySenderSessionHost& host);

}  // namespace tarnwick
