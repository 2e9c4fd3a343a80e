#pragma once
// What this process knows of the virtual displays it made on an X server that
// the server does not keep: their modes, current mode and own size (a mirrored
// display borrows the main display's rectangle and gets its own size back
// when it leaves the mirror).

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "display/VirtualDisplayPlatform.hpp"

namespace tarnwick::x11 {

struct VirtualDisplayRecord {
    std::vector<DisplayModeInfo> modes;
    DisplayModeInfo current;
    std::function<void(DisplayID, uint32_t)> reconfigured;  // the registered callback, if any
};

void rememberVirtualDisplay(const std::string& server, DisplayID display, VirtualDisplayRecord record);
void forgetVirtualDisplay(const std::string& server, DisplayID display);
std::optional<VirtualDisplayRecord> virtualDisplayRecord(const std::string& server, DisplayID display);
bool setVirtualDisplayCurrentMode(const std::string& server, DisplayID display, const DisplayModeInfo& mode);

}  // namespace tarnwick::x11
