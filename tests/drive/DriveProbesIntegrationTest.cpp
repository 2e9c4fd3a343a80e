// The probes over real loopback sockets, and the helper watchdog on a real
// child process that ignores SIGTERM.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "drive/FileSharingProbe.hpp"
#include "drive/SmbNegotiate.hpp"
#include "drive/SystemMountHelper.hpp"

namespace tarnwick {
namespace {

using Clock = std::chrono::steady_clock;

// A loopback listener that answers each connection with `reply(request)`.
class LoopbackPeer {
public:
    explicit LoopbackPeer(std::function<Bytes(const Bytes&)> reply) : reply_(std::move(reply)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t size = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            Bytes request(SmbNegotiate::requestSize);
            size_t got = 0;
            while (got < request.size()) {
                const auto n = ::recv(c, request.data() + got, request.size() - got, 0);
                if (n <= 0) break;
                got += static_cast<size_t>(n);
            }
            received_ = got;
            const auto out = reply_(request);
            if (!out.empty()) ::send(c, out.data(), out.size(), MSG_NOSIGNAL);
            ::close(c);
        });
    }
    ~LoopbackPeer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    uint16_t port() const { return port_; }
    size_t received() const { return received_; }

private:
    std::function<Bytes(const Bytes&)> reply_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<size_t> received_{0};
    std::thread thread_;
};

// A port on loopback that nothing listens on.
uint16_t closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t size = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    ::close(fd);
    return ntohs(a.sin_port);
}

Bytes negotiateResponse() {
    Bytes r(80, 0);
    r[3] = 76;
    r[4] = 0xFE, r[5] = 'S', r[6] = 'M', r[7] = 'B';
    r[20] = 0x01;
    return r;
}

TEST(TCPFileSharingProbe, AnswersForAListenerAndFastForAClosedPortOrAName) {
    LoopbackPeer silent([](const Bytes&) { return Bytes{}; });
    EXPECT_TRUE(TCPFileSharingProbe(silent.port()).answers("127.0.0.1")) << "a listener that never speaks SMB";
    const auto start = Clock::now();
    EXPECT_FALSE(TCPFileSharingProbe(closedPort()).answers("127.0.0.1"));
    EXPECT_FALSE(TCPFileSharingProbe(silent.port()).answers("localhost"));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));
}

TEST(SystemMountHelper, NegotiatesOnlyWithSomethingThatAnswersANegotiate) {
    struct Case {
        const char* name;
        std::function<Bytes(const Bytes&)> reply;
        bool answers;
    } cases[] = {
        {"a negotiate response", [](const Bytes&) { return negotiateResponse(); }, true},
        {"an echo of the request", [](const Bytes& request) { return request; }, false},
        {"23 bytes, then closed",
         [](const Bytes&) {
             auto r = negotiateResponse();
             r.resize(23);
             return r;
         },
         false},
    };
    for (const auto& c : cases) {
        LoopbackPeer peer(c.reply);
        SystemMountHelper::Parts parts;
        parts.port = peer.port();
        EXPECT_EQ(SystemMountHelper(parts).negotiates("127.0.0.1"), c.answers) << c.name;
        EXPECT_EQ(peer.received(), SmbNegotiate::requestSize) << c.name;
    }
    SystemMountHelper::Parts parts;
    parts.port = closedPort();
    EXPECT_FALSE(SystemMountHelper(parts).negotiates("127.0.0.1"));
    EXPECT_FALSE(SystemMountHelper(parts).negotiates("localhost"));
}

// A child of this user that ignores SIGTERM (the ignored disposition survives
// the exec), listed as a helper by its executable.
struct StubbornChild {
    pid_t pid = -1;
    StubbornChild() {
        pid = ::fork();
        if (pid == 0) {
            ::signal(SIGTERM, SIG_IGN);
            ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~StubbornChild() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

std::optional<MountHelperRule::Helper> findChild(SystemMountHelper& helper, pid_t pid) {
    for (int i = 0; i < 200; ++i) {
        for (const auto& h : helper.helpers())
            if (h.pid == pid) return h;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

TEST(SystemMountHelper, EndsAChildThatIgnoresSIGTERMWithSIGKILL) {
    StubbornChild child;
    SystemMountHelper::Parts parts;
    parts.isHelperExecutable = [](const std::string& path) { return path.ends_with("/sleep"); };
    SystemMountHelper helper(parts);
    const auto listed = findChild(helper, child.pid);
    ASSERT_TRUE(listed.has_value()) << "the child is listed once it runs sleep";
    // Another start time is another process: nothing is signalled.
    const auto reused = MountHelperRule::Helper{listed->pid, listed->started + 100};
    EXPECT_EQ(helper.endHelper(reused), (MountHelperEnd{MountHelperEnd::Kind::refused, 3}));
    ASSERT_EQ(::kill(child.pid, 0), 0);
    const auto start = Clock::now();
    EXPECT_EQ(helper.endHelper(*listed).kind, MountHelperEnd::Kind::endedAfterKill);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(1900));
    EXPECT_LT(took, std::chrono::milliseconds(3500));
    int status = 0;
    ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(SystemMountHelper, ListsNoProcessOfAnotherProgram) {
    StubbornChild child;
    SystemMountHelper helper;  // the SMB backend only
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const auto& h : helper.helpers()) EXPECT_NE(h.pid, child.pid);
    EXPECT_FALSE(SystemMountHelper::isSmbBackend("/tmp/usr/libexec/gvfsd-smb"));
    EXPECT_TRUE(SystemMountHelper::isSmbBackend("/usr/libexec/gvfsd-smb"));
}

}  // namespace
}  // namespace tarnwick
