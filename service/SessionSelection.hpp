#pragma once
// Reading a "session" value of a command against the session list: one
// session (a 0-based index), every session, or invalid. Shared by the
// automation and the display commands.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

struct SessionSelection {
    enum class Kind { one, every, invalid };
    Kind kind = Kind::invalid;
    size_t index = 0;  // kind one
    bool operator==(const SessionSelection&) const = default;
    static SessionSelection one(size_t index) { return {Kind::one, index}; }
    static SessionSelection every() { return {Kind::every, 0}; }
    static SessionSelection invalid() { return {Kind::invalid, 0}; }
};

// An absent or empty value selects the first session when `absentMeansFirst`,
// else every session. Otherwise a whole decimal number n (optional sign, no
// spaces) from 1 to `count`; n = 1 with no session is index 0 when
// `absentMeansFirst` (the caller makes the first session); anything else is
// invalid.
SessionSelection sessionSelection(const std::optional<std::string>& value, size_t count, bool absentMeansFirst);

// Command parameters: names as given, values as given.
using CommandParameters = std::map<std::string, std::string>;

// The value of the first parameter whose lower-cased name equals `lowerName`.
std::optional<std::string> parameterIgnoringCase(const CommandParameters& parameters, std::string_view lowerName);

// Trimmed of white space and line breaks at both ends.
std::string trimmedText(std::string_view text);
std::string lowerCased(std::string_view text);

}  // namespace tarnwick
