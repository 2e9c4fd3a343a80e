// scripts/run as a newcomer meets it on a machine with no display, pointed at
// a receiver address nobody answers: the app's status line names the failure
// on the script's terminal, Ctrl-C leaves no temporary folder and no process
// of its own behind, and a run with nothing to build starts the app at once
// without the package installer.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/app/AppProcess.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/XvfbServer.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// As on a desktop with a network: an interface with an address and a default
// route, whose gateway never answers, so a dial anywhere off this machine
// fails after the neighbour lookup. Empty once it is so; otherwise why not.
std::string routeToNobody() {
    const auto ip = [](const std::string& arguments) {
        return std::system(("ip " + arguments + " >/dev/null 2>&1").c_str()) == 0;
    };
    if (!ip("link add tw-eth0 type veth peer name tw-gone0")) return "no veth links here";
    const bool up = ip("link set tw-gone0 up") && ip("addr add 198.51.100.2/24 dev tw-eth0") &&
                    ip("link set tw-eth0 up") && ip("route add default via 198.51.100.1 dev tw-eth0");
    return up ? std::string() : "the test's network does not come up";
}

// scripts/setup --check fails when the machine lacks packages that scripts/run would install.
bool setupWouldInstallPackages() {
    const std::string check = "bash '" + testing::inSource("scripts/setup").string() + "' --check >/dev/null 2>&1";
    return std::system(check.c_str()) != 0;
}

