/*
 * Keeps one small JSON record for each running export and uses it later to remove what an
 * interrupted one left. note writes the record before the paths exist, forget deletes it after the
 * clean-up, and removeLeftBehind goes through the records that remain. The id ties everything
 * together: it is in the record's file name, the folder's name and the part file's name, and a
 * path is removed only when all of them agree.
 */
#include "diagnostics/LogsExportLeftovers.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/HomePaths.hpp"
#include "platform/JsonObjectReader.hpp"
#include "platform/ProcessIdentity.hpp"

namespace fs = std::filesystem;

namespace tarnwick::LogsExportLeftovers {

namespace {

constexpr const char* kRecordPrefix = "logs-export-";
constexpr size_t kIdLength = 16;

// Only 16 lower-case hex digits pass, so an id can bring no slash or dot into a file name.
bool isId(const std::string& id) {
    return id.size() == kIdLength && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// `path` still is what the export made: its name for `id`, this user's, of the given kind, not a link.
bool stillOurs(const fs::path& path, const std::string& name, bool folder) {
    if (path.filename() != name) return false;
    struct stat info {};
    // lstat judges the path itself: a symbolic link is neither a directory nor a regular file
    // here, so its target is out of reach.
    if (::lstat(path.c_str(), &info) != 0 || info.st_uid != ::getuid()) return false;
    return folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode);
}

// What one record names, removed while it is still the export's; the paths removed.
void removeNamed(const nlohmann::json& record, const std::string& id, std::vector<fs::path>& removed) {
    std::error_code error;
    const auto folder = record.find("folder");
    if (folder != record.end() && folder->is_string()) {
        const fs::path path = folder->get<std::string>();
        // On an error remove_all returns the largest value of its type, which is also above 0, so
        // `error` has to be tested too.
        if (stillOurs(path, folderName(id), true) && fs::remove_all(path, error) > 0 && !error) removed.push_back(path);
    }
    const auto part = record.find("part");
    if (part != record.end() && part->is_string()) {
        const fs::path path = part->get<std::string>();
        if (stillOurs(path, partName(id), false) && fs::remove(path, error)) removed.push_back(path);
    }
}

std::optional<ProcessIdentity> ownerOf(const nlohmann::json& record) {
    // Stays empty unless both fields were read, and removeLeftBehind then leaves the record and
    // its paths alone.
    std::optional<ProcessIdentity> owner;
    finishesJsonRead([&] {
        const JsonObjectReader o(record);
        // Process ids are used again by the system, so the start value goes with the pid.
        owner = ProcessIdentity{o.required<int32_t>("pid"), o.required<uint64_t>("started")};
    });
    return owner;
}

}  // namespace

std::string folderName(const std::string& id) { return "Tarnwick-logs-" + id; }
std::string partName(const std::string& id) { return ".Tarnwick-logs-" + id + ".part"; }

std::optional<fs::path> note(const fs::path& recordFolder, const std::string& id, const fs::path& folder,
                             const fs::path& part) {
    if (recordFolder.empty() || !isId(id)) return std::nullopt;
    const ProcessIdentity owner = thisProcess();
    const nlohmann::json record{
        {"pid", owner.pid}, {"started", owner.started}, {"folder", folder.string()}, {"part", part.string()}};
    const fs::path file = recordFolder / (kRecordPrefix + id + ".json");
    if (!HomePaths::writeFileAtomically(file, record.dump() + "\n")) return std::nullopt;
    return file;
}

void forget(const std::optional<fs::path>& record) {
    if (!record) return;
    std::error_code error;
    fs::remove(*record, error);
}

std::vector<fs::path> removeLeftBehind(const fs::path& recordFolder) {
    std::vector<fs::path> removed;
    std::error_code error;
    // A folder that is missing or cannot be opened gives an empty iteration, not an exception.
    for (const auto& entry : fs::directory_iterator(recordFolder, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(kRecordPrefix) || !name.ends_with(".json")) continue;
        const size_t prefix = std::string(kRecordPrefix).size();
        // "logs-export-0123456789abcdef.json" has 33 characters; less 12 for the prefix and 5 for
        // ".json", 16 remain. The two ends cannot overlap, as one ends in "-" and the other starts
        // with ".", so the subtraction does not wrap.
        const std::string id = name.substr(prefix, name.size() - prefix - std::string(".json").size());
        if (!isId(id)) continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        // Text that does not parse becomes a JSON null, which the next test skips; such a file
        // stays where it is.
        const auto record = parseBoundedJson(std::string_view(text.str())).value_or(nlohmann::json());
        if (!record.is_object()) continue;
        const auto owner = ownerOf(record);
        if (!owner || isRunning(*owner)) continue;  // a run that still works keeps its paths
        // The names are checked against the id from the file name, so a record that points at
        // "/home/x/Documents" removes nothing.
        removeNamed(record, id, removed);
        std::error_code gone;
        fs::remove(entry.path(), gone);
    }
    return removed;
}

}  // namespace tarnwick::LogsExportLeftovers
