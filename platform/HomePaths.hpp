#pragma once
// Where the app keeps its files: the XDG base folders of the user, each with a
// "tarnwick" folder of its own.
//
//   settings  $XDG_CONFIG_HOME/tarnwick   (default ~/.config/tarnwick)
//   logs      $XDG_STATE_HOME/tarnwick    (default ~/.local/state/tarnwick)
//   data      $XDG_DATA_HOME/tarnwick     (default ~/.local/share/tarnwick)
//   caches    $XDG_CACHE_HOME/tarnwick    (default ~/.cache/tarnwick)
//
// A base variable counts only when it holds an absolute path. Names written as
// home-relative "Library/…" paths (the marker files, the switch files of the
// automatic configuration) land in these folders through `inHome`:
// "Library/Application Support/Tarnwick/x" is data()/x, "Library/Logs/x" and
// "Library/Logs/Tarnwick/x" are logs()/x, "Library/Preferences/x" is
// preferences()/x and "Library/Caches/x" is cache()/x. Nothing is ever made
// under a "Library" folder of the home.

#include <filesystem>
#include <string>
#include <string_view>

namespace tarnwick::HomePaths {

// $HOME, read afresh; the password database's home when $HOME is unset.
std::filesystem::path home();
// home() / relative, with a "Library/…" path mapped to its XDG folder as above.
std::filesystem::path inHome(std::string_view relative);
// The same mapping under another home folder (a test's, or a caller's root):
// the XDG variables count only for the user's own home.
std::filesystem::path inHome(const std::filesystem::path& home, std::string_view relative);
// The data folder ($XDG_DATA_HOME/tarnwick): locks, switch files, saved state.
std::filesystem::path applicationSupport();
// The log folder ($XDG_STATE_HOME/tarnwick): the log files and trace markers.
std::filesystem::path logs();
// The settings folder ($XDG_CONFIG_HOME/tarnwick).
std::filesystem::path preferences();
// The cache folder ($XDG_CACHE_HOME/tarnwick).
std::filesystem::path cache();

// A short mark of a folder (16 lower-case hexadecimal digits of a hash of its
// real path, symbolic links resolved as far as the path exists): the same for
// every process that names the folder, whichever way, and another for another
// folder. Copies of the app under two homes on one desktop tell apart by the
// mark of their data folder (`dataFolderMark`) what each of them made on what
// they share: the session bus, the sound server.
std::string folderMark(const std::filesystem::path& folder);
std::string dataFolderMark();
// The person's Downloads and Desktop folders as "user-dirs.dirs" in the
// settings base folder names them (XDG_DOWNLOAD_DIR, XDG_DESKTOP_DIR), else
// home()/"Downloads" and home()/"Desktop". Read afresh at every call.
std::filesystem::path downloads();
std::filesystem::path desktop();

// Creates the folder and its missing parents; folders it creates get owner-only
// permissions (0700). Returns false when the folder cannot be made.
bool ensureDirectory(const std::filesystem::path& folder);

// Writes the file whole or not at all: a temporary file beside it, fsync, rename,
// then fsync of the folder. Creates the folder as ensureDirectory does. The file
// is owner-only (0600). Returns false, leaving any old file untouched, when a
// step fails.
bool writeFileAtomically(const std::filesystem::path& file, std::string_view contents);

}  // namespace tarnwick::HomePaths
