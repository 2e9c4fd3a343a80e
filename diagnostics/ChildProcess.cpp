/*
 * Starts a program and blocks until it ends, folding every outcome into one int. Without a mask
 * the start goes through spawnChild(); with one, startMasked() forks by hand so that the umask can
 * be set between fork and exec. Both hand back 0 or an error number and fill in the pid, which
 * waitForExitStatus() then collects.
 */
#include "diagnostics/ChildProcess.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ChildSpawn.hpp"

namespace tarnwick {
namespace {

// fork and exec under `mask`; a pipe closed by the exec tells whether it ran.
int startMasked(pid_t* pid, const char* program, char* const argv[], mode_t mask) {
    int report[2];
    // O_CLOEXEC makes a successful exec close the child's write end, so the parent reads end of
    // file exactly when the program runs.
    if (::pipe2(report, O_CLOEXEC) != 0) return errno;
    const pid_t child = ::fork();
    if (child < 0) {
        // Kept before the two closes, which may overwrite errno.
        const int failure = errno;
        ::close(report[0]);
        ::close(report[1]);
        return failure;
    }
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        resetSignalsForExec();
        ::umask(mask);
        ::execv(program, argv);
        // execv returns only when it fails, so reaching this line means there is an error to
        // report.
        const int failure = errno;
        while (::write(report[1], &failure, sizeof failure) < 0 && errno == EINTR) {
        }
        ::_exit(127);
    }
    ::close(report[1]);
    int failure = 0;
    ssize_t n;
    // The parent's own write end has to be closed before this read, or end of file would never
    // arrive.
    while ((n = ::read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    *pid = child;
    // Bytes in the pipe mean the exec failed. The child is collected here because the caller waits
    // only after a start that returned 0.
    if (n > 0) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return failure ? failure : ENOEXEC;
    }
    return 0;
}

// An exit with 3 gives 3; an end by SIGKILL (9) gives 137. An interrupted wait is repeated, and
// another waitpid failure gives -1.
int waitForExitStatus(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// The null-terminated vector that exec expects. `pointers` points into `name` and `copies`, so the
// object must stay where it was built, and its strings unchanged, until the program has started.
struct Argv {
    std::string name;
    std::vector<std::string> copies;
    std::vector<char*> pointers;
    Argv(const std::filesystem::path& program, const std::vector<std::string>& arguments)
        : name(program.string()), copies(arguments) {
        pointers.push_back(name.data());
        for (auto& a : copies) pointers.push_back(a.data());
        pointers.push_back(nullptr);
    }
};

}  // namespace

int runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               std::optional<mode_t> fileCreationMask) {
    Argv argv(program, arguments);
    pid_t pid = 0;
    const int started = fileCreationMask ? startMasked(&pid, program.c_str(), argv.pointers.data(), *fileCreationMask)
                                         : spawnChild(&pid, program.c_str(), nullptr, argv.pointers.data());
    if (started != 0) return -1;
    return waitForExitStatus(pid);
}

int runProgramInto(const std::filesystem::path& program, const std::vector<std::string>& arguments, int output) {
    Argv argv(program, arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = spawnChild(&pid, program.c_str(), &actions, argv.pointers.data());
    // The actions matter only during the spawn, so they are released before the wait, whether or
    // not the start worked.
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    return waitForExitStatus(pid);
}

}  // namespace tarnwick
