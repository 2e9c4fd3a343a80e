// The real program started twice under a temporary home: the lock, the
// hand-over of a URL to the running copy over the session bus and over the
// local socket (the first copy opens its about window for it), the permission-status mode beside a running copy, and a second
// copy that starts as the app once the first quits during its wait.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "app/InstanceChannel.hpp"
#include "tests/app/AppBundleFixture.hpp"
#include "tests/app/AppProcess.hpp"
#include "tests/support/LogLineTime.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using testing::AppProcess;
using testing::TempDir;

std::filesystem::path lockFile(const TempDir& home) {
    return home.path() / ".local/share/tarnwick/app.lock";
}

// True when another process holds the file's lock (flock -n fails).
bool isLockHeld(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// How often `text` stands in `log`.
size_t occurrences(const std::string& log, const std::string& text) {
    size_t n = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++n;
    return n;
}

// Connections queued on the listening socket at `path` and not yet taken by
// its process (the kernel lists each as "connecting" under the listener's name).
size_t queuedConnections(const std::filesystem::path& path) {
    std::ifstream table("/proc/net/unix");
    std::string line;
    size_t n = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, refs, protocol, flags, type, state, inode, name;
        if (fields >> slot >> refs >> protocol >> flags >> type >> state >> inode >> name && name == path.string() &&
            state == "02")
            ++n;
    }
    return n;
}

// Connects to the socket at `path` without waiting, until its queue is full;
// the connections made, to close.
std::vector<int> fillQueue(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    std::vector<int> made;
    for (int i = 0; i < 64; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            break;
        }
        made.push_back(fd);
    }
    return made;
}

// Lets a stopped process go on when the test ends, however it ends.
struct ContinuesAtEnd {
    pid_t pid;
    ~ContinuesAtEnd() { ::kill(pid, SIGCONT); }
};

// Whether the copy says it runs, waiting as long as a start takes: a
// sanitizer build's whole start takes seconds of its own on a busy machine.
// False at once when the copy ends first.
bool startsRunning(AppProcess& copy) {
    const std::string line = "Tarnwick is running (pid " + std::to_string(copy.pid()) + ")";
    for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
        if (copy.standardError().find(line) != std::string::npos) return true;
        if (copy.waitForExit(20ms)) break;
    }
    return copy.standardError().find(line) != std::string::npos;
}

struct Transport {
    const char* name;
    bool sessionBus;
};

