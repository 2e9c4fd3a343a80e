// The tests' Xvfb is the server its display name reaches from every network
// namespace, also while servers in namespaces of their own pick their own
// numbers: such a server takes the lowest number free in its namespace (:0
// in a fresh one) and replaces the socket file that clients in other
// namespaces connect through.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/NamedNetwork.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/XDisplayReservation.hpp"
#include "tests/support/XvfbServer.hpp"

extern char** environ;

namespace tarnwick::testing {
namespace {

// An Xvfb that picks its own number (-displayfd), started on this thread's namespace.
class SelfNumberedXvfb {
public:
    SelfNumberedXvfb() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        const int childFd = ::dup(fds[1]);
        std::vector<std::string> args{"Xvfb", "-displayfd", std::to_string(childFd), "-screen", "0", "640x480x24",
                                      "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(childFd);
        ::close(fds[1]);
        if (pid_ > 0) number_ = readDisplayNumber(fds[0], 10000);
        ::close(fds[0]);
    }
    ~SelfNumberedXvfb() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    const std::string& number() const { return number_; }

private:
    pid_t pid_ = -1;
    std::string number_;
};

// The root window's size of the server `display` reaches; "none" when none answers.
std::string rootSize(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    std::string size = "none";
    if (!xcb_connection_has_error(c)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        size = std::to_string(screen->width_in_pixels) + "x" + std::to_string(screen->height_in_pixels);
    }
    xcb_disconnect(c);
    return size;
}

TEST(XvfbServer, ItsDisplayReachesItFromAnyNamespaceWhileServersElsewherePickTheirOwnNumbers) {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    if (!hasProgram("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    NamedNetwork ours("tk-xvfb-a"), theirs("tk-xvfb-b"), client("tk-xvfb-c");
    if (!ours.make() || !theirs.make() || !client.make()) GTEST_SKIP() << "cannot make network namespaces here";

    std::unique_ptr<XvfbServer> server;
    ASSERT_TRUE(ours.inside([&] { server = std::make_unique<XvfbServer>(1024, 768); }));
    ASSERT_TRUE(server->started()) << server->failure();
    std::unique_ptr<SelfNumberedXvfb> other;
    ASSERT_TRUE(theirs.inside([&] { other = std::make_unique<SelfNumberedXvfb>(); }));
    ASSERT_FALSE(other->number().empty()) << "the other Xvfb did not start";

    EXPECT_NE(":" + other->number(), server->display());
    std::string reached;
    ASSERT_TRUE(client.inside([&] { reached = rootSize(server->display()); }));
    EXPECT_EQ(reached, "1024x768") << "from another namespace " << server->display() << " reaches another server";
    EXPECT_EQ(rootSize(server->display()), "1024x768") << "from this namespace";
}

TEST(XDisplayReservation, TwoReservationsHoldTwoNumbersAndTheNumberIsFreeAgainAfterwards) {
    int first = -1;
    {
        XDisplayReservation a, b;
        ASSERT_TRUE(a.held() && b.held());
        EXPECT_NE(a.number(), b.number());
        EXPECT_GE(a.number(), XDisplayReservation::firstNumber);
        first = a.number();
        EXPECT_EQ(::access(("/tmp/.X" + std::to_string(first) + "-lock").c_str(), F_OK), 0);
    }
    EXPECT_NE(::access(("/tmp/.X" + std::to_string(first) + "-lock").c_str(), F_OK), 0);
}

}  // namespace
}  // namespace tarnwick::testing