// A bash script in its own process group, as a terminal's foreground job;
// its standard output and error go to one file. By default scripts/run.
class ScriptRun {
public:
    ScriptRun(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
              const fs::path& output, const fs::path& script = testing::inSource("scripts/run"))
        : output_(output) {
        std::vector<std::string> args{"/bin/bash"};
        if (!script.empty()) args.push_back(script.string());
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = environment;
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        pid_t pid = 0;
        if (::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) == 0) pid_ = pid;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    ~ScriptRun() {
        if (pid_ > 0 && !ended_) {
            ::kill(-pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    std::string output() const { return testing::readFile(output_); }
    bool waitForOutput(const std::string& text, std::chrono::milliseconds limit) const {
        const auto end = SteadyClock::now() + limit;
        while (SteadyClock::now() < end) {
            if (output().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    // Ctrl-C on the terminal: SIGINT to the whole foreground group.
    void interrupt() const { ::kill(-pid_, SIGINT); }
    std::optional<int> waitForExit(std::chrono::milliseconds limit) {
        const auto end = SteadyClock::now() + limit;
        while (SteadyClock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                ended_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }
    // Whether any process of the script's group is left.
    bool groupRemains() const { return ::kill(-pid_, 0) == 0; }
    pid_t pid() const { return pid_; }

private:
    fs::path output_;
    pid_t pid_ = -1;
    bool ended_ = false;
};

bool anyRunFolder(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("tarnwick-run.", 0) == 0) return true;
    return false;
}

TEST(RunScript, AnUnreachableReceiverIsOneLineAndCtrlCLeavesNothingBehind) {
    for (const char* program : {"Xvfb", "dbus-daemon", "xsetroot"})
        if (!testing::hasProgram(program)) GTEST_SKIP() << program << " is not installed";
    if (setupWouldInstallPackages())
        GTEST_SKIP() << "scripts/setup would install packages first";
    // The peer's port is fixed: the run gets a network of its own.
    if (auto why = testing::enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    if (auto why = routeToNobody(); !why.empty()) GTEST_SKIP() << why;
    TempDir temporary;
    TempDir fakes;
    // A package installer that only records that it was called.
    const fs::path calls = fakes / "installer-calls";
    for (const char* installer : {"apt-get", "sudo"}) {
        std::ofstream(fakes / installer) << "#!/bin/sh\necho \"$0 $*\" >>'" << calls.string() << "'\nexit 1\n";
        fs::permissions(fakes / installer, fs::perms::owner_all);
    }
    const char* path = std::getenv("PATH");
    const std::vector<std::string> environment = {
        "PATH=" + fakes.path().string() + ":" + (path ? path : "/usr/bin:/bin"),
        "HOME=" + temporary.path().string(),
        "TMPDIR=" + temporary.path().string(),
        "TARNWICK_RUN_BUILD=" + testing::buildFolder().string(),
        "TARNWICK_JOBS=2",
    };
    const auto started = SteadyClock::now();
    ScriptRun run({"--receiver", "192.0.2.1"}, environment, fakes / "terminal.txt");
    ASSERT_GT(run.pid(), 0);
    // Nothing to build: the app starts within 5 s.
    ASSERT_TRUE(run.waitForOutput("  status    ", 5s)) << run.output();
    const auto appStarted = SteadyClock::now();
    EXPECT_LT(appStarted - started, 5s);
    EXPECT_EQ(run.output().find("the first build"), std::string::npos) << run.output();
    // One clear line names the receiver that did not answer.
    ASSERT_TRUE(run.waitForOutput("\ntarnwick: 192.0.2.1: Connection failed", 20s)) << run.output();
    EXPECT_FALSE(fs::exists(calls)) << testing::readFile(calls);

    run.interrupt();
    ASSERT_TRUE(run.waitForExit(15s)) << run.output();
    EXPECT_FALSE(anyRunFolder(temporary.path())) << run.output();
    const auto end = SteadyClock::now() + 5s;
    while (run.groupRemains() && SteadyClock::now() < end) std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(run.groupRemains());
}

TEST(RunScript, AnUnknownOptionIsNamedBeforeAnythingStarts) {
    if (setupWouldInstallPackages())
        GTEST_SKIP() << "scripts/setup would install packages first";
    TempDir temporary;
    const char* path = std::getenv("PATH");
    ScriptRun run({"--bogus"},
                  {"PATH=" + std::string(path ? path : "/usr/bin:/bin"), "HOME=" + temporary.path().string(),
                   "TMPDIR=" + temporary.path().string(), "TARNWICK_RUN_BUILD=" + testing::buildFolder().string()},
                  temporary / "terminal.txt");
    EXPECT_EQ(run.waitForExit(30s), 2) << run.output();
    EXPECT_NE(run.output().find("tarnwick: unknown option '--bogus'"), std::string::npos) << run.output();
    EXPECT_FALSE(anyRunFolder(temporary.path()));
}

// A CMake whose configure only makes an empty build.ninja and whose build
// fails at once, and a ninja whose commands compile two files: a script stops
// where the build would begin.
void writeFakeBuildTools(const fs::path& folder) {
    std::ofstream(folder / "cmake") << "#!/bin/sh\necho cmake \"$@\" >&2\n"
                                       "if [ \"$1\" = -S ]; then mkdir -p \"$4\" && : >\"$4/build.ninja\"; exit 0; fi\n"
                                       "exit 3\n";
    std::ofstream(folder / "ninja") << "#!/bin/sh\nprintf 'c++ -o a.o -c a.cpp\\ncc -o b.o -c b.c\\nc++ -o x a.o b.o\\n'\n";
    for (const char* tool : {"cmake", "ninja"}) fs::permissions(folder / tool, fs::perms::owner_all);
}

TEST(RunScript, BothScriptsSayWhatTheBuildCostsBeforeItStarts) {
    if (setupWouldInstallPackages())
        GTEST_SKIP() << "scripts/setup would install packages first";
    for (const char* script : {"run", "test"}) {
        SCOPED_TRACE(script);
        TempDir temporary;
        writeFakeBuildTools(temporary.path());
        const char* path = std::getenv("PATH");
        // scripts/test builds in build/test of the tree it runs from: a copy of the scripts is that tree.
        fs::create_directories(temporary / "tree/scripts");
        for (const char* file : {"run", "test", "setup", "build-cost", "packages.txt"})
            fs::copy_file(testing::inSource("scripts") / file, temporary / "tree/scripts" / file);
        ScriptRun run({}, {"PATH=" + temporary.path().string() + ":" + (path ? path : "/usr/bin:/bin"),
                           "TARNWICK_RUN_BUILD=" + (temporary / "fresh").string(), "TARNWICK_JOBS=2"},
                      temporary / "terminal.txt", temporary / "tree/scripts" / script);
        EXPECT_EQ(run.waitForExit(30s), 3) << run.output();
        const std::string output = run.output();
        const auto said = output.find(std::string("scripts/") + script + ": this build compiles 2 files on 2 cores: about ");
        ASSERT_NE(said, std::string::npos) << output;
        EXPECT_NE(output.find(" GB of disk in ", said), std::string::npos) << output;
        EXPECT_LT(said, output.find("cmake --build")) << output;
    }
}

TEST(RunScript, BothScriptsNameAJobsSettingThatIsNoNumber) {
    for (const char* script : {"run", "test"}) {
        TempDir temporary;
        writeFakeBuildTools(temporary.path());
        const char* path = std::getenv("PATH");
        ScriptRun run({}, {"PATH=" + temporary.path().string() + ":" + (path ? path : "/usr/bin:/bin"),
                           "TARNWICK_RUN_BUILD=" + (temporary / "fresh").string(), "TARNWICK_JOBS=many"},
                      temporary / "terminal.txt", testing::inSource("scripts") / script);
        EXPECT_EQ(run.waitForExit(30s), 2) << script << ": " << run.output();
        EXPECT_NE(run.output().find("TARNWICK_JOBS wants a positive number of jobs (got 'many')"), std::string::npos)
            << script << ": " << run.output();
        EXPECT_EQ(run.output().find("cmake --build"), std::string::npos) << script << ": " << run.output();
    }
}

TEST(RunScript, HelpAndVersionAnswerWithoutStartingAnything) {
    TempDir temporary;
    const char* path = std::getenv("PATH");
    const std::vector<std::string> environment{"PATH=" + std::string(path ? path : "/usr/bin:/bin"),
                                               "HOME=" + temporary.path().string(), "TMPDIR=" + temporary.path().string(),
                                               "TARNWICK_RUN_BUILD=" + testing::buildFolder().string()};
    ScriptRun help({"--help"}, environment, temporary / "help.txt");
    EXPECT_EQ(help.waitForExit(10s), 0) << help.output();
    EXPECT_EQ(help.output().rfind("usage: scripts/run ", 0), 0u) << help.output();
    EXPECT_NE(help.output().find("\nusage: tarnwick "), std::string::npos) << help.output();
    ScriptRun version({"--version"}, environment, temporary / "version.txt");
    EXPECT_EQ(version.waitForExit(10s), 0) << version.output();
    EXPECT_EQ(version.output().rfind("tarnwick 1.", 0), 0u) << version.output();
    EXPECT_FALSE(anyRunFolder(temporary.path()));
}

// The shell block of the README's desktop try-out, with the build folder and
// the picture's file put where this test wants them.
std::string readmeTryOut(const fs::path& build, const fs::path& picture) {
    const std::string readme = testing::readFile(testing::inSource("README.md"));
    const auto section = readme.find("\n## Connect from a desktop\n");
    if (section == std::string::npos) return {};
    const auto peer = readme.find("\n```\n", readme.find("without an iMac", section));
    if (peer == std::string::npos) return {};
    const auto end = readme.find("\n```\n", peer + 5);
    std::string block = readme.substr(peer + 5, end - peer - 4);
    auto replaceAll = [&block](const std::string& from, const std::string& to) {
        for (size_t at = 0; (at = block.find(from, at)) != std::string::npos; at += to.size())
            block.replace(at, from.size(), to);
    };
    replaceAll("build/app/", build.string() + "/");
    replaceAll("/tmp/peer.png", picture.string());
    return block;
}

TEST(RunScript, TheReadmesDesktopTryOutStreamsToThePeer) {
    for (const char* program : {"Xvfb"})
        if (!testing::hasProgram(program)) GTEST_SKIP() << program << " is not installed";
    if (auto why = testing::enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    TempDir temporary;
    const std::string block = readmeTryOut(testing::buildFolder(), temporary / "peer.png");
    ASSERT_NE(block.find("tarnwick --connect --receiver 127.0.0.1"), std::string::npos) << block;
    std::ofstream(temporary / "try-out.sh") << "set -e\n" << block;
    // A desktop: an X server with room for the virtual display, its screen at 1920 × 1080.
    testing::XvfbServer xvfb(8192, 4096);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    ScriptRun screen({"-c", "\"$0\" 1920x1080", testing::screenSizeTool().string()},
                     {"DISPLAY=" + xvfb.display()}, temporary / "screen.txt", "");
    ASSERT_TRUE(screen.waitForOutput("screen 1920x1080", 10s)) << screen.output();
    const char* path = std::getenv("PATH");
    ScriptRun tryOut({}, {"PATH=" + std::string(path ? path : "/usr/bin:/bin"), "DISPLAY=" + xvfb.display(),
                          "QT_QPA_PLATFORM=xcb", "TMPDIR=" + temporary.path().string(),
                          "XDG_RUNTIME_DIR=" + temporary.path().string(),
                          "DBUS_SESSION_BUS_ADDRESS=unix:path=/dev/null/no-session-bus"},
                     temporary / "terminal.txt", temporary / "try-out.sh");
    EXPECT_TRUE(tryOut.waitForOutput("\ntarnwick: 127.0.0.1: streaming", 30s)) << tryOut.output();
    EXPECT_TRUE(fs::exists(temporary / "peer.png"));
}

}  // namespace
}  // namespace tarnwick
