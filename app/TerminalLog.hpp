#pragma once
// What the terminal shows of the app's log. By default the status lines (which
// the app writes there itself) and the log's errors, each as one "tarnwick: …"
// line; with --verbose, or TK_LOG_STDERR=1, every line of the log as the log
// file has it. The log file keeps every line either way. FFmpeg's own lines
// join the log rather than the terminal.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Log.hpp"

namespace tarnwick {

// `arguments` includes the program path; `variable` reads the environment.
bool terminalMirrorsLog(const std::vector<std::string>& arguments,
                        const std::function<std::optional<std::string>(const char*)>& variable);

// The terminal's line for a log line it shows by default, or nothing.
std::optional<std::string> terminalErrorLine(LogLevel level, const std::string& text);

// Sets this process's log up so (before any thread starts).
void settleTerminalLog(const std::vector<std::string>& arguments);

}  // namespace tarnwick
