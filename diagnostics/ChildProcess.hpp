#pragma once
// Runs a program by its absolute path with an argument vector, never through
// a shell, and waits for it. Blocking: call it off the main queue.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// The exit status, 128 + the signal that ended it, or -1 when it could not be
// started. With `fileCreationMask` the program runs under that umask, so the
// files it creates have no more rights than the mask leaves from their first
// byte (the app's own umask stays as it is).
int runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               std::optional<mode_t> fileCreationMask = std::nullopt);

// The same, the program's standard output written to `output` (an open file)
// and what it says on standard error dropped.
int runProgramInto(const std::filesystem::path& program, const std::vector<std::string>& arguments, int output);

}  // namespace tarnwick
