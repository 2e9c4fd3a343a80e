// The real program started twice under a temporary home: the lock, the
// hand-over of a URL to the running copy over the session bus and over the
// local socket (the first copy opens its about window for it), the permission-status mode beside a running copy, and a second
// copy that starts as the app once the first quits during its wait.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <utility>

#include "tests/app/AppBundleFixture.hpp"
#include "tests/app/AppProcess.hpp"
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
    const auto start = std::chrono::steady_clock::now();
    AppProcess second(home_.path(), {"tarnwick://about", "not a url", "file:///etc/passwd"}, env());
    ASSERT_EQ(second.waitForExit(6s), 0) << second.standardError();
    EXPECT_LE(std::chrono::steady_clock::now() - start, 6s);
    EXPECT_NE(second.standardError().find("another Tarnwick (pid " + std::to_string(first.pid()) +
                                          ") is running: this copy quits"),
              std::string::npos)
        << second.standardError();
    EXPECT_TRUE(first.waitForError("received URL tarnwick://about")) << first.standardError();
    EXPECT_TRUE(first.waitForError("[window] the about window is open")) << first.standardError();
    EXPECT_EQ(first.standardError().find("come forward"), std::string::npos) << "the URL says which window";
    EXPECT_EQ(first.standardError().find("passwd"), std::string::npos);
    EXPECT_EQ(testing::readFile(lockFile(home_)), std::to_string(first.pid()) + "\n");
    first.terminate();
}

// A connect or disconnect is the running copy's to carry out: the second copy
// hands it over without bringing that copy forward and quits at once.
TEST_P(AppLaunch, ASecondCopyHandsItsDisconnectToTheRunningOneAndQuitsAtOnce) {
    AppProcess first(home_.path(), {}, env());
    ASSERT_TRUE(first.waitForError("Tarnwick is running")) << first.standardError();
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

TEST_P(AppLaunch, QuittingTheFirstCopyDuringTheWaitLetsTheSecondStart) {
    AppProcess first(home_.path(), {}, env());
    ASSERT_TRUE(first.waitForError("Tarnwick is running")) << first.standardError();
    AppProcess second(home_.path(), {}, env({{"TK_APP_LOCK_WAIT", "8"}}));
    ASSERT_TRUE(first.waitForError("asked this one to come forward")) << first.standardError();
    first.terminate();
    ASSERT_TRUE(second.waitForError("Tarnwick is running (pid " + std::to_string(second.pid()) + ")", 5s))
        << second.standardError();
    EXPECT_EQ(testing::readFile(lockFile(home_)), std::to_string(second.pid()) + "\n");
    EXPECT_EQ(second.standardError().find("this copy quits"), std::string::npos);
    second.terminate();
}

INSTANTIATE_TEST_SUITE_P(Transports, AppLaunch,
                         ::testing::Values(Transport{"sessionBus", true}, Transport{"localSocket", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AppLaunchModes, PermissionStatusPrintsOneLineAndTakesNoLock) {
    TempDir home;
    AppProcess status(home.path(), {"--permission-status"});
    ASSERT_EQ(status.waitForExit(), 0);
    EXPECT_EQ(status.standardOutput(), "TK_PERMISSION_STATUS:screen_recording=1:accessibility=1:input_monitoring=1\n");
    EXPECT_FALSE(std::filesystem::exists(lockFile(home)));
}

TEST(AppLaunchModes, CompleteOneShotRequestsExitWithoutTheLock) {
    // X11 has no HDR switch (1); the watchdog with no iMac-only marker to
    // guard has nothing to do (0).
    const std::pair<std::vector<std::string>, int> requests[] = {{{"--hdr-set", "1", "on"}, 1},
                                                                 {{"--imac-only-watchdog", "4242"}, 0}};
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
