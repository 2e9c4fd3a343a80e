#pragma once
// Where the app's resources are (localisation tables, the rules document,
// icons, colour profiles). An installed copy finds them beside its executable
// in ../share/tarnwick; a copy run from the build tree uses the tree's own
// resources folder.

#include <filesystem>
#include <optional>
#include <string>

namespace tarnwick::ResourceFolder {

// The resources of the running program: the folder found, or the installed
// layout's folder when none is.
std::filesystem::path path();

// Nothing when the folder is there; otherwise the line that names the missing
// folder, for the person who started the app.
std::optional<std::string> missingError();

// The rule behind path(), for an executable folder: `<exe>/../share/tarnwick`
// when it exists; else, for a program outside a bin/ folder (the build tree's),
// `sourceResources`; else `<exe>/../share/tarnwick`, which is then missing.
std::filesystem::path forExecutableFolder(const std::filesystem::path& executableFolder,
                                          const std::filesystem::path& sourceResources);

}  // namespace tarnwick::ResourceFolder
