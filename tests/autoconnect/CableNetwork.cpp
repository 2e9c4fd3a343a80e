/*
 * Builds a two-ended cable from real veth links and, when asked, runs the daemons that announce a
 * receiver over it. start() comes first: it makes the iMac's namespace, the links, the addresses
 * and the sysfs peer, then sets the log path, starts avahi-daemon through spawn() and polls until
 * it answers. publishReceiver() needs that daemon and adds two more children. spawn() records each
 * child so that the destructor can stop it.
 */
#include "tests/autoconnect/CableNetwork.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <thread>

#include "tests/support/FakeFileTree.hpp"

namespace tarnwick::testing {

CableNetwork::~CableNetwork() {
    // Newest first, so the publishers end before the daemon they talk to. Waiting for each one
    // leaves no zombie, and since this body runs before the members are destroyed, the bus and the
    // folder still exist while the children shut down.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        ::kill(*it, SIGTERM);
        ::waitpid(*it, nullptr, 0);
    }
}

bool CableNetwork::waitForBridgeCarrier(bool carrier) {
    const std::string check = std::string("ip link show dev bridge0 2>/dev/null | grep -q NO-CARRIER");
    for (int i = 0; i < 100; ++i) {
        // grep succeeds when it finds NO-CARRIER, so a non-zero status means the carrier is there.
        if ((std::system(check.c_str()) != 0) == carrier) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool CableNetwork::ip(const std::string& arguments) {
    return std::system(("ip " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// Returns as soon as the fork is done. A program that cannot be executed still gives the caller a
// valid pid; its child ends with status 127. A failed fork returns a negative pid and is not
// recorded, so the destructor has no such entry to signal.
pid_t CableNetwork::spawn(const std::vector<std::string>& argv) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Append mode lets several children share one log without overwriting each other's lines.
        const int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", busAddress().c_str(), 1);
        // The pointers borrow the strings of `argv`, which stay alive in the child until the exec;
        // execvp needs the null entry at the end.
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    if (pid > 0) children_.push_back(pid);
    return pid;
}

std::optional<std::string> CableNetwork::start(bool mdns) {
    if (::geteuid() != 0) return "needs root for the cable's network";
    for (const char* program : {"ip", "avahi-daemon", "avahi-publish", "dbus-daemon", "unshare"}) {
        // Without mDNS no daemon is started, so `ip` is the one program required.
        if (!mdns && std::string_view(program) != "ip") continue;
        if (!hasProgram(program) && !std::filesystem::exists(std::string("/usr/sbin/") + program))
            return std::string(program) + " is not installed";
    }
    // The namespace must exist before the link is added, because the far end is created directly
    // inside it by name.
    if (!imac_.make()) return "cannot make a network namespace for the iMac";
    if (!ip("link add bridge0 type veth peer name imac0 netns " + imac_.name())) return "no veth links here";
    for (const std::string& step : {std::string("addr add ") + kCableMacEnd + "/16 dev bridge0",
                                    std::string("link set bridge0 multicast on up")})
        if (!ip(step)) return "ip " + step + " failed";
    // Both ends share one /16, so they reach each other without a route. A new network namespace
    // starts with its loopback down, hence the last step.
    for (const std::string& step : {std::string("addr add ") + kCableIMacEnd + "/16 dev imac0",
                                    std::string("link set imac0 multicast on up"), std::string("link set lo up")})
        if (!imacIp(step)) return "ip (the iMac's) " + step + " failed";
    FakeFileTree tree(sysfs_.path());
    tree.write("bus/thunderbolt/devices/0-1.1/uevent", "DEVTYPE=thunderbolt_xdomain\n");
    tree.write("bus/thunderbolt/devices/0-1.1/unique_id", std::string(kCablePeerUUID) + "\n");
    // A cable-only start ends here, with no child running and the log path still empty.
    if (!mdns) return std::nullopt;

    if (!bus_.ok()) return "no private bus (dbus-daemon)";
    const auto d = folder_.path();
    log_ = (d / "daemons.log").string();
    std::ofstream(d / "avahi.conf") << "[server]\nhost-name=twmac\nuse-ipv4=yes\nuse-ipv6=no\n"
                                       "allow-interfaces=bridge0\nenable-dbus=yes\n"
                                       "ratelimit-interval-usec=1000000\nratelimit-burst=1000\n"
                                       "[wide-area]\nenable-wide-area=no\n[publish]\npublish-workstation=no\n"
                                       "publish-hinfo=no\n";
    // avahi-daemon's run folder is private to it, so that several can run at
    // once; the folder it mounts over must be there on a machine that never ran one.
    std::error_code made;
    // The error code keeps a failure from throwing; if the folder is missing, the mount below
    // fails and the wait for the daemon runs out.
    std::filesystem::create_directories("/run/avahi-daemon", made);
    // unshare and the shell each replace themselves by exec, so the recorded pid ends up being
    // avahi-daemon's own and SIGTERM reaches it directly.
    spawn({"unshare", "-m", "sh", "-c",
           "mount -t tmpfs tmpfs /run/avahi-daemon && exec avahi-daemon -f " + (d / "avahi.conf").string() +
               " --no-drop-root --no-chroot --no-rlimits"});
    // Ready once its D-Bus server answers.
    const std::string probe = "DBUS_SYSTEM_BUS_ADDRESS='" + busAddress() +
                              "' avahi-browse -t -p _nothing._tcp >/dev/null 2>&1";
    // Up to 50 probes with 100 ms between them, about 5 s plus the time the probes take. The
    // browsed type does not matter, only that the daemon can be reached.
    for (int i = 0; i < 50; ++i) {
        if (std::system(probe.c_str()) == 0) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "avahi-daemon did not start: " + daemonLog();
}

void CableNetwork::publishReceiver(uint16_t port) {
    // The first child publishes the address of den.local, the second the service on that host.
    // Naming the host makes the service resolve to the iMac's end, not to this daemon's own host,
    // twmac. Both keep running to hold their records, and neither is waited for here.
    spawn({"avahi-publish", "-a", "-R", "den.local", kCableIMacEnd});
    spawn({"avahi-publish", "-s", "-H", "den.local", kCableReceiverName, "_tarnwick._tcp", std::to_string(port),
           std::string("name=") + kCableReceiverName});
}

}  // namespace tarnwick::testing
