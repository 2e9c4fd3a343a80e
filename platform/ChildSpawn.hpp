#pragma once
// Starting another program. The app ignores SIGPIPE (a write to a connection
// whose other end went away comes back as an error), and an ignored signal
// stays ignored across exec: a program the app starts would never end on a
// broken pipe as programs expect to. Every program the app starts therefore
// begins with SIGPIPE at its default action and no signal blocked.
//
// spawnChild is posix_spawn (or posix_spawnp, with `searchPath`) with the
// process environment and those attributes (POSIX_SPAWN_SETSIGDEF,
// POSIX_SPAWN_SETSIGMASK). A child made with fork() calls
// resetSignalsForExec() before its exec.

#include <spawn.h>
#include <sys/types.h>

namespace tarnwick {

// posix_spawn's result: 0, or the error number.
int spawnChild(pid_t* pid, const char* program, const posix_spawn_file_actions_t* actions, char* const argv[],
               bool searchPath = false);

// Between fork and exec: async-signal-safe.
void resetSignalsForExec();

}  // namespace tarnwick
