// A program the app starts begins with SIGPIPE at its default action, though
// the app itself ignores it (the test programs do too, as the app does) and
// an ignored signal stays ignored across exec; and with no signal blocked.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "platform/ChildSpawn.hpp"

using namespace tarnwick;

namespace {

// Exits with 1 when the shell (and so the sed it starts) ignores SIGPIPE, 2
// when it has any signal blocked, 0 when neither.
const char* kReport =
    "ign=0x$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/self/status); "
    "blk=0x$(sed -n 's/^SigBlk:[[:space:]]*//p' /proc/self/status); "
    "[ $(( ign >> 12 & 1 )) -eq 1 ] && exit 1; [ $(( blk )) -ne 0 ] && exit 2; exit 0";

int exitStatus(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct IgnoredPipeAndBlockedSignal {
    IgnoredPipeAndBlockedSignal() {
        previous = std::signal(SIGPIPE, SIG_IGN);
        sigset_t usr;
        sigemptyset(&usr);
        sigaddset(&usr, SIGUSR2);
        pthread_sigmask(SIG_BLOCK, &usr, &mask);
    }
    ~IgnoredPipeAndBlockedSignal() {
        pthread_sigmask(SIG_SETMASK, &mask, nullptr);
        std::signal(SIGPIPE, previous);
    }
    void (*previous)(int);
    sigset_t mask;
};

}  // namespace

TEST(ChildSpawn, ChildrenStartWithSigpipeAtItsDefaultAndNothingBlocked) {
    IgnoredPipeAndBlockedSignal app;
    std::string sh = "/bin/sh", c = "-c", script = kReport;
    char* argv[] = {sh.data(), c.data(), script.data(), nullptr};
    {
        // As a program started plainly sees it: the bits are really set here.
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::execv("/bin/sh", argv);
            ::_exit(127);
        }
        EXPECT_EQ(exitStatus(pid), 1) << "the check sees an ignored SIGPIPE";
    }
    for (bool searchPath : {false, true}) {
        pid_t pid = 0;
        ASSERT_EQ(spawnChild(&pid, searchPath ? "sh" : "/bin/sh", nullptr, argv, searchPath), 0);
        EXPECT_EQ(exitStatus(pid), 0) << (searchPath ? "posix_spawnp" : "posix_spawn");
    }
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        resetSignalsForExec();
        ::execv("/bin/sh", argv);
        ::_exit(127);
    }
    EXPECT_EQ(exitStatus(pid), 0) << "fork and exec";
    EXPECT_EQ(std::signal(SIGPIPE, SIG_IGN), SIG_IGN) << "this process keeps ignoring it";
}
