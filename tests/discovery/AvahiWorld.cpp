/*
 * Builds a small mDNS network out of real daemons and waits on it from the test process. start()
 * writes the configuration into the temporary directory, launches a D-Bus bus, creates the
 * namespace with its links and then runs avahi-daemon inside it; the order matters because the
 * daemon needs a listening bus and existing interfaces. The long-running processes go through
 * spawn(), which points them at the bus and records their ids, and stop() acts on recorded ids
 * alone. pumpUntil() drives the main queue on the calling thread while tests wait.
 */
#include "tests/discovery/AvahiWorld.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "discovery/AvahiDnsSd.hpp"
#include "platform/Environment.hpp"
#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"

namespace tarnwick::testing {

namespace {

std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

}  // namespace

// The predicate runs on the calling thread right after the queue is drained, so it may read state
// that queue callbacks write without locking. A last drain and check after the deadline lets a
// result count that arrived during the final 20 ms sleep, and gives a wait of zero seconds one
// real check.
bool pumpUntil(const std::function<bool()>& done, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    auto queue = MainQueue::pumped();
    while (std::chrono::steady_clock::now() < end) {
        if (queue) queue->runUntilIdle();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (queue) queue->runUntilIdle();
    return done();
}

AvahiWorld::AvahiWorld() = default;

AvahiWorld::~AvahiWorld() {
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) stop(*it);
}

// Returns as soon as fork does, so a program that cannot be executed shows up only as a child that
// exits with 127. The bus address is set in the child alone, and a failed fork returns a negative
// id that is not recorded.
pid_t AvahiWorld::spawn(const std::vector<std::string>& argv, const std::string& log) {
    pid_t pid = ::fork();
    if (pid == 0) {
        // Several daemons share one log; O_APPEND keeps them from overwriting each other's output.
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", busAddress_.c_str(), 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    if (pid > 0) children_.push_back(pid);
    return pid;
}

void AvahiWorld::stop(pid_t pid) {
    auto it = std::find(children_.begin(), children_.end(), pid);
    // An id that was already stopped is ignored, so a second call cannot signal an unrelated
    // process that has since been given the same number.
    if (it == children_.end()) return;
    children_.erase(it);
    ::kill(pid, SIGTERM);
    // 100 polls of 20 ms give the child about two seconds to exit on SIGTERM before it is killed;
    // either way it is reaped.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

bool AvahiWorld::ip(const std::string& arguments) const {
    return network_.ip(arguments);
}

uint32_t AvahiWorld::interfaceIndex(const std::string& name) const {
    std::string out = run("ip -n " + network_.name() + " -o link show dev " + name + " 2>/dev/null");
    // The one-line output begins with the index, as in "5: d0@e0: ...", and strtoul stops at the
    // colon. No output gives 0, which is never a valid interface index.
    return static_cast<uint32_t>(std::strtoul(out.c_str(), nullptr, 10));
}

std::optional<std::string> AvahiWorld::start() {
    if (::geteuid() != 0) return "needs root for a network namespace";
    for (const char* program : {"avahi-daemon", "avahi-publish", "dbus-daemon", "ip", "unshare"})
        if (!hasProgram(program) && !std::filesystem::exists(std::string("/usr/sbin/") + program))
            return std::string(program) + " is not installed";
    const auto d = dir_.path();
    // A system bus refuses name ownership by default, so the policy has to allow it for
    // avahi-daemon to register. The temporary stream closes at the end of the statement, which
    // puts the file on disk before the bus reads it.
    std::ofstream(d / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>system</type><listen>unix:path="
        << (d / "bus").string()
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
           "<allow send_type=\"method_call\"/><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
           "</policy></busconfig>\n";
    std::ofstream(d / "avahi.conf") << "[server]\nhost-name=twtest\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=d0,d1\n"
                                       "enable-dbus=yes\nratelimit-interval-usec=1000000\nratelimit-burst=1000\n"
                                       "[wide-area]\nenable-wide-area=no\n[publish]\npublish-workstation=no\n"
                                       "publish-hinfo=no\n";
    // Must be set before the first spawn(), which hands it to the child's environment.
    busAddress_ = "unix:path=" + (d / "bus").string();
    const std::string log = (d / "daemons.log").string();
    spawn({"dbus-daemon", "--config-file=" + (d / "bus.conf").string(), "--nofork", "--nopidfile"}, log);
    for (int i = 0; i < 100 && !std::filesystem::exists(d / "bus"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!std::filesystem::exists(d / "bus")) return "the private D-Bus system bus did not start";

    if (!network_.make()) return "cannot make a network namespace";
    bool links = ip("link add d0 type veth peer name e0") && ip("link add d1 type veth peer name e1");
    // A veth end has carrier only while its peer is up too, so e0 and e1 are raised although they
    // get no address.
    for (const char* i : {"d0", "d1", "e0", "e1"}) links = links && ip(std::string("link set ") + i + " multicast on up");
    links = links && ip("addr add 10.77.0.1/24 dev d0") && ip("addr add 10.78.0.1/24 dev d1");
    if (!links) return "cannot make veth interfaces in the namespace";

    std::filesystem::create_directories("/run/avahi-daemon");
    // ip, unshare and sh each replace themselves with the next program, so the recorded id ends up
    // being the daemon's own and stop() reaches it. The tmpfs in a private mount namespace hides
    // the host's /run/avahi-daemon, so a daemon already running there does not clash with this
    // one.
    spawn({"ip", "netns", "exec", network_.name(), "unshare", "-m", "sh", "-c",
           "mount -t tmpfs tmpfs /run/avahi-daemon && exec avahi-daemon -f " + (d / "avahi.conf").string() +
               " --no-drop-root --no-chroot --no-rlimits"},
          log);
    // This process stays outside the network namespace; it reaches the daemon through the bus
    // socket, which is found by its path in the file system.
    Environment::set("DBUS_SYSTEM_BUS_ADDRESS", busAddress_);
    for (int i = 0; i < 50; ++i) {
        if (AvahiDnsSd::make(MainQueue::get())) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "avahi-daemon did not start: " + readFile(d / "daemons.log");
}

pid_t AvahiWorld::publish(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"avahi-publish", "-s"};
    argv.insert(argv.end(), args.begin(), args.end());
    return spawn(argv, (dir_.path() / "publish.log").string());
}

}  // namespace tarnwick::testing
