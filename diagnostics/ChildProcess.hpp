#pragma once
// Runs a program by its absolute path with an argument vector, never through
// a shell, and waits for it. Blocking: call it off the main queue.

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick {

// The exit status, 128 + the signal that ended it, or -1 when it could not be started.
int runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace tarnwick