class AppLaunch : public ::testing::TestWithParam<Transport> {
protected:
    void SetUp() override {
        if (GetParam().sessionBus) {
            if (!testing::hasProgram("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
            bus_ = std::make_unique<testing::PrivateDBus>();
            if (!bus_->ok()) GTEST_SKIP() << "a private session bus could not be started";
            env_["DBUS_SESSION_BUS_ADDRESS"] = bus_->address();
        } else {
            env_["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (home_.path() / "no-bus").string();
        }
    }
    std::map<std::string, std::string> env(std::map<std::string, std::string> extra = {}) const {
        extra.insert(env_.begin(), env_.end());
        return extra;
    }
    const char* expectedTransport() const { return GetParam().sessionBus ? "session bus" : "local socket"; }
    // One hand-over of `url` under `id`, sent as another copy sends it; true
    // when the running copy answered.
    bool handOverRaw(const std::string& id, const std::string& url) const {
        if (GetParam().sessionBus) {
            // The running copy's name is its data folder's.
            const std::string name = instanceBusName(home_.path() / ".local/share/tarnwick");
            const std::string command = "DBUS_SESSION_BUS_ADDRESS='" + bus_->address() +
                                        "' dbus-send --session --print-reply --dest=" + name +
                                        " /app/tarnwick/Tarnwick app.tarnwick.Instance.OpenURL string:" + id +
                                        " string:" + url + " >/dev/null 2>&1";
            return std::system(command.c_str()) == 0;
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const auto path = home_.path() / ".local/share/tarnwick/app.sock";
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const std::string line = "open " + id + " " + url + "\n";
        std::string answer;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::write(fd, line.data(), line.size()) == ssize_t(line.size())) {
            char buffer[256];
            for (pollfd p{fd, POLLIN, 0}; answer.find('\n') == std::string::npos && ::poll(&p, 1, 5000) > 0;) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0) break;
                answer.append(buffer, size_t(n));
            }
        }
        ::close(fd);
        // "ok", and what the running copy did.
        return answer == "ok\n" || answer.rfind("ok ", 0) == 0;
    }

    TempDir home_;
    std::unique_ptr<testing::PrivateDBus> bus_;
    std::map<std::string, std::string> env_;
};

TEST_P(AppLaunch, ASecondCopyHandsItsURLToTheRunningOneAndQuits) {
    AppProcess first(home_.path(), {}, env());
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(first.waitForError(std::string("other copies reach this one over the ") + expectedTransport()))
        << first.standardError();
    EXPECT_EQ(testing::readFile(lockFile(home_)), std::to_string(first.pid()) + "\n");
    EXPECT_TRUE(isLockHeld(lockFile(home_)));

    // The permission line comes before the lock: it answers beside the running copy.
    AppProcess status(home_.path(), {"--permission-status"}, env());
    ASSERT_EQ(status.waitForExit(), 0);
    EXPECT_EQ(status.standardOutput(), "TK_PERMISSION_STATUS:screen_recording=1:accessibility=1:input_monitoring=1\n");
    EXPECT_EQ(first.standardError().find("come forward"), std::string::npos);

    // At once, with the lock wait as it is: on this desktop every link opened
    // starts a copy of its own. A sanitizer build's start and exit alone take
    // about 2 s.
    // An argument that reaches nobody ends at once, before the lock: one
    // line and status 2, and the running copy hears nothing.
    for (const char* wrong : {"notaurl", "file:///etc/passwd", "http://example.com/", "tarnwick://bogus"}) {
        SCOPED_TRACE(wrong);
        const auto start = std::chrono::steady_clock::now();
        AppProcess refused(home_.path(), {"tarnwick://about", wrong}, env({{"TK_LOG_STDERR", "0"}}));
        ASSERT_EQ(refused.waitForExit(6s), 2) << refused.standardError();
        EXPECT_LE(std::chrono::steady_clock::now() - start, 6s);
        const std::string terminal = refused.standardError();
        EXPECT_EQ(terminal.rfind("tarnwick: ", 0), 0u) << terminal;
        EXPECT_NE(terminal.find(wrong), std::string::npos) << terminal;
        EXPECT_EQ(terminal.substr(terminal.find('\n')), "\nTry 'tarnwick --help' for the options.\n") << terminal;
    }

    const auto start = std::chrono::steady_clock::now();
    AppProcess second(home_.path(), {"tarnwick://about"}, env());
    ASSERT_EQ(second.waitForExit(6s), 0) << second.standardError();
    EXPECT_LE(std::chrono::steady_clock::now() - start, 6s);
    // It says it handed the URL over, and what the running copy did with it.
    EXPECT_NE(second.standardError().find("handed to the running Tarnwick (pid " + std::to_string(first.pid()) +
                                          "): tarnwick://about — the about window opens"),
              std::string::npos)
        << second.standardError();
    EXPECT_EQ(second.standardError().find("this copy quits"), std::string::npos) << second.standardError();
    EXPECT_TRUE(first.waitForError("received URL tarnwick://about")) << first.standardError();
    EXPECT_TRUE(first.waitForError("[window] the about window is open")) << first.standardError();
    EXPECT_EQ(first.standardError().find("come forward"), std::string::npos) << "the URL says which window";
    for (const char* never : {"passwd", "notaurl", "example.com", "bogus"})
        EXPECT_EQ(first.standardError().find(never), std::string::npos) << never;
    EXPECT_EQ(occurrences(first.standardError(), "received URL tarnwick://about"), 1u) << first.standardError();
    EXPECT_EQ(testing::readFile(lockFile(home_)), std::to_string(first.pid()) + "\n");
    first.terminate();
}

// A connect or disconnect is the running copy's to carry out: the second copy
// hands it over without bringing that copy forward and quits at once.
TEST_P(AppLaunch, ASecondCopyHandsItsDisconnectToTheRunningOneAndQuitsAtOnce) {
    AppProcess first(home_.path(), {}, env());
    ASSERT_TRUE(startsRunning(first)) << first.standardError();
    const auto start = std::chrono::steady_clock::now();
    AppProcess second(home_.path(), {"--disconnect"}, env());
    // Handing over skips the 10 s wait for the lock; a sanitizer build's start
    // and exit alone take about 2 s of that.
    ASSERT_EQ(second.waitForExit(6s), 0) << second.standardError();
    EXPECT_LE(std::chrono::steady_clock::now() - start, 6500ms);
    EXPECT_NE(second.standardError().find("[instance] the running copy took the disconnect command"), std::string::npos)
        << second.standardError();
    EXPECT_TRUE(first.waitForError("[automation] handed-over launch argument action 'disconnect'"))
        << first.standardError();
    EXPECT_EQ(first.standardError().find("come forward"), std::string::npos) << first.standardError();
    EXPECT_EQ(testing::readFile(lockFile(home_)), std::to_string(first.pid()) + "\n");
    first.terminate();
}

// A copy holds the lock but nothing answers for it (it hung, or its channel
// is gone): after the whole wait, what could not be handed over is one line
// on the terminal and a failure status, for a command and for a URL alike.
TEST_P(AppLaunch, WhatCannotBeHandedOverFailsWithOneLine) {
    std::filesystem::create_directories(lockFile(home_).parent_path());
    const int holder = ::open(lockFile(home_).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    const std::string pid = std::to_string(::getpid());
    ASSERT_EQ(::write(holder, (pid + "\n").data(), pid.size() + 1), static_cast<ssize_t>(pid.size() + 1));
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    };
    const Case cases[] = {
        {{"--disconnect"}, "tarnwick: [instance] the running copy (pid " + pid + ") did not take the disconnect command\n"},
        {{"tarnwick://about"}, "tarnwick: [instance] the running copy (pid " + pid + ") did not take the URL tarnwick://about\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        // The terminal as a person sees it, and the wait as long as theirs.
        AppProcess second(home_.path(), c.arguments, env({{"TK_LOG_STDERR", "0"}}));
        const auto status = second.waitForExit(25s);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 1);
        EXPECT_EQ(second.standardError(), c.line);
    }
    ::close(holder);
}

// The running copy stopped (hung, or held in a debugger): every copy handed a
// command or a URL ends within the lock wait with one line that says the
// running copy did not answer and that what it was given may still happen,
// naming what it never got to hand over (the URLs after an unanswered
// command), and a failure status; a copy that cannot even queue its request
// (the socket's queue is full) ends as soon, naming all it did not hand
// over. Once the running copy goes on, it carries out each command and URL
// that reached it exactly once, and none that did not.
TEST_P(AppLaunch, AStoppedCopyCarriesOutEachHandOverOnceAndNoCopyWaitsLongerThanTheLockWait) {
    using Clock = std::chrono::steady_clock;
    AppProcess first(home_.path(), {}, env());
    ASSERT_TRUE(startsRunning(first)) << first.standardError();
    const std::string pid = std::to_string(first.pid());
    const std::string head = "tarnwick: [instance] the running copy (pid " + pid + ") ";
    ASSERT_EQ(::kill(first.pid(), SIGSTOP), 0);
    ContinuesAtEnd goesOn{first.pid()};
    struct Case {
        std::vector<std::string> arguments;
        std::string line;  // the copy's whole terminal
        std::string ran;   // what the running copy logs when it carries it out
    };
    const std::vector<Case> cases = {
        {{"--disconnect"}, head + "did not answer: the disconnect command may still run when it does\n",
         "[automation] handed-over launch argument action 'disconnect'"},
        {{"--connect", "--receiver", "127.0.0.1", "--transport", "network"},
         head + "did not answer: the connect command may still run when it does\n",
         "[automation] handed-over launch argument action 'connect'"},
        {{"tarnwick://about"}, head + "did not answer: the URL tarnwick://about may still be opened when it does\n",
         "received URL tarnwick://about"},
        {{"--disconnect", "tarnwick://settings", "tarnwick://panel"},
         head + "did not answer: the disconnect command may still run when it does; the URLs tarnwick://settings, "
                "tarnwick://panel were not handed over\n",
         "[automation] handed-over launch argument action 'disconnect'"},
    };
    std::vector<std::unique_ptr<AppProcess>> copies;
    std::vector<Clock::time_point> starts;
    const auto startCopy = [&](const std::vector<std::string>& arguments) {
        starts.push_back(Clock::now());
        copies.push_back(std::make_unique<AppProcess>(home_.path(), arguments, env({{"TK_LOG_STDERR", "0"}})));
    };
    for (const auto& c : cases) startCopy(c.arguments);
    std::vector<int> filler;
    if (!GetParam().sessionBus) {
        // Once the three requests wait in the socket's queue, the rest of it
        // is filled: a fourth copy's request finds no room.
        const auto socket = home_.path() / ".local/share/tarnwick/app.sock";
        for (auto until = Clock::now() + 8s; queuedConnections(socket) < cases.size() && Clock::now() < until;)
            std::this_thread::sleep_for(20ms);
        ASSERT_EQ(queuedConnections(socket), cases.size());
        filler = fillQueue(socket);
        ASSERT_FALSE(filler.empty());
        startCopy({"--disconnect", "tarnwick://settings"});
    }
    // Each copy ends with its line and a failure status (one that hung on the
    // running copy's channel would not: its start on a busy machine aside, a
    // sanitizer build's taking seconds of its own).
    for (size_t i = 0; i < copies.size(); ++i) {
        SCOPED_TRACE(i);
        const auto status = copies[i]->waitForExit(std::chrono::duration_cast<std::chrono::milliseconds>(
            starts[i] + 30s - Clock::now()));
        ASSERT_TRUE(status.has_value()) << "still waiting 30 s after it started";
        EXPECT_EQ(*status, 1);
        const std::string expected =
            i < cases.size() ? cases[i].line : head + "did not take the disconnect command or the URL tarnwick://settings\n";
        EXPECT_EQ(copies[i]->standardError(), expected);
    }
    // Its log tells each copy's wait: from its hand-over's start to its line, no
    // longer than the lock wait (and a moment for a busy machine to wake it).
    const std::string copiesLog = testing::readFile(home_.path() / ".local/state/tarnwick/Tarnwick.sender.stderr.log");
    for (size_t i = 0; i < copies.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string copy = std::to_string(copies[i]->pid()) + " app [instance] ";
        const auto began = testing::lineTime(copiesLog, copy + "another Tarnwick (pid " + pid + ") holds the lock");
        const auto ended = testing::lineTime(copiesLog, copy + "the running copy (pid " + pid + ")");
        ASSERT_TRUE(began && ended) << copiesLog;
        EXPECT_LE(*ended - *began, 10500) << copiesLog;
    }
    for (const int fd : filler) ::close(fd);
    ASSERT_EQ(::kill(first.pid(), SIGCONT), 0);
    // A copy handing over after them: once its URL is opened, whatever waited
    // before it has been carried out.
    AppProcess marker(home_.path(), {"tarnwick://main"}, env());
    EXPECT_EQ(marker.waitForExit(10s), 0) << marker.standardError();
    ASSERT_TRUE(first.waitForError("received URL tarnwick://main", 10s)) << first.standardError();
    const std::string log = first.standardError();
    for (const auto& c : cases) {
        const auto handedOver = std::count_if(cases.begin(), cases.end(), [&](const Case& o) { return o.ran == c.ran; });
        EXPECT_EQ(occurrences(log, c.ran), size_t(handedOver)) << c.ran << "\n" << log;
    }
    EXPECT_EQ(occurrences(log, "received URL tarnwick://settings"), 0u) << "never handed over\n" << log;
    EXPECT_EQ(occurrences(log, "received URL tarnwick://panel"), 0u) << "never handed over\n" << log;
    first.terminate();
}

// The running copy carries out a hand-over's id once: the same id again is
// answered (its copy learns it was taken) and not carried out again.
TEST_P(AppLaunch, AHandOverSeenAgainIsAnsweredButCarriedOutOnce) {
    AppProcess first(home_.path(), {}, env());
    ASSERT_TRUE(startsRunning(first)) << first.standardError();
    EXPECT_TRUE(handOverRaw("5e1f-1", "tarnwick://about"));
    EXPECT_TRUE(handOverRaw("5e1f-1", "tarnwick://about"));
    EXPECT_TRUE(handOverRaw("77aa-1", "tarnwick://main")) << "another id is another hand-over";
    ASSERT_TRUE(first.waitForError("received URL tarnwick://main")) << first.standardError();
    const std::string log = first.standardError();
    EXPECT_EQ(occurrences(log, "received URL tarnwick://about"), 1u) << log;
    EXPECT_EQ(occurrences(log, "[instance] a URL handed over again was not opened twice"), 1u) << log;
    first.terminate();
}

TEST_P(AppLaunch, QuittingTheFirstCopyDuringTheWaitLetsTheSecondStart) {
    AppProcess first(home_.path(), {}, env());
    ASSERT_TRUE(startsRunning(first)) << first.standardError();
    AppProcess second(home_.path(), {}, env({{"TK_APP_LOCK_WAIT", "8"}}));
    ASSERT_TRUE(first.waitForError("asked this one to come forward")) << first.standardError();
    first.terminate();
    // Once the first has gone the second takes the lock within its wait, and
    // then starts as the app.
    ASSERT_TRUE(startsRunning(second)) << second.standardError();
    EXPECT_EQ(testing::readFile(lockFile(home_)), std::to_string(second.pid()) + "\n");
    EXPECT_EQ(second.standardError().find("this copy quits"), std::string::npos);
    second.terminate();
}

// A plain second launch brings the running copy forward and, after the whole
// lock wait as a person meets it, says on the terminal why it quits.
TEST_P(AppLaunch, APlainSecondCopySaysOnTheTerminalThatAnotherRuns) {
    AppProcess first(home_.path(), {}, env());
    ASSERT_TRUE(first.waitForError("Tarnwick is running")) << first.standardError();
    AppProcess second(home_.path(), {}, env({{"TK_LOG_STDERR", "0"}}));
    ASSERT_TRUE(first.waitForError("asked this one to come forward")) << first.standardError();
    ASSERT_EQ(second.waitForExit(20s), 0) << second.standardError();
    EXPECT_EQ(second.standardError(),
              "tarnwick: another Tarnwick (pid " + std::to_string(first.pid()) + ") is running: this copy quits\n");
    first.terminate();
}

// Two plain copies started at the same instant: the one that takes the lock
// is still starting when the other first asks it to come forward, so that one
// asks again until it is heard; one copy runs, in front, and the other says
// why it quits.
TEST(AppLaunchTogether, TwoCopiesStartedAtOnceEndWithOneRunningCopyInFront) {
    if (!testing::hasProgram("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    testing::PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "a private session bus could not be started";
    TempDir home;
    const std::map<std::string, std::string> env{{"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"TK_APP_LOCK_WAIT", "6"}};
    AppProcess one(home.path(), {}, env);
    AppProcess two(home.path(), {}, env);
    const auto ended = [&] {
        for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
            if (one.waitForExit(50ms)) return 1;
            if (two.waitForExit(50ms)) return 2;
        }
        return 0;
    }();
    ASSERT_NE(ended, 0) << "neither copy gave way\n" << one.standardError() << "\n----\n" << two.standardError();
    AppProcess& quit = ended == 1 ? one : two;
    AppProcess& runs = ended == 1 ? two : one;
    EXPECT_EQ(quit.waitForExit(), 0);
    EXPECT_NE(quit.standardError().find("another Tarnwick (pid " + std::to_string(runs.pid()) + ") is running"),
              std::string::npos)
        << quit.standardError();
    EXPECT_TRUE(startsRunning(runs)) << runs.standardError();
    EXPECT_TRUE(runs.waitForError("another copy asked this one to come forward")) << runs.standardError();
    EXPECT_EQ(testing::readFile(lockFile(home)), std::to_string(runs.pid()) + "\n");
    runs.terminate();
}

INSTANTIATE_TEST_SUITE_P(Transports, AppLaunch,
                         ::testing::Values(Transport{"sessionBus", true}, Transport{"localSocket", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Started without a session bus (no address set, none in the runtime
// folder), as the running app starts it: only the line, no word of the bus.
TEST(AppLaunchModes, PermissionStatusPrintsOneLineAndTakesNoLock) {
    TempDir home;
    AppProcess status(home.path(), {"--permission-status"}, {{"TK_LOG_STDERR", "0"}});
    ASSERT_EQ(status.waitForExit(), 0);
    EXPECT_EQ(status.standardOutput(), "TK_PERMISSION_STATUS:screen_recording=1:accessibility=1:input_monitoring=1\n");
    EXPECT_EQ(status.standardError(), "");
    EXPECT_FALSE(std::filesystem::exists(lockFile(home)));
}

// The running copy answers on its session bus and on its socket: a copy
// started where there is no session bus (another terminal, a service) hands
// its URL to a copy on the bus, and a copy on a bus to one that runs without,
// at once; a plain copy without a bus brings the one on the bus forward.
TEST(AppLaunchAcrossBuses, ACopyWithoutTheBusReachesTheCopyOnItAndTheOtherWayRound) {
    if (!testing::hasProgram("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    testing::PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "a private session bus could not be started";
    const std::map<std::string, std::string> onBus{{"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
    const std::map<std::string, std::string> noBus;  // nothing set and no bus in the runtime folder
    const struct {
        const char* name;
        std::map<std::string, std::string> first, second;
        const char* serving;
    } cases[] = {{"second without a bus", onBus, noBus, "over the session bus and the local socket"},
                 {"first without a bus", noBus, onBus, "over the local socket"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        AppProcess first(home.path(), {}, c.first);
        ASSERT_TRUE(first.waitForError("Tarnwick is running")) << first.standardError();
        EXPECT_NE(first.standardError().find(std::string("other copies reach this one ") + c.serving),
                  std::string::npos)
            << first.standardError();
        const auto start = std::chrono::steady_clock::now();
        AppProcess second(home.path(), {"tarnwick://about"}, c.second);
        ASSERT_EQ(second.waitForExit(6s), 0) << second.standardError();
        EXPECT_LE(std::chrono::steady_clock::now() - start, 6s);
        EXPECT_TRUE(first.waitForError("received URL tarnwick://about")) << first.standardError();
        if (c.second.empty()) {
            auto secondEnv = c.second;
            secondEnv["TK_LOG_STDERR"] = "0";
            AppProcess plain(home.path(), {}, secondEnv);
            EXPECT_TRUE(first.waitForError("asked this one to come forward")) << first.standardError();
            ASSERT_EQ(plain.waitForExit(20s), 0) << plain.standardError();
            EXPECT_EQ(plain.standardError(), "tarnwick: another Tarnwick (pid " + std::to_string(first.pid()) +
                                                 ") is running: this copy quits\n");
        }
        first.terminate();
    }
}

TEST(AppLaunchModes, CompleteOneShotRequestsExitWithoutTheLock) {
    // X11 has no HDR switch (1); the watchdog with no iMac-only marker to
    // guard has nothing to do (0), nor has the display watcher of a process
    // that is not its parent (0).
    const std::pair<std::vector<std::string>, int> requests[] = {
        {{"--hdr-set", "1", "on"}, 1}, {{"--imac-only-watchdog", "4242"}, 0}, {{"--display-watchdog", "4242"}, 0}};
    for (const auto& [request, status] : requests) {
        TempDir home;
        AppProcess mode(home.path(), request);
        EXPECT_EQ(mode.waitForExit(), status) << request[0];
        EXPECT_FALSE(std::filesystem::exists(lockFile(home))) << request[0];
    }
}

TEST(AppLaunchModes, ALockThatCannotBeTakenIsLoggedAndTheLaunchGoesOn) {
    TempDir home;
    std::filesystem::create_directories(home.path() / ".local/share");
    std::ofstream(home.path() / ".local/share/tarnwick") << "a file where the folder belongs";
    AppProcess app(home.path(), {}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}});
    EXPECT_TRUE(app.waitForError("Tarnwick could not acquire its app lock; continuing launch:")) << app.standardError();
    EXPECT_TRUE(app.waitForError("Tarnwick is running")) << app.standardError();
    app.terminate();
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// A copy of the program inside a bundle, and another copy of the same app in
// the Applications folder: the launch logs the warning.
TEST(AppLaunchDuplicates, AnotherInstalledCopyIsNamedInTheLog) {
    TempDir home;
    const auto running = testing::makeBundle(home.path() / "Downloads", "Tarnwick.app", "app.tarnwick.Tarnwick");
    std::filesystem::copy_file(testing::appBinary(), running / "Contents/MacOS/tarnwick",
                               std::filesystem::copy_options::overwrite_existing);
    const auto other = testing::makeBundle(home.path() / "Applications", "Tarnwick Old.app", "app.tarnwick.Tarnwick");
    testing::makeBundle(home.path() / "Applications", "Else.app", "org.example.Else");
    std::filesystem::create_directories(home.path() / "share");
    AppProcess app(home.path(), {},
                   {{"XDG_DATA_HOME", (home.path() / "share").string()},
                    {"XDG_DATA_DIRS", (home.path() / "share").string()},
                    {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}},
                   running / "Contents/MacOS/tarnwick");
    EXPECT_TRUE(app.waitForError("Warning: other copies of this app are installed: " + other.string() + "\n"))
        << app.standardError();
    app.terminate();
}

}  // namespace
}  // namespace tarnwick
