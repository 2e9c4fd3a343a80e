#pragma once
// The end of a long text, such as a program's log, for a failure message; how
// often a line was said in it; and the last line that begins a certain way.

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

// The last line of `text` that begins with `prefix`, from `from` on (that
// line from the prefix to its end); empty when there is none.
inline std::string lastLineFrom(const std::string& text, const std::string& prefix, size_t from = 0) {
    std::string found;
    for (size_t at = text.find(prefix, from); at != std::string::npos; at = text.find(prefix, at + 1))
        found = text.substr(at, text.find('\n', at) - at);
    return found;
}

}  // namespace tarnwick::testing
