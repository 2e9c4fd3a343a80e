#include "session/ReceiverLogRedaction.hpp"

#include <array>
#include <cctype>
#include <optional>

namespace tarnwick {

namespace {

constexpr size_t kLongestKeptHexRun = 31;
constexpr size_t kShortestFingerprintGroups = 8;
constexpr size_t kShortestBase64Token = 32;

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool isAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool isNamePart(char c) { return isAlnum(c) || c == '.' || c == '_' || c == '-' || c == '+' || c == '%'; }
bool isPathEnd(char c) { return c == '/' || std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\''; }
bool isBase64(char c) { return isAlnum(c) || c == '+' || c == '/'; }

// A stretch of the text to write as `replacement` (kept as written when empty).
struct Span {
    size_t end = 0;
    std::string_view replacement;
};

size_t skipSlashes(std::string_view text, size_t at) {
    while (at < text.size() && text[at] == '/') ++at;
    return at;
}

// A home folder's path from `at`: "/Users/name" or "/home/name", any run of
// slashes standing for one. Returns the end of the folders before the name.
// Looked for only where a run of slashes starts.
std::optional<size_t> homePrefixAt(std::string_view text, size_t at) {
    static constexpr std::array<std::string_view, 2> kFolders{"Users", "home"};
    if (text[at] != '/' || (at > 0 && text[at - 1] == '/')) return std::nullopt;
    const size_t folder = skipSlashes(text, at);
    for (auto name : kFolders) {
        if (text.substr(folder, name.size()) != name) continue;
        const size_t after = folder + name.size();
        if (after < text.size() && text[after] == '/') return skipSlashes(text, after);
    }
    return std::nullopt;
}

// Pairs of hex digits joined by colons, as certificate and key fingerprints
// are written. Fewer pairs (a time, a hardware address) are kept as written up
// to their last colon, so that the scan does not start again inside them.
std::optional<Span> fingerprintAt(std::string_view text, size_t at) {
    size_t groups = 0, end = at, lastColonEnd = at;
    while (end + 1 < text.size() && isHex(text[end]) && isHex(text[end + 1])) {
        ++groups;
        end += 2;
        if (end < text.size() && text[end] == ':') {
            lastColonEnd = ++end;
            continue;
        }
        break;
    }
    const bool wholeWord = end == text.size() || !isAlnum(text[end]);
    if (groups >= kShortestFingerprintGroups && wholeWord) {
        if (text[end - 1] == ':') --end;  // a closing colon is the text's own
        return Span{end, "<fingerprint>"};
    }
    if (lastColonEnd > at) return Span{lastColonEnd, ""};
    return std::nullopt;
}

// A whole word of hex digits, "0x" first or not: kept up to 31 digits, replaced when longer.
std::optional<Span> hexRunAt(std::string_view text, size_t at) {
    const bool prefixed = text.substr(at, 2) == "0x" || text.substr(at, 2) == "0X";
    const size_t digits = prefixed ? at + 2 : at;
    size_t end = digits;
    while (end < text.size() && isHex(text[end])) ++end;
    if (end == digits) return std::nullopt;
    if (end < text.size() && isAlnum(text[end])) return std::nullopt;
    return Span{end, end - digits > kLongestKeptHexRun ? "<hex>" : ""};
}

// A long base64 word with its padding that mixes capitals, small letters and
// digits. A word that starts with a slash is a path, not a token.
std::optional<Span> base64TokenAt(std::string_view text, size_t at) {
    if (text[at] == '/') return std::nullopt;
    bool upper = false, lower = false, digit = false;
    size_t end = at;
    for (; end < text.size() && isBase64(text[end]); ++end) {
        const auto c = static_cast<unsigned char>(text[end]);
        upper = upper || std::isupper(c);
        lower = lower || std::islower(c);
        digit = digit || std::isdigit(c);
    }
    const size_t length = end - at;
    for (int pad = 0; pad < 2 && end < text.size() && text[end] == '='; ++pad) ++end;
    if (length < kShortestBase64Token || !(upper && lower && digit)) return std::nullopt;
    return Span{end, "<token>"};
}

// The secret-looking word that starts at `at`, when one does. `before` is the
// last character written so far: after a replacement that is its closing '>',
// so the word right after a replaced one is judged as a later pass over the
// output would judge it, and one pass takes out all that passes would.
std::optional<Span> wordAt(std::string_view text, size_t at, char before) {
    if (isAlnum(before)) return std::nullopt;
    if (auto span = fingerprintAt(text, at)) return span;
    if (auto span = hexRunAt(text, at); span && !span->replacement.empty()) return span;
    if (!isBase64(before))
        if (auto span = base64TokenAt(text, at)) return span;
    return hexRunAt(text, at);
}

}  // namespace

std::string redactedReceiverLog(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (auto userAt = homePrefixAt(text, i)) {
            size_t end = *userAt;
            while (end < text.size() && !isPathEnd(text[end])) ++end;
            const auto user = text.substr(*userAt, end - *userAt);
            out.append(text.substr(i, *userAt - i));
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
        if (auto span = wordAt(text, i, out.empty() ? ' ' : out.back())) {
            out.append(span->replacement.empty() ? text.substr(i, span->end - i) : span->replacement);
            i = span->end;
            continue;
        }
        out.push_back(text[i]);
        ++i;
    }
    return out;
}

}  // namespace tarnwick
