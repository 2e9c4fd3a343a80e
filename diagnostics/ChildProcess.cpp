#include "diagnostics/ChildProcess.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "platform/ChildSpawn.hpp"

namespace tarnwick {

int runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    std::string name = program.string();
    std::vector<std::string> copies(arguments);
    std::vector<char*> argv{name.data()};
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (spawnChild(&pid, program.c_str(), nullptr, argv.data()) != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace tarnwick
