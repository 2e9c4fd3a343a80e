/*
 * Matches arguments against a table of options and prints the same table as help. parseCommandLine
 * walks the arguments once and records each use under the option's main name, found by findOption,
 * so has and value compare main names alone. Failures are not thrown: they end the walk with error
 * set, and what was parsed up to then stays in the result. processIDAfter needs no table and
 * searches the raw arguments itself.
 */
#include "platform/CommandLineOptions.hpp"

#include <algorithm>
#include <charconv>

namespace tarnwick {

namespace {

// A lone "-" is a plain argument, while a negative number such as "-5" looks like an option.
bool looksLikeOption(std::string_view text) { return text.size() > 1 && text.front() == '-'; }

// The result points into `options`, so it holds only while that vector lives unchanged. The first
// matching entry wins.
const CommandLineOption* findOption(const std::vector<CommandLineOption>& options, std::string_view name) {
    for (const auto& option : options) {
        if (option.name == name) return &option;
        if (std::find(option.aliases.begin(), option.aliases.end(), name) != option.aliases.end()) return &option;
    }
    return nullptr;
}

std::string spelling(const CommandLineOption& option) {
    std::string text = option.name;
    for (const auto& alias : option.aliases) text += ", " + alias;
    if (option.value == CommandLineOption::Value::required) text += " " + option.valueName;
    if (option.value == CommandLineOption::Value::optional) text += " [" + option.valueName + "]";
    return text;
}

}  // namespace

bool ParsedCommandLine::has(std::string_view name) const {
    return std::any_of(given.begin(), given.end(), [&](const Given& g) { return g.name == name; });
}

// Searches from the back, so a later use overrides an earlier one. A use without a value gives an
// empty string; nullopt means the option was not given.
std::optional<std::string> ParsedCommandLine::value(std::string_view name) const {
    for (auto it = given.rbegin(); it != given.rend(); ++it)
        if (it->name == name) return it->values.empty() ? std::string() : it->values.front();
    return std::nullopt;
}

ParsedCommandLine parseCommandLine(const std::vector<CommandLineOption>& options,
                                   const std::vector<std::string>& arguments, bool positionalAllowed) {
    ParsedCommandLine parsed;
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || !looksLikeOption(argument)) {
            if (!positionalAllowed) {
                parsed.error = "unexpected argument '" + argument + "'";
                return parsed;
            }
            parsed.positional.push_back(argument);
            continue;
        }
        const auto equals = argument.find('=');
        // Without "=", `equals` is npos and the whole argument is the name. Only the first "="
        // splits: "--set=a=b" gives name "--set" and value "a=b".
        const std::string name = argument.substr(0, equals);
        const CommandLineOption* option = findOption(options, name);
        if (!option) {
            parsed.error = "unknown option '" + name + "'";
            return parsed;
        }
        ParsedCommandLine::Given given{option->name, {}};
        using Value = CommandLineOption::Value;
        if (equals != std::string::npos) {
            if (option->value == Value::none) {
                parsed.error = "option '" + name + "' takes no value";
                return parsed;
            }
            // "--name=" stores one empty value, which counts as given for a required option.
            given.values.push_back(argument.substr(equals + 1));
        }
        if (option->value == Value::required) {
            // Text after "=" is the first of the `count` values: with count 2, "--size=3 4" yields
            // "3" and "4".
            while (static_cast<int>(given.values.size()) < option->count) {
                // Only a leading "--" is refused here, so a required value may be "-5" or "-",
                // which an optional one takes only in the second case.
                if (i + 1 >= arguments.size() || arguments[i + 1].rfind("--", 0) == 0) {
                    parsed.error = "option '" + name + "' needs a value (" + option->valueName + ")";
                    return parsed;
                }
                // Moving `i` on keeps the outer loop from reading the value again as an argument.
                given.values.push_back(arguments[++i]);
            }
        } else if (option->value == Value::optional && equals == std::string::npos && i + 1 < arguments.size() &&
                   !looksLikeOption(arguments[i + 1])) {
            given.values.push_back(arguments[++i]);
        }
        parsed.given.push_back(std::move(given));
    }
    return parsed;
}

std::string commandLineUsage(std::string_view synopsis, std::string_view about,
                             const std::vector<CommandLineOption>& options) {
    // An option spelled wider than the column has its help on the next line.
    constexpr size_t kWidest = 28;
    size_t width = 0;
    for (const auto& option : options) {
        const size_t size = spelling(option).size();
        // Spellings over the limit are left out, so one long option does not push the help column
        // right for the others.
        if (size <= kWidest) width = std::max(width, size);
    }
    std::string text = "usage: " + std::string(synopsis) + "\n\n" + std::string(about) + "\n\noptions:\n";
    for (const auto& option : options) {
        const std::string left = spelling(option);
        // Both branches start the help at the same column: with width 10, two spaces, the padded
        // spelling and two more make 14, which is also width + 4.
        if (left.size() > width) text += "  " + left + "\n" + std::string(width + 4, ' ') + option.help + "\n";
        else text += "  " + left + std::string(width - left.size() + 2, ' ') + option.help + "\n";
    }
    return text;
}

std::optional<int32_t> processIDAfter(const std::vector<std::string>& arguments, std::string_view option) {
    // The min keeps the iterator valid when there are no arguments at all.
    const auto first = arguments.begin() + std::min<size_t>(1, arguments.size());
    const auto found = std::find(first, arguments.end(), option);
    if (found == arguments.end() || found + 1 == arguments.end()) return std::nullopt;
    std::string_view text = *(found + 1);
    // from_chars accepts a minus sign but not a plus, so a plus is dropped first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+' || (text.front() == '-' && text.size() == 1)) return std::nullopt;
    int32_t pid = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
    // The whole text has to be the number: "12x" stops early and "3000000000" overflows 32 bits,
    // and both give nullopt.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return pid;
}

}  // namespace tarnwick
