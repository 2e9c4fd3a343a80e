#pragma once
// The night test's two files in the log folder: the trigger someone puts there
// to ask for a test (read and removed here), and the results file that grows
// by one tab-separated line per move. No state; main queue.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::TrackpadFollowsLab {

inline constexpr const char* kTriggerName = "Tarnwick.trackpad-switch-test";
inline constexpr const char* kResultsName = "Tarnwick.trackpad-switch.tsv";

struct Files {
    std::filesystem::path trigger;
    std::filesystem::path results;
    bool operator==(const Files&) const = default;
};

enum class Direction { toIMac, toMac };
const char* toString(Direction direction);

// Both files in HomePaths' log (state) folder.
Files defaultFiles();
// The trigger's text; none without the file; empty when it cannot be read.
std::optional<std::string> readTrigger(const Files& files);
// 1 to 100 written in at most three ASCII digits, blanks around allowed.
std::optional<int> parseTrigger(std::string_view text);
std::vector<Direction> plan(int rounds, bool startsOnMac);
// Appends one line (with its line feed); the file is made owner-only. A
// failure drops only this line, never the rows already there.
bool appendRow(const std::string& line, const Files& files);
void removeTrigger(const Files& files);

}  // namespace tarnwick::TrackpadFollowsLab
