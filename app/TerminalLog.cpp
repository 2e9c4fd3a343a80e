/*
 * Picks one of two settings for standard error, the whole log or just its errors, from the
 * arguments and one environment variable; `settleTerminalLog` applies the choice.
 */
#include "app/TerminalLog.hpp"

#include <iostream>

#include "pipeline/linux/LibavLog.hpp"
#include "platform/Environment.hpp"

namespace tarnwick {

bool terminalMirrorsLog(const std::vector<std::string>& arguments,
                        const std::function<std::optional<std::string>(const char*)>& variable) {
    if (variable("TK_LOG_STDERR") == std::optional<std::string>("1")) return true;
    // Index 0 is the program path. A bare `--` ends the options, so `tarnwick -- --verbose` does
    // not mirror the log.
    for (size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == "--") break;
        if (arguments[i] == "--verbose") return true;
    }
    return false;
}

std::optional<std::string> terminalErrorLine(LogLevel level, const std::string& text) {
    if (level < LogLevel::error) return std::nullopt;
    return "tarnwick: " + text;
}

void settleTerminalLog(const std::vector<std::string>& arguments) {
    // Stands before the early return so that both settings get it.
    routeLibavLogToAppLog();
    if (terminalMirrorsLog(arguments, [](const char* name) { return Environment::get(name); })) return;
    Log::setStandardErrorEnabled(false);
    Log::setObserver([](const std::string&, LogLevel level, const std::string& text) {
        if (auto line = terminalErrorLine(level, text)) std::cerr << (*line + "\n") << std::flush;
    });
}

}  // namespace tarnwick
