#pragma once
// Starting a program a person goes on to use (a settings app, an opener):
// found on PATH, started with an argument vector (never through a shell),
// its output to /dev/null, left to run on its own and reaped when it ends.
// Blocking only where a call says so.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The program's file in a folder of PATH (read at each call), or none. A name
// holding a slash is no PATH lookup and gives none.
std::optional<std::filesystem::path> findOnPath(std::string_view program);
bool onPath(std::string_view program);

// Starts argv[0] (searched on PATH); false when it could not be started.
bool spawnDetached(const std::vector<std::string>& argv);

// Starts it the same way and waits up to `settle` for it to give up: true
// when it still runs then, or ended with status 0 (as a program does that
// hands the request to a copy already running); false when it could not be
// started or ended with another status in that time. Blocks for up to `settle`.
bool spawnAndSettle(const std::vector<std::string>& argv, std::chrono::milliseconds settle);

}  // namespace tarnwick
