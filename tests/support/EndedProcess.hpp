#pragma once
// A process that has ended, as a record left by a crashed run names its owner:
// a child of the test's, killed and reaped, so that its pid and start time
// name no running process.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/ProcessIdentity.hpp"

namespace tarnwick::testing {

inline ProcessIdentity endedProcess() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    const ProcessIdentity identity{int32_t(child), processStartTime(int32_t(child)).value_or(0)};
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return identity;
}

}  // namespace tarnwick::testing
