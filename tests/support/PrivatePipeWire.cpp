/*
 * Starts the programs of a private PipeWire session one after another, waiting for each to show a
 * socket file or a pw-cli entry before the next, and ends them in reverse order. The constructor
 * checks the programs, makes the runtime folder and brings up the bus, then leaves the rest to
 * startServers(), which restart() uses again. children_ holds the pids in start order with the bus
 * first, and a filled failure_ is what turns ok() false. ChildProgram shares the same spawn, poll
 * and stop helpers for a single program.
 */
#include "tests/support/PrivatePipeWire.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "tests/support/PrivateDBus.hpp"

extern char** environ;

namespace tarnwick::testing {

namespace {

using namespace std::chrono_literals;

// This process's environment with `extra` set over it.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& extra) {
    // Inherited entries that `extra` names are left out, not overwritten: with DISPLAY set to ""
    // there, an inherited "DISPLAY=:0" is dropped and "DISPLAY=" is added at the end.
    std::vector<std::string> out;
    for (char** variable = environ; *variable; ++variable) {
        const char* equals = std::strchr(*variable, '=');
        if (!equals || extra.count(std::string(*variable, std::size_t(equals - *variable)))) continue;
        out.emplace_back(*variable);
    }
    for (const auto& [name, value] : extra) out.push_back(name + "=" + value);
    return out;
}

pid_t spawnWith(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                const std::filesystem::path& log) {
    // envp and argv hold pointers into `variables` and `args`, so both vectors must stay alive and
    // unchanged until the spawn returns.
    auto variables = environmentWith(environment);
    std::vector<char*> envp, argv;
    for (auto& entry : variables) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = arguments;
    for (auto& entry : args) argv.push_back(entry.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Truncated at each start, so after a restart() the log, and a failure text read from it,
    // holds the new run alone.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The actions run in the order they were added: descriptor 1 must be the log before 2 is made
    // a copy of it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Polls `ready` every 20 ms until it holds or `limit` passes.
template <typename Ready>
bool pollUntil(Ready ready, std::chrono::milliseconds limit) {
    // `ready` is asked at least once, even with a limit of zero, and the time is looked at only
    // after it said no.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Gives the process 300 waits of 10 ms, about 3 s, to go after SIGTERM, then kills it. Either way
// waitpid has reaped it on return. `pid` must be positive, as kill() takes 0 and negative numbers
// for groups of processes.
void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(10ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace

// runtime_ is built from folder_, so folder_ has to stay declared before it in the class.
PrivatePipeWire::PrivatePipeWire(bool pulseServer) : runtime_(folder_ / "runtime") {
    for (const char* program : {"pipewire", "wireplumber", "pw-cli", "dbus-daemon"})
        if (!hasProgram(program)) {
            failure_ = std::string(program) + " is not installed";
            return;
        }
    if (pulseServer && !hasProgram("pipewire-pulse")) {
        failure_ = "pipewire-pulse is not installed";
        return;
    }
    std::filesystem::create_directories(runtime_);
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
    // A bus of its own: WirePlumber asks the session bus for its device reservations.
    const auto busLog = folder_ / "dbus.log";
    // The bus must be the first child, because restart() keeps children_[0] and stops the rest. A
    // failed spawn ends the condition below at once, without the 10 s wait.
    const pid_t bus = start("dbus-daemon", busLog.string());
    if (bus <= 0 || !pollUntil([&] { return std::filesystem::exists(runtime_ / "bus"); }, 10s)) {
        failure_ = "no private session bus (dbus-daemon)";
        return;
    }
    // Set before startServers(), since start() hands bus_ to every program but the bus itself.
    bus_ = "unix:path=" + (runtime_ / "bus").string();
    pulseServer_ = pulseServer;
    startServers();
}

void PrivatePipeWire::startServers() {
    // PipeWire comes first: the session manager and the PulseAudio server are both its clients and
    // need its socket.
    if (start("pipewire", (folder_ / "pipewire.log").string()) <= 0 ||
        !pollUntil([&] { return std::filesystem::exists(runtime_ / "pipewire-0"); }, 10s)) {
        failure_ = "the private PipeWire did not start: " + readFile(folder_ / "pipewire.log");
        return;
    }
    // WirePlumber has no socket to look for, so two listings must agree: the Dummy-Driver node is
    // there and a client names WirePlumber.
    if (start("wireplumber", (folder_ / "wireplumber.log").string()) <= 0 ||
        !pollUntil([&] { return nodeProperties("Dummy-Driver").has_value() &&
                              commandOutput("XDG_RUNTIME_DIR=" + runtime_.string() + " pw-cli ls Client 2>/dev/null")
                                      .find("WirePlumber") != std::string::npos; },
                 15s)) {
        failure_ = "the private WirePlumber did not start: " + readFile(folder_ / "wireplumber.log");
        return;
    }
    if (pulseServer_ && (start("pipewire-pulse", (folder_ / "pipewire-pulse.log").string()) <= 0 ||
                         !pollUntil([&] { return std::filesystem::exists(runtime_ / "pulse/native"); }, 10s)))
        failure_ = "the private pipewire-pulse did not start: " + readFile(folder_ / "pipewire-pulse.log");
}

bool PrivatePipeWire::restart() {
    // Everything but the bus (the first child), the PulseAudio server first.
    while (children_.size() > 1) {
        stop(children_.back());
        children_.pop_back();
    }
    std::error_code error;
    // A socket file left by the old server would satisfy the wait in startServers() before the new
    // one listens. A missing file is fine, so the error is ignored.
    std::filesystem::remove(runtime_ / "pulse/native", error);
    startServers();
    return ok();
}

PrivatePipeWire::~PrivatePipeWire() {
    // Newest first, so the servers end before the bus they use, and all of them before folder_ is
    // destroyed.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) stop(*it);
}

pid_t PrivatePipeWire::start(const std::string& program, const std::string& log) {
    // Home, state and configuration lie in folder_, which outlives a restart(), so what a program
    // stored there is found again.
    std::map<std::string, std::string> environment{{"XDG_RUNTIME_DIR", runtime_.string()},
                                                   {"HOME", folder_.path().string()},
                                                   {"XDG_STATE_HOME", (folder_ / "state").string()},
                                                   {"XDG_CONFIG_HOME", (folder_ / "config").string()},
                                                   {"DISPLAY", ""}};
    std::vector<std::string> arguments{program};
    // --nofork keeps the daemon under the pid that was spawned, the one stop() signals. Its
    // address is the path the constructor polls for.
    if (program == "dbus-daemon")
        arguments = {program, "--session", "--nofork", "--nopidfile", "--address=unix:path=" + (runtime_ / "bus").string()};
    else
        environment["DBUS_SESSION_BUS_ADDRESS"] = bus_;
    const pid_t pid = spawnWith(arguments, environment, log);
    // Failed spawns are not recorded, so stop() gets positive pids only.
    if (pid > 0) children_.push_back(pid);
    return pid;
}

std::map<std::string, std::string> PrivatePipeWire::environment(const std::map<std::string, std::string>& more) const {
    std::map<std::string, std::string> out{{"XDG_RUNTIME_DIR", runtime_.string()}, {"DBUS_SESSION_BUS_ADDRESS", bus_}};
    for (const auto& [name, value] : more) out[name] = value;
    return out;
}

std::optional<std::string> PrivatePipeWire::nodeProperties(const std::string& nodeName) const {
    const std::string listing = commandOutput("XDG_RUNTIME_DIR=" + runtime_.string() + " pw-cli ls Node 2>/dev/null");
    // The closing quote makes the whole name count: "Dummy-Driver" does not match a node called
    // "Dummy-Driver-2".
    const std::string marker = "node.name = \"" + nodeName + "\"";
    const auto at = listing.find(marker);
    if (at == std::string::npos) return std::nullopt;
    // The node's block: from its "id" line to the next one.
    const auto begin = listing.rfind("\tid ", at);
    const auto end = listing.find("\tid ", at);
    // substr() takes a length, not an end: a block from 40 to 90 is substr(40, 50). Without a next
    // "id" line it runs to the end of the listing.
    return listing.substr(begin == std::string::npos ? 0 : begin,
                          end == std::string::npos ? std::string::npos : end - (begin == std::string::npos ? 0 : begin));
}

ChildProgram::ChildProgram(const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment, const std::filesystem::path& log)
    : pid_(spawnWith(arguments, environment, log)) {}

ChildProgram::~ChildProgram() {
    // A known status means the child was reaped, and its pid may by now belong to another process.
    if (pid_ > 0 && !status_) stop(pid_);
}

std::optional<int> ChildProgram::waitForExit(std::chrono::milliseconds limit) {
    // A child can be reaped once only, so later calls return the stored status. After a timeout
    // nothing is stored and the caller may wait again.
    if (status_ || pid_ <= 0) return status_;
    int status = 0;
    if (!pollUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit)) return std::nullopt;
    // A signal is reported as a shell does it: exit(3) gives 3, an end by SIGTERM (15) gives 143.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
}

}  // namespace tarnwick::testing
