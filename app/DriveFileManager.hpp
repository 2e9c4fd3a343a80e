#pragma once
// Shows the iMac's mounted folders selected in the desktop's file manager.

#include <string>
#include <vector>

namespace tarnwick {

// Asks org.freedesktop.FileManager1 to show the paths selected; where no file
// manager answers there, opens each path with the desktop's default handler.
void showInFileManager(const std::vector<std::string>& paths);

}  // namespace tarnwick
