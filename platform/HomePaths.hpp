#pragma once
// Files under the user's home folder, at the relative paths the app has always
// used ("Library/Application Support/Tarnwick/…", "Library/Logs/…").

#include <filesystem>
#include <string_view>

namespace tarnwick::HomePaths {

// $HOME, read afresh; the password database's home when $HOME is unset.
std::filesystem::path home();
// home() / relative.
std::filesystem::path inHome(std::string_view relative);
// "Library/Application Support/Tarnwick"
std::filesystem::path applicationSupport();
// "Library/Logs"
std::filesystem::path logs();
// "Library/Preferences"
std::filesystem::path preferences();

// Creates the folder and its missing parents; folders it creates get owner-only
// permissions (0700). Returns false when the folder cannot be made.
bool ensureDirectory(const std::filesystem::path& folder);

// Writes the file whole or not at all: a temporary file beside it, fsync, rename,
// then fsync of the folder. Creates the folder as ensureDirectory does.
// Returns false, leaving any old file untouched, when a step fails.
bool writeFileAtomically(const std::filesystem::path& file, std::string_view contents);

}  // namespace tarnwick::HomePaths
