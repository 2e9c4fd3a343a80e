#pragma once
// A text with its ASCII capitals made small, byte by byte; other bytes stay.

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace tarnwick {

inline std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

}  // namespace tarnwick
