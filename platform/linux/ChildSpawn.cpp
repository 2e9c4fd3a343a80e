#include "platform/ChildSpawn.hpp"

#include <signal.h>

extern char** environ;

namespace tarnwick {

int spawnChild(pid_t* pid, const char* program, const posix_spawn_file_actions_t* actions, char* const argv[],
               bool searchPath) {
    posix_spawnattr_t attributes;
    if (const int rc = ::posix_spawnattr_init(&attributes); rc != 0) return rc;
    sigset_t defaults, none;
    ::sigemptyset(&defaults);
    ::sigaddset(&defaults, SIGPIPE);
    ::sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const int rc = searchPath ? ::posix_spawnp(pid, program, actions, &attributes, argv, environ)
                              : ::posix_spawn(pid, program, actions, &attributes, argv, environ);
    ::posix_spawnattr_destroy(&attributes);
    return rc;
}

void resetSignalsForExec() {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigemptyset(&standard.sa_mask);
    ::sigaction(SIGPIPE, &standard, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace tarnwick
