// The negotiate probe over a non-blocking socket; helpers found in /proc and
// signalled through pidfds.
#include "drive/SystemMountHelper.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "drive/DriveCodes.hpp"
#include "drive/SmbNegotiate.hpp"
#include "platform/ProcessIdentity.hpp"

namespace tarnwick {
namespace {

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

bool waitFor(int fd, short events, int milliseconds) {
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, milliseconds < 0 ? 0 : milliseconds);
    return ready == 1;
}

double bootTime() {
    std::ifstream in("/proc/stat");
    std::string word;
    while (in >> word)
        if (word == "btime") {
            double t = 0;
            in >> t;
            return t;
        }
    return 0;
}

// The start time of a process in seconds since 1970; nothing when unreadable.
std::optional<double> startTime(int pid, double boot) {
    const auto ticks = processStartTime(pid);
    if (!ticks) return std::nullopt;
    return boot + static_cast<double>(*ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::optional<uid_t> realUid(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("Uid:")) {
            std::istringstream fields(line.substr(4));
            long uid = -1;
            if (fields >> uid && uid >= 0) return static_cast<uid_t>(uid);
            return std::nullopt;
        }
    return std::nullopt;
}

bool listed(SystemMountHelper& self, const MountHelperRule::Helper& helper) {
    for (const auto& h : self.helpers())
        if (h == helper) return true;
    return false;
}

}  // namespace

SystemMountHelper::SystemMountHelper(Parts parts) : parts_(std::move(parts)) {
    if (!parts_.pause)
        parts_.pause = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
    if (!parts_.isHelperExecutable) parts_.isHelperExecutable = isSmbBackend;
}

bool SystemMountHelper::isSmbBackend(const std::string& path) {
    return path.starts_with("/usr/") && path.ends_with("/gvfsd-smb");
}

bool SystemMountHelper::negotiates(const std::string& host) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(parts_.port);
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return false;
    Fd s{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    if (s.fd < 0) return false;
    if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS || !waitFor(s.fd, POLLOUT, parts_.connectWait)) return false;
        int pending = 0;
        socklen_t size = sizeof pending;
        if (::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &pending, &size) != 0 || pending != 0) return false;
    }
    const Bytes request = SmbNegotiate::request();
    size_t sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL: a peer that closed never raises SIGPIPE here.
        const ssize_t n = ::send(s.fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (!waitFor(s.fd, POLLOUT, parts_.connectWait)) return false;
            continue;
        }
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(parts_.answerWait);
    Bytes received;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return false;
        if (!waitFor(s.fd, POLLIN, static_cast<int>(left))) return false;
        uint8_t chunk[64];
        const ssize_t n = ::recv(s.fd, chunk, sizeof chunk, 0);
        if (n == 0) return false;
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            return false;
        }
        received.insert(received.end(), chunk, chunk + n);
        if (received.size() >= SmbNegotiate::replyBytesLooked) return SmbNegotiate::isNegotiateReply(received);
    }
}

std::vector<MountHelperRule::Helper> SystemMountHelper::helpers() {
    std::vector<MountHelperRule::Helper> out;
    const double boot = bootTime();
    const uid_t me = getuid();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const auto name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const int pid = std::stoi(name);
        if (pid <= 0) continue;
        std::error_code linkError;
        const auto exe = std::filesystem::read_symlink(entry.path() / "exe", linkError);
        if (linkError || !parts_.isHelperExecutable(exe.string())) continue;
        const auto uid = realUid(pid);
        if (!uid || *uid != me) continue;
        const auto started = startTime(pid, boot);
        if (!started) continue;
        out.push_back({pid, *started});
    }
    return out;
}

MountHelperEnd SystemMountHelper::endHelper(const MountHelperRule::Helper& helper) {
    using Kind = MountHelperEnd::Kind;
    // The pidfd names this process for good: once it is open, a reused pid is
    // another process the signals cannot reach.
    Fd pidfd{static_cast<int>(::syscall(SYS_pidfd_open, helper.pid, 0))};
    if (pidfd.fd < 0 || !listed(*this, helper)) return {Kind::refused, 3};
    const auto send = [&](int signal) -> int {
        if (::syscall(SYS_pidfd_send_signal, pidfd.fd, signal, nullptr, 0) == 0) return 0;
        return errno == ESRCH ? 3 : DriveCodes::fromErrno(errno);
    };
    if (const int e = send(SIGTERM); e != 0) return {Kind::refused, e};
    for (int i = 0; i < 20; ++i) {
        if (!listed(*this, helper)) return {Kind::ended, 0};
        parts_.pause(0.1);
    }
    if (!listed(*this, helper)) return {Kind::ended, 0};
    if (const int e = send(SIGKILL); e != 0) return e == 3 ? MountHelperEnd{Kind::ended, 0} : MountHelperEnd{Kind::didNotEnd, 0};
    for (int i = 0; i < 10; ++i) {
        if (!listed(*this, helper)) return {Kind::endedAfterKill, 0};
        parts_.pause(0.1);
    }
    return listed(*this, helper) ? MountHelperEnd{Kind::didNotEnd, 0} : MountHelperEnd{Kind::endedAfterKill, 0};
}

}  // namespace tarnwick
