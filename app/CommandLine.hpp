#pragma once
// The command line of `tarnwick`, checked before anything else runs: --help and
// --version answer and exit 0; an unknown option, a missing value, a mode's
// bad value, or an argument that is no tarnwick:// URL the app carries out (a
// word, a file or web address, an unknown action) is one line naming it and
// exit 2. Everything else goes on to the launch, where each mode keeps its
// own handler.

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

// `arguments` includes the program path. Answers the exit status when the
// command line is settled here (help, version, an error), or nothing when the
// launch goes on. Help and version go to `out`, errors to `err`.
std::optional<int> answerCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace tarnwick
