#pragma once
// The display colour profiles installed on this computer: the ICC files of the
// colour folders whose header names the display class, each named by its own
// description and listed in the order people read names (digits as numbers).
// Reads only the file system; touches no shared state, so it may run on any
// thread.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

struct InstalledColourProfile {
    std::filesystem::path url;
    std::string name;

    const std::filesystem::path& id() const { return url; }
    bool operator==(const InstalledColourProfile&) const = default;

    // The system's, colord's and the user's profile folders, in that order.
    static std::vector<std::string> defaultFolders();
    // Every display-class profile under the folders (a leading "~" is the home
    // folder), sorted by name; equal names keep their scan order, and a profile
    // found twice is listed twice. Unreadable folders and files are left out.
    static std::vector<InstalledColourProfile> scan(const std::vector<std::string>& folders);
    // The entry of one profile file, without the class check; none when the file
    // is not a profile or has no description.
    static std::optional<InstalledColourProfile> fromFile(const std::filesystem::path& file);
};

}  // namespace tarnwick
