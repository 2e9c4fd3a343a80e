#pragma once
// The end of a long text, such as a program's log, for a failure message.

#include <cstddef>
#include <string>

namespace tarnwick::testing {

// The last `count` characters of `text`, or all of it when it is shorter.
inline std::string tailOf(const std::string& text, size_t count) {
    return text.size() > count ? text.substr(text.size() - count) : text;
}

}  // namespace tarnwick::testing
