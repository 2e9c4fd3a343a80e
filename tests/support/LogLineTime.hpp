#pragma once
// When the app logged a line: the local time stamp that opens each line of its
// log ("2024-05-01 12:00:00.123 ...").

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

namespace tarnwick::testing {

// The time stamp of the first line of `log` holding `words`, in milliseconds
// since the epoch; none when no line holds them.
inline std::optional<int64_t> lineTime(const std::string& log, const std::string& words) {
    const auto at = log.find(words);
    if (at == std::string::npos) return std::nullopt;
    const auto start = log.rfind('\n', at);
    const std::string stamp = log.substr(start == std::string::npos ? 0 : start + 1, 23);
    std::tm when{};
    int milliseconds = 0;
    if (std::sscanf(stamp.c_str(), "%d-%d-%d %d:%d:%d.%d", &when.tm_year, &when.tm_mon, &when.tm_mday, &when.tm_hour,
                    &when.tm_min, &when.tm_sec, &milliseconds) != 7)
        return std::nullopt;
    when.tm_year -= 1900;
    when.tm_mon -= 1;
    when.tm_isdst = -1;
    return int64_t(std::mktime(&when)) * 1000 + milliseconds;
}

}  // namespace tarnwick::testing
