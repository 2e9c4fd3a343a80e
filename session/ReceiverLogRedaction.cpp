#include "session/ReceiverLogRedaction.hpp"

#include <array>
#include <cctype>

namespace tarnwick {

namespace {

constexpr size_t kLongestKeptHexRun = 31;

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool isNamePart(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '.' || c == '_' || c == '-' || c == '+' || c == '%';
}
bool isPathEnd(char c) { return c == '/' || std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\''; }

// The home-folder prefix that starts at `at`, if one does.
std::string_view homePrefixAt(std::string_view text, size_t at) {
    static constexpr std::array<std::string_view, 2> kPrefixes{"/Users/", "/home/"};
    for (auto prefix : kPrefixes)
        if (text.substr(at, prefix.size()) == prefix) return prefix;
    return {};
}

}  // namespace

std::string redactedReceiverLog(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (auto prefix = homePrefixAt(text, i); !prefix.empty()) {
            size_t end = i + prefix.size();
            while (end < text.size() && !isPathEnd(text[end])) ++end;
            const auto user = text.substr(i + prefix.size(), end - i - prefix.size());
            out.append(prefix);
            out.append(user.empty() || user == "Shared" ? std::string(user) : std::string("<user>"));
            i = end;
            continue;
        }
        if (text[i] == '@' && !out.empty() && isNamePart(out.back())) {
            size_t end = i + 1;
            while (end < text.size() && isNamePart(text[end])) ++end;
            const auto domain = text.substr(i + 1, end - i - 1);
            if (domain.find('.') != std::string_view::npos) {
                while (!out.empty() && isNamePart(out.back())) out.pop_back();
                out.append("<email>");
                i = end;
                continue;
            }
        }
        if (isHex(text[i]) && (out.empty() || !std::isalnum(static_cast<unsigned char>(out.back())))) {
            size_t end = i;
            while (end < text.size() && isHex(text[end])) ++end;
            const bool wholeWord = end == text.size() || !std::isalnum(static_cast<unsigned char>(text[end]));
            if (wholeWord && end - i > kLongestKeptHexRun) {
                out.append("<hex>");
                i = end;
                continue;
            }
            out.append(text.substr(i, end - i));
            i = end;
            continue;
        }
        out.push_back(text[i]);
        ++i;
    }
    return out;
}

}  // namespace tarnwick
