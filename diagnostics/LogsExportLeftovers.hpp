#pragma once
// A logs export that ends before its clean-up (SIGKILL, a crash, the power)
// would leave its bundle folder in the temporary folder and its hidden part
// file in the Downloads folder. Each export first writes down the two paths
// it is about to make, and which process makes them, in a record of its own
// in the state folder ("logs-export-<id>.json"), and removes the record once
// both are gone. The next start removes what the records of ended runs name
// and nothing else: a path is taken only while it still is what the export
// made (a folder "Tarnwick-logs-<id>" or a file ".Tarnwick-logs-<id>.part",
// this user's, not a link), so nothing of the person's, nor of a run that
// still works, is ever touched. Blocking file work: off the main queue.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::LogsExportLeftovers {

// The names an export with this id gives its folder and its part file.
std::string folderName(const std::string& id);
std::string partName(const std::string& id);

// Writes the record before the paths are made; none when `recordFolder` is
// empty or the record cannot be written (the export goes on without it).
std::optional<std::filesystem::path> note(const std::filesystem::path& recordFolder, const std::string& id,
                                          const std::filesystem::path& folder, const std::filesystem::path& part);
// The export's paths are gone: its record goes too.
void forget(const std::optional<std::filesystem::path>& record);

// Removes what the records of ended runs name, and those records; the paths removed.
std::vector<std::filesystem::path> removeLeftBehind(const std::filesystem::path& recordFolder);

}  // namespace tarnwick::LogsExportLeftovers
