#pragma once
// White space and line breaks trimmed from both ends of a text.

#include <cctype>
#include <string_view>

namespace tarnwick {

inline std::string_view trimWhitespace(std::string_view text) {
    auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace tarnwick
