#pragma once
// Moving items to the person's trash as the freedesktop trash layout
// says: "$XDG_DATA_HOME/Trash" (~/.local/share/Trash), the item under "files/"
// and its original path and deletion date in "info/<name>.trashinfo".

#include <filesystem>

namespace tarnwick::FreedesktopTrash {

// The home trash folder.
std::filesystem::path homeTrash();
// Moves `item` into `trash` under a name not yet taken. False when the item is
// missing or cannot be moved there (another file system: the home trash takes
// only items it can rename in).
bool moveToTrash(const std::filesystem::path& item, const std::filesystem::path& trash = homeTrash());

}  // namespace tarnwick::FreedesktopTrash
