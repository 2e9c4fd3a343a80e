/*
 * Reads a number from a trigger file, spreads a number of rounds into single moves, and appends
 * finished lines to a results file. The functions share nothing but the two paths in Files. File
 * system errors come back as an empty value or false, or are dropped, so a full disk or a missing
 * folder doesn't throw out of these calls.
 */
#include "input/trackpad/TrackpadFollowsLab.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/HomePaths.hpp"

namespace tarnwick::TrackpadFollowsLab {

const char* toString(Direction direction) { return direction == Direction::toIMac ? "toIMac" : "toMac"; }

Files defaultFiles() {
    const auto folder = HomePaths::logs();
    return Files{folder / kTriggerName, folder / kResultsName};
}

std::optional<std::string> readTrigger(const Files& files) {
    // The error code keeps exists() from throwing; a check that fails counts as no trigger.
    std::error_code error;
    if (!std::filesystem::exists(files.trigger, error)) return std::nullopt;
    std::ifstream in(files.trigger, std::ios::binary);
    if (!in) return std::string();
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<int> parseTrigger(std::string_view text) {
    auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    // Three characters at most keep the value under 1000, so the sum below can't overflow: " 007 "
    // gives 7, while "101" and "+5" give none.
    if (text.empty() || text.size() > 3) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 100) return std::nullopt;
    return value;
}

// A round is a move away and a move back, so the device ends where it began: two rounds starting
// on the Mac give toIMac, toMac, toIMac, toMac.
std::vector<Direction> plan(int rounds, bool startsOnMac) {
    std::vector<Direction> out;
    for (int i = 0; i < rounds; ++i) {
        out.push_back(startsOnMac ? Direction::toIMac : Direction::toMac);
        out.push_back(startsOnMac ? Direction::toMac : Direction::toIMac);
    }
    return out;
}

bool appendRow(const std::string& line, const Files& files) {
    std::error_code error;
    std::filesystem::create_directories(files.results.parent_path(), error);
    const int fd = ::open(files.results.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t written = 0;
    while (written < line.size()) {
        // A write may take only part of the line, so the loop goes on from where it stopped; an
        // interrupted call is simply tried again.
        const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    ::close(fd);
    return written == line.size();
}

void removeTrigger(const Files& files) {
    std::error_code error;
    std::filesystem::remove(files.trigger, error);
}

}  // namespace tarnwick::TrackpadFollowsLab
