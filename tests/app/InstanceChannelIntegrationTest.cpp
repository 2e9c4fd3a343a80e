// The hand-over channel on Linux, over a private session bus and over the
// local socket alone: the copy that hands a URL or a command over learns what
// the running copy's handler answered (done with its line, refused with its
// reason), an id seen again gets the first answer without a second run, a
// handler that lets the answer go answers a plain done, and a request longer
// than the socket takes is refused at once instead of left waiting. Copies
// of two data folders (two homes) on one bus each answer only their own
// folder's copies, over the bus as over the socket.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>

#include "app/InstanceChannel.hpp"
#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using Answer = InstanceChannel::Answer;
using Reply = InstanceChannel::Reply;

// The session bus this test's channels use, put back afterwards.
class BusAddress {
public:
    explicit BusAddress(const std::string& address) {
        if (const char* was = std::getenv("DBUS_SESSION_BUS_ADDRESS")) before_ = was;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    ~BusAddress() {
        if (before_) ::setenv("DBUS_SESSION_BUS_ADDRESS", before_->c_str(), 1);
        else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

private:
    std::optional<std::string> before_;
};

class InstanceChannelAnswers : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam()) {
            bus_ = std::make_unique<testing::PrivateDBus>();
            if (!bus_->ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";
        }
        address_ = std::make_unique<BusAddress>(GetParam() ? bus_->address()
                                                           : "unix:path=" + (dir_.path() / "no-bus").string());
        InstanceChannel::Handlers handlers;
        handlers.openURL = [this](const std::string& url, InstanceChannel::Respond respond) {
            ++opened_;
            if (url == "tarnwick://about") respond({false, "the about window opens"});
            else if (url == "tarnwick://bogus") respond({true, "unknown action 'bogus'\nsecond line"});
            // anything else: the answer is let go unanswered
        };
        handlers.runCommand = [this](const std::vector<std::string>& arguments, InstanceChannel::Respond respond) {
            ++commands_;
            respond({arguments.size() > 1, arguments.size() > 1 ? "session 5 does not exist" : "the session disconnects"});
        };
        running_ = makeInstanceChannel(socket());
        ASSERT_TRUE(running_->serve(std::move(handlers)));
        ASSERT_EQ(running_->serving().sessionBus, GetParam());
        copy_ = makeInstanceChannel(socket());
    }
    std::filesystem::path socket() const { return dir_.path() / "app.sock"; }

    // Runs `call` on a thread of its own while this one runs the main queue.
    InstanceChannel::Outcome whilePumping(std::function<InstanceChannel::Outcome()> call) {
        auto done = std::async(std::launch::async, std::move(call));
        while (done.wait_for(5ms) != std::future_status::ready) MainQueue::pumped()->runUntilIdle();
        return done.get();
    }

    testing::TempDir dir_;
    std::unique_ptr<testing::PrivateDBus> bus_;
    std::unique_ptr<BusAddress> address_;
    std::unique_ptr<InstanceChannel> running_;
    std::unique_ptr<InstanceChannel> copy_;
    int opened_ = 0;
    int commands_ = 0;
};

TEST_P(InstanceChannelAnswers, TheCopyLearnsWhatTheRunningCopyAnswered) {
    ASSERT_TRUE(MainQueue::pumped()) << "the tests' main queue is a pumped one";
    const struct {
        std::string url;
        Answer answer;
        std::string line;
    } cases[] = {
        {"tarnwick://about", Answer::taken, "the about window opens"},
        {"tarnwick://bogus", Answer::refused, "unknown action 'bogus'\\nsecond line"},  // one line, as sent
        {"tarnwick://main", Answer::taken, ""},
    };
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto outcome = whilePumping([&] { return copy_->openURL("c0ffee-" + std::to_string(++id), c.url, 5); });
        EXPECT_EQ(outcome.answer, c.answer);
        EXPECT_EQ(outcome.line, c.line);
    }
    const auto refused = whilePumping([&] { return copy_->runCommand("c0ffee-9", {"--connect", "--session", "5"}, 5); });
    EXPECT_EQ(refused.answer, Answer::refused);
    EXPECT_EQ(refused.line, "session 5 does not exist");
    // The same id again: the first answer, and the handler does not run twice.
    const auto again = whilePumping([&] { return copy_->runCommand("c0ffee-9", {"--connect", "--session", "5"}, 5); });
    EXPECT_EQ(again.answer, Answer::refused);
    EXPECT_EQ(again.line, "session 5 does not exist");
    EXPECT_EQ(commands_, 1);
    EXPECT_EQ(opened_, 3);
}

