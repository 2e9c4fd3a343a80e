#pragma once
// A private PipeWire with its session manager (WirePlumber) and a session
// bus of its own, under a runtime folder of its own, for integration tests.
// Check ok() and skip with failure() otherwise. Everything it started is
// stopped when the object goes. Clients reach it through environment().

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TestSupport.hpp"

namespace tarnwick::testing {

class PrivatePipeWire {
public:
    // `pulseServer`: PipeWire's PulseAudio server runs too, as on a desktop of
    // today (its socket: pulseServer()).
    explicit PrivatePipeWire(bool pulseServer = false);
    ~PrivatePipeWire();
    PrivatePipeWire(const PrivatePipeWire&) = delete;
    PrivatePipeWire& operator=(const PrivatePipeWire&) = delete;

    // PipeWire, its session manager and its PulseAudio server ended (SIGTERM,
    // as a restart of the user's services does) and started again, the bus
    // and what the session manager remembers kept. false (failure() says
    // why) when they did not come back.
    bool restart();

    bool ok() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }
    // The runtime folder (0700) that holds the server's socket.
    const std::filesystem::path& runtime() const { return runtime_; }
    // The PulseAudio server's address, for PULSE_SERVER and `pactl --server`.
    std::string pulseServer() const { return "unix:" + (runtime_ / "pulse/native").string(); }
    // XDG_RUNTIME_DIR and the bus (what a client of this server needs), with `more` over them.
    std::map<std::string, std::string> environment(const std::map<std::string, std::string>& more = {}) const;
    // The properties of the node named `nodeName` as pw-cli lists them
    // ("key = value" lines), or nothing while there is none.
    std::optional<std::string> nodeProperties(const std::string& nodeName) const;

private:
    pid_t start(const std::string& program, const std::string& log);
    void startServers();
    bool pulseServer_ = false;
    TempDir folder_;
    std::filesystem::path runtime_;
    std::string bus_;
    std::string failure_;
    std::vector<pid_t> children_;
};

// A program started with this process's environment plus `environment`,
// its output in `log`; ended (SIGTERM) when the object goes, if it still runs.
class ChildProgram {
public:
    ChildProgram(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                 const std::filesystem::path& log);
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool started() const { return pid_ > 0; }
    // The exit status, or nothing when it still runs after `limit`.
    std::optional<int> waitForExit(std::chrono::milliseconds limit);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace tarnwick::testing
