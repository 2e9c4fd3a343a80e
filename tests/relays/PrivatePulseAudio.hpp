#pragma once
// A private user-mode PulseAudio for tests: its own runtime and home folders,
// a null sink "Speakers" (the default) and, unless told otherwise, a null sink
// named as the driver's iMac output, reached over its own socket. Asked to,
// it remembers the default output and input as a desktop's does
// (module-default-device-restore). failure() says why it could not start
// (the test skips with it). restart() kills it and starts it again, as a
// sound server that crashes and comes back.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "relays/SoundOutputs.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick::testing {

// A user-mode PulseAudio with its own runtime and home folders.
class PrivatePulseAudio {
public:
    // `driverOutput` false: no sink stands in for the driver's iMac output.
    explicit PrivatePulseAudio(bool driverOutput = true, bool remembersDefaults = false)
        : driverOutput_(driverOutput), remembersDefaults_(remembersDefaults) {
        if (!hasProgram("pulseaudio") || !hasProgram("pactl")) {
            failure_ = "pulseaudio or pactl is not installed";
            return;
        }
        ::chmod(dir_.path().c_str(), 0700);
        socket_ = (dir_ / "native").string();
        start();
    }
    ~PrivatePulseAudio() { end(SIGTERM); }

    // The daemon killed without a word (SIGKILL) and started again on the same
    // socket, with what it remembers kept; false (failure() says why) when it
    // did not come back.
    bool restart() {
        end(SIGKILL);
        start();
        return failure_.empty();
    }

    const std::string& failure() const { return failure_; }
    std::string server() const { return "unix:" + socket_; }
    // `pactl` against this daemon; its first output line.
    std::string pactl(const std::string& arguments) const {
        std::string out = run("pactl " + arguments);
        if (auto end = out.find('\n'); end != std::string::npos) out.resize(end);
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    }
    // A sound client (pactl, pacat) against this daemon; all it printed.
    std::string run(const std::string& command) const {
        const std::string line = "PULSE_SERVER=" + server() + " " + command + " 2>/dev/null";
        FILE* pipe = ::popen(line.c_str(), "r");
        if (!pipe) return {};
        std::array<char, 256> chunk{};
        std::string out;
        while (std::fgets(chunk.data(), chunk.size(), pipe)) out += chunk.data();
        ::pclose(pipe);
        return out;
    }

private:
    void start() {
        std::vector<std::string> args{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                      "-L", "module-null-sink sink_name=Speakers",
                                      "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket_};
        if (driverOutput_) {
            args.push_back("-L");
            args.push_back(std::string("module-null-sink sink_name=") + kIMacOutputUID);
        }
        if (remembersDefaults_) {
            args.push_back("-L");
            args.push_back("module-default-device-restore");
        }
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env{"HOME=" + dir_.path().string(), "XDG_RUNTIME_DIR=" + dir_.path().string(),
                                     "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string logFile = (dir_ / "daemon.log").string();
        posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const int rc = ::posix_spawnp(&pid_, "pulseaudio", &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid_ = -1;
            failure_ = "pulseaudio could not start";
            return;
        }
        // Waits for the daemon's socket: a real process, no clock to drive.
        for (int i = 0; i < 100 && !answers(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!answers()) failure_ = "pulseaudio did not come up: " + readFile(dir_ / "daemon.log");
    }
    void end(int signal) {
        if (pid_ <= 0) return;
        ::kill(pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    bool answers() const { return ::access(socket_.c_str(), F_OK) == 0 && !pactl("get-default-sink").empty(); }

    const bool driverOutput_ = true, remembersDefaults_ = false;
    TempDir dir_;
    std::string socket_;
    pid_t pid_ = -1;
    std::string failure_;
};

}  // namespace tarnwick::testing
