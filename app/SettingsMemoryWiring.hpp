#pragma once
// Hands the sessions the settings window's colour-profile rules.

namespace tarnwick {

struct DisplaySenderSessionHost;

void wireSettingsMemory(DisplaySenderSessionHost& host);

}  // namespace tarnwick