INSTANTIATE_TEST_SUITE_P(Transports, InstanceChannelAnswers, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "sessionBus" : "localSocket"; });

// A request line the socket does not take is refused at once, with a line.
TEST(InstanceChannelSocket, ARequestLongerThanTheSocketTakesIsRefusedAtOnce) {
    testing::TempDir dir;
    BusAddress noBus("unix:path=" + (dir.path() / "no-bus").string());
    auto running = makeInstanceChannel(dir.path() / "app.sock");
    InstanceChannel::Handlers handlers;
    int opened = 0;
    handlers.openURL = [&](const std::string&, InstanceChannel::Respond respond) {
        ++opened;
        respond({});
    };
    ASSERT_TRUE(running->serve(std::move(handlers)));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto path = (dir.path() / "app.sock").string();
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string line = "open ab-1 tarnwick://connect?receiver=" + std::string(20'000, 'a') + "\n";
    const auto start = std::chrono::steady_clock::now();
    (void)!::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[256];
    for (pollfd p{fd, POLLIN, 0}; answer.find('\n') == std::string::npos && ::poll(&p, 1, 5000) > 0;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        answer.append(buffer, size_t(n));
    }
    ::close(fd);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(answer, "refused a request longer than 8192 bytes is not taken\n");
    EXPECT_EQ(opened, 0);
}

// Two homes' copies run on one session bus: a command handed over from each
// home reaches that home's copy alone, and a home with no copy running reaches
// none, even though the other two serve on the same bus.
TEST(InstanceChannelHomes, EachHomesHandOverReachesOnlyItsOwnCopyOnOneBus) {
    testing::PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";
    BusAddress address(bus.address());
    testing::TempDir homes;
    struct Home {
        std::filesystem::path folder;
        std::unique_ptr<InstanceChannel> running;
        int commands = 0;
    };
    Home a{homes / "a/.local/share/tarnwick", nullptr, 0}, b{homes / "b/.local/share/tarnwick", nullptr, 0};
    for (Home* home : {&a, &b}) {
        std::filesystem::create_directories(home->folder);
        InstanceChannel::Handlers handlers;
        handlers.runCommand = [home](const std::vector<std::string>&, InstanceChannel::Respond respond) {
            ++home->commands;
            respond({false, "disconnects " + home->folder.parent_path().parent_path().parent_path().filename().string()});
        };
        home->running = makeInstanceChannel(home->folder / "app.sock");
        ASSERT_TRUE(home->running->serve(std::move(handlers)));
        ASSERT_TRUE(home->running->serving().sessionBus) << "each home's copy has a name of its own on the bus";
    }
    EXPECT_NE(instanceBusName(a.folder), instanceBusName(b.folder));
    const auto handOver = [](const std::filesystem::path& folder, const std::string& id) {
        auto copy = makeInstanceChannel(folder / "app.sock");
        auto done = std::async(std::launch::async, [&] { return copy->runCommand(id, {"--disconnect"}, 3); });
        while (done.wait_for(5ms) != std::future_status::ready) MainQueue::pumped()->runUntilIdle();
        return done.get();
    };
    for (Home* home : {&b, &a}) {
        const auto outcome = handOver(home->folder, "h0me-" + std::to_string(home == &a));
        EXPECT_EQ(outcome.answer, Answer::taken);
        EXPECT_EQ(outcome.line, home == &a ? "disconnects a" : "disconnects b");
    }
    EXPECT_EQ(a.commands, 1);
    EXPECT_EQ(b.commands, 1);

    const auto nobody = homes / "c/.local/share/tarnwick";
    std::filesystem::create_directories(nobody);
    EXPECT_EQ(handOver(nobody, "h0me-c").answer, Answer::notReached) << "another home's copy took it";
    EXPECT_EQ(a.commands + b.commands, 2);
}

}  // namespace
}  // namespace tarnwick
