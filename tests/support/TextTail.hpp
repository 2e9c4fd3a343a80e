#pragma once
// The end of a long text, such as a program's log, for a failure message; and
// how often a line was said in it.

#include <cstddef>
#include <string>

namespace tarnwick::testing {

// The last `count` characters of `text`, or all of it when it is shorter.
inline std::string tailOf(const std::string& text, size_t count) {
    return text.size() > count ? text.substr(text.size() - count) : text;
}

// How many times `part` occurs in `text` (overlapping ones counted).
inline size_t timesIn(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); !part.empty() && at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace tarnwick::testing
