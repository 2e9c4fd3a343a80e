#include "tests/support/XvfbServer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <vector>

#include "tests/support/TestSupport.hpp"
#include "tests/support/XDisplayReservation.hpp"

extern char** environ;

namespace tarnwick::testing {

XvfbServer::XvfbServer(int width, int height, const std::string& extraArguments)
    : reservation_(std::make_unique<XDisplayReservation>()) {
    if (!hasProgram("Xvfb")) {
        failure_ = "Xvfb is not installed";
        return;
    }
    if (!reservation_->held()) {
        failure_ = "no free display number for Xvfb";
        return;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        failure_ = "no pipe";
        return;
    }
    // Xvfb runs on the display reserved for it and writes its number to the
    // fd we give it once it listens.
    const int childFd = ::dup(fds[1]);  // without close-on-exec
    std::vector<std::string> args{"Xvfb", reservation_->display(), "-nolock", "-displayfd", std::to_string(childFd),
                                  "-screen", "0",
                                  std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp",
                                  "-noreset"};
    std::istringstream extra(extraArguments);
    for (std::string a; extra >> a;) args.push_back(a);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(childFd);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        pid_ = -1;
        failure_ = std::string("Xvfb could not start: ") + std::strerror(rc);
        return;
    }
    const std::string number = readDisplayNumber(fds[0], 10000);
    ::close(fds[0]);
    if (number.empty()) {
        failure_ = "Xvfb did not report a display";
        return;
    }
    display_ = ":" + number;
}

// Xvfb can miss a SIGTERM that arrives just before it goes back to waiting
// (it then sleeps on): the signal is sent again every 200 ms, and after 5 s
// the server is killed.
XvfbServer::~XvfbServer() {
    if (pid_ <= 0) return;
    for (int tick = 0; tick < 25; ++tick) {
        ::kill(pid_, SIGTERM);
        for (int wait = 0; wait < 20; ++wait) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
            ::usleep(10000);
        }
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

}  // namespace tarnwick::testing
