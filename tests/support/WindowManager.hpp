#pragma once
// A window manager (openbox, when installed) on a private X server while the
// object lives, so that windows get frames and title bars as on a desktop;
// nothing runs where openbox is missing (check running()).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::testing {

inline constexpr const char* kOpenbox = "/usr/bin/openbox";

class WindowManager {
public:
    // `home` holds the manager's own settings and caches.
    WindowManager(const std::string& display, const std::filesystem::path& home) {
        if (::access(kOpenbox, X_OK) != 0) return;
        std::vector<std::string> env{"DISPLAY=" + display, "HOME=" + home.string(),
                                     "XDG_CONFIG_HOME=" + (home / "config").string(),
                                     "XDG_CACHE_HOME=" + (home / "cache").string()};
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const char* argv[] = {kOpenbox, "--sm-disable", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (::posix_spawn(&pid_, kOpenbox, &actions, nullptr, const_cast<char**>(argv), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~WindowManager() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

}  // namespace tarnwick::testing
