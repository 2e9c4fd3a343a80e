#pragma once
// The command line of `tarnwick`, checked before anything else runs: --help and
// --version answer and exit 0; an unknown option, a missing value, a mode's
// bad value, or an argument that is no tarnwick:// URL the app carries out (a
// word, a file or web address, an unknown action) is one line naming it and
// exit 2. Everything else goes on to the launch, where each mode keeps its
// own handler.

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/CommandLineOptions.hpp"

namespace tarnwick {

// Every option the app understands, in the order --help lists them.
const std::vector<CommandLineOption>& appCommandLineOptions();

// The --help text.
std::string appUsage();

// "tarnwick 1.0.2 (1000299)"
std::string appVersionLine();

// The longest refusal line, the argument it quotes cut to fit.
inline constexpr size_t kLongestRefusal = 400;

// The refusal's line in the app's log file ("[command line] refused: …"),
// where a refusal of an argument no terminal shows (a link opened from a
// browser) is found.
void logCommandLineRefusal(const std::string& line);

// `arguments` includes the program path. Answers the exit status when the
// command line is settled here (help, version, an error), or nothing when the
// launch goes on. Help and version go to `out`, errors to `err` and, through
// `logRefusal`, to the log. A URL or command longer than the hand-over to the
// running copy takes is an error here.
std::optional<int> answerCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                                     const std::function<void(const std::string&)>& logRefusal = logCommandLineRefusal);

}  // namespace tarnwick
