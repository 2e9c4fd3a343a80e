#pragma once
// Other installed copies of the app, searched at launch and warned about in the
// log. Candidates come from a scan of application folders for bundles and from
// the desktop entries whose command lies inside a bundle; the filter keeps the
// other copies with the same bundle identifier outside build folders.
//
// scanFolders, desktopEntryBundles and otherCopies block their caller;
// runInBackground runs a search off the main queue and delivers on it.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::DuplicateAppFinder {

using Paths = std::vector<std::string>;

inline constexpr double kSearchTimeLimit = 2.0;  // seconds for the desktop-entry search

// Bundles (".app" folders) in the folders' trees, not descending into bundles or
// hidden items; a folder that cannot be read adds nothing.
Paths scanFolders(const std::vector<std::filesystem::path>& folders);

// The bundles that desktop entries (*.desktop in the given folders) start, by the
// program of their Exec or TryExec key. Empty for an empty identifier; nothing
// when the search ran past `timeLimit` on `now`.
std::optional<Paths> desktopEntryBundles(const std::string& bundleIdentifier,
                                         const std::vector<std::filesystem::path>& entryFolders,
                                         const std::function<double()>& now, double timeLimit = kSearchTimeLimit);

// The applications folders of the desktop-entry standard: $XDG_DATA_HOME (or
// ~/.local/share) and each of $XDG_DATA_DIRS (or /usr/local/share:/usr/share),
// each followed by "applications".
std::vector<std::filesystem::path> standardDesktopEntryFolders();
// The application folders searched for bundles: "/Applications" and ~/Applications
// (copies installed elsewhere are found through their desktop entries).
std::vector<std::filesystem::path> standardApplicationFolders();

// The other copies, sorted: standardized, deduplicated, the running one removed,
// only top-level ".app" bundles outside "/DerivedData/" and "/build/" whose
// identifier (read by `identifierAt`) equals `bundleIdentifier`.
Paths otherCopies(const std::string& runningPath, const Paths& candidates, const std::string& bundleIdentifier,
                  const std::function<std::optional<std::string>(const std::string&)>& identifierAt);
Paths otherCopies(const std::string& runningPath, const Paths& candidates, const std::string& bundleIdentifier);

// "Warning: other copies of this app are installed: a, b", or nothing.
std::optional<std::string> duplicateCopiesWarning(const std::string& bundleIdentifier,
                                                  const std::vector<std::filesystem::path>& folders,
                                                  const std::vector<std::filesystem::path>& entryFolders,
                                                  const std::string& runningPath);

// Runs `work` on a background queue and, when it gave a text, `deliver` with it
// on the main queue.
void runInBackground(std::function<std::optional<std::string>()> work, std::function<void(std::string)> deliver);

}  // namespace tarnwick::DuplicateAppFinder
