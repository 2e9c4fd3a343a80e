#pragma once
// Runs a shell command with its output and errors thrown away.

#include <cstdlib>
#include <string>

namespace tarnwick::testing {

// True when `command` exits with status 0.
inline bool runQuietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace tarnwick::testing
