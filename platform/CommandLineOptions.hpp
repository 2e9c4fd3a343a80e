#pragma once
// A program's options as a table: the parse that checks every argument against
// it (an unknown option or a missing value is an error naming it) and the usage
// text with one line per option.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct CommandLineOption {
    enum class Value { none, required, optional };
    std::string name;                  // "--receiver"
    std::vector<std::string> aliases;  // other spellings of the same option
    Value value = Value::none;
    std::string valueName;             // "HOST"; a required option with `count` values names them all
    int count = 1;                     // how many values a required option takes
    std::string help;                  // one line
};

struct ParsedCommandLine {
    struct Given {
        std::string name;  // the option's main name, whichever spelling was used
        std::vector<std::string> values;
    };
    std::vector<Given> given;             // in the order given
    std::vector<std::string> positional;  // arguments that are not options
    std::string error;                    // empty when every argument was understood

    bool ok() const { return error.empty(); }
    bool has(std::string_view name) const;
    // The first value of the last use of `name`.
    std::optional<std::string> value(std::string_view name) const;
};

// Checks `arguments` (the program path excluded) against `options`. A value is
// the text after "=" or the next argument; a required value is missing when
// there is no next argument or it is itself an option ("--…"). An optional
// value is taken from the next argument only when that is not an option.
// "--" ends the options. `positionalAllowed` false makes any other argument an
// error. The first error stops the parse.
ParsedCommandLine parseCommandLine(const std::vector<CommandLineOption>& options,
                                   const std::vector<std::string>& arguments, bool positionalAllowed);

// The process id after the first `option` of `arguments` (the program path
// first, never an option): a decimal 32-bit integer with an optional sign, as
// a watchdog copy of the app is given its parent.
std::optional<int32_t> processIDAfter(const std::vector<std::string>& arguments, std::string_view option);

// "usage: <synopsis>\n\n<about>\n\noptions:\n  --name VALUE   help\n…"
std::string commandLineUsage(std::string_view synopsis, std::string_view about,
                             const std::vector<CommandLineOption>& options);

}  // namespace tarnwick
