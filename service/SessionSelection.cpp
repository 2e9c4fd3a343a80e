/*
 * Turns the text parameters of a command into something it can act on: finds one by name whatever
 * its letter case, trims or lower-cases text, and maps a 1-based session number to a 0-based
 * choice. sessionSelection does not trim, so a number with a blank beside it is invalid unless the
 * caller passed it through trimmedText first.
 */
#include "service/SessionSelection.hpp"

#include <cctype>
#include <charconv>

namespace tarnwick {

namespace {
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
}  // namespace

std::string trimmedText(std::string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && isSpace(text[begin])) ++begin;
    while (end > begin && isSpace(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

std::string lowerCased(std::string_view text) {
    std::string out(text);
    // tolower is undefined for a negative char, such as a UTF-8 byte where char is signed, hence
    // the unsigned step.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

SessionSelection sessionSelection(const std::optional<std::string>& value, size_t count, bool absentMeansFirst) {
    if (!value || value->empty()) return absentMeansFirst ? SessionSelection::one(0) : SessionSelection::every();
    std::string_view digits = *value;
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return SessionSelection::invalid();
    // Also stops a second sign: from_chars would accept the minus left over from "+-1".
    for (char c : digits)
        if (c < '0' || c > '9') return SessionSelection::invalid();
    int64_t n = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // A number too large for int64_t ends here as an error.
    if (error != std::errc() || end != digits.data() + digits.size()) return SessionSelection::invalid();
    if (negative || n < 1) return SessionSelection::invalid();
    // With three sessions, "+3" gives index 2 and "4" falls through to invalid.
    if (static_cast<uint64_t>(n) <= count) return SessionSelection::one(static_cast<size_t>(n - 1));
    if (count == 0 && n == 1 && absentMeansFirst) return SessionSelection::one(0);
    return SessionSelection::invalid();
}

std::optional<std::string> parameterIgnoringCase(const CommandParameters& parameters, std::string_view lowerName) {
    for (const auto& [name, value] : parameters)
        if (lowerCased(name) == lowerName) return value;
    return std::nullopt;
}

}  // namespace tarnwick
