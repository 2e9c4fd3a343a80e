// The real programs asked for their help, their version and a bogus option on
// a machine with no display: they answer from the command line alone and leave
// the home folder as it was (the app keeps its refusal in its log file, where a
// link opened from a browser is found). And the app typed in a shell without a
// display or a session bus (ssh, cron), beside a copy that runs on the desktop:
// it hands its command and its URLs over, each in order, and says on the
// terminal what the running copy did or why it refused, with a status to match.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "tests/app/AppProcess.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/XvfbServer.hpp"

namespace tarnwick {
namespace {

using testing::AppProcess;
using testing::TempDir;
using namespace std::chrono_literals;

bool isEmptyFolder(const std::filesystem::path& folder) {
    return std::filesystem::directory_iterator(folder) == std::filesystem::directory_iterator();
}

struct Program {
    const char* name;
    std::filesystem::path path;
};

void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

class ProgramCommandLine : public ::testing::TestWithParam<Program> {
protected:
    // The outputs live beside the home folder, which must stay empty.
    AppProcess run(std::vector<std::string> arguments) {
        return AppProcess(outputs_.path(), std::move(arguments),
                          {{"HOME", home_.path().string()},
                           {"XDG_RUNTIME_DIR", outputs_.path().string()},
                           {"QT_QPA_PLATFORM", "xcb"}},
                          GetParam().path);
    }
    TempDir outputs_;
    TempDir home_;
};

TEST_P(ProgramCommandLine, HelpAndVersionAnswerWithoutADisplayAndWriteNothing) {
    const std::string name = GetParam().name;
    for (const char* ask : {"--help", "--version"}) {
        auto program = run({ask});
        ASSERT_EQ(program.waitForExit(), 0) << ask << ": " << program.standardError();
        EXPECT_EQ(program.standardError(), "") << ask;
        if (std::string(ask) == "--help") {
            EXPECT_EQ(program.standardOutput().rfind("usage: " + name + " ", 0), 0u) << program.standardOutput();
            EXPECT_NE(program.standardOutput().find("  --version"), std::string::npos);
        } else {
            EXPECT_EQ(program.standardOutput().rfind(name + " ", 0), 0u) << program.standardOutput();
        }
    }
    EXPECT_TRUE(isEmptyFolder(home_.path()));
}

TEST_P(ProgramCommandLine, AnUnknownOptionExitsTwoNamingIt) {
    const std::string name = GetParam().name;
    auto program = run({"--bogus"});
    ASSERT_EQ(program.waitForExit(), 2) << program.standardError();
    EXPECT_EQ(program.standardError().rfind(name + ": unknown option '--bogus'\n", 0), 0u) << program.standardError();
    EXPECT_EQ(program.standardOutput(), "");
    if (name != "tarnwick") {
        EXPECT_TRUE(isEmptyFolder(home_.path()));
        return;
    }
    // The app's log file, and nothing else, holds the refusal as one line.
    const auto log = home_.path() / ".local/state/tarnwick/Tarnwick.sender.stderr.log";
    const std::string text = testing::readFile(log);
    EXPECT_NE(text.find(" [command line] refused: unknown option '--bogus'\n"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 1u);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramCommandLine,
                         ::testing::Values(Program{"tarnwick", testing::appBinary()},
                                           Program{"tarnwick-peer", testing::inBuild("tests/peer/tarnwick-peer")},
                                           Program{"tarnwick-screen-size", testing::screenSizeTool()}),
                         [](const auto& info) {
                             const std::string name = info.param.name;
                             return name == "tarnwick" ? "app" : name == "tarnwick-peer" ? "peer" : "screen_size";
                         });


// A copy typed where there is no display and no session bus (no address, no
// bus in its runtime folder) reaches the copy on the desktop over its socket.
TEST(CommandLineWithoutADisplay, ATypedCopyHandsItsWorkOverAndSaysWhatHappened) {
    testing::XvfbServer xvfb(1600, 1000);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    testing::PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";
    TempDir home;
    AppProcess first(home.path(), {},
                     {{"DISPLAY", xvfb.display()}, {"QT_QPA_PLATFORM", "xcb"}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    ASSERT_TRUE(first.waitForError("Tarnwick is running", 30s)) << first.standardError();
    const std::string pid = std::to_string(first.pid());
    TempDir runtime;  // its own, without a bus in it
    const auto typed = [&](std::vector<std::string> arguments) {
        return std::make_unique<AppProcess>(home.path(), std::move(arguments),
                                            std::map<std::string, std::string>{{"QT_QPA_PLATFORM", "xcb"},
                                                                               {"XDG_RUNTIME_DIR", runtime.path().string()},
                                                                               {"TK_LOG_STDERR", "0"}});
    };
    const std::string handed = "tarnwick: handed to the running Tarnwick (pid " + pid + "): ";
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string terminal;  // the whole of it
    } cases[] = {
        {{"--disconnect"}, 0, handed + "the disconnect command — the session disconnects\n"},
        {{"--connect", "--session", "5", "--receiver", "127.0.0.1"}, 1,
         "tarnwick: the running Tarnwick (pid " + pid +
             ") refused the connect command: invalid session '5' — connect aborted\n"},
        // Each URL in its order, the same one twice too.
        {{"tarnwick://about", "tarnwick://settings", "tarnwick://about"}, 0,
         handed + "tarnwick://about — the about window opens\n" + handed +
             "tarnwick://settings — the settings open\n" + handed + "tarnwick://about — the about window opens\n"},
        {{"tarnwick://displaymode?mode=mirror"}, 1,
         "tarnwick: the running Tarnwick (pid " + pid +
             ") refused tarnwick://displaymode?mode=mirror: display mode mirror asked for, but no iMac is up\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        auto copy = typed(c.arguments);
        EXPECT_EQ(copy->waitForExit(10s), c.status) << copy->standardError();
        EXPECT_EQ(copy->standardError(), c.terminal);
    }
    EXPECT_TRUE(first.waitForError("[automation] handed-over launch argument action 'disconnect'")) << first.standardError();
    const std::string log = first.standardError();
    const auto about = log.find("received URL tarnwick://about");
    const auto settings = log.find("received URL tarnwick://settings", about);
    EXPECT_NE(settings, std::string::npos) << log;
    EXPECT_NE(log.find("received URL tarnwick://about", settings), std::string::npos) << "the second one too\n" << log;

    // Refused at once, before anything is handed over, and one bounded line
    // in the log file as on the terminal.
    const std::string longURL = "tarnwick://connect?receiver=" + std::string(9000, 'a');
    for (const std::string& wrong : {std::string("tarnwick://fly"), longURL}) {
        SCOPED_TRACE(wrong.substr(0, 20));
        const auto start = std::chrono::steady_clock::now();
        auto copy = typed({wrong});
        EXPECT_EQ(copy->waitForExit(6s), 2) << copy->standardError();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);
        const std::string line = copy->standardError().substr(0, copy->standardError().find('\n'));
        EXPECT_LE(line.size(), 450u);
        const std::string file = testing::readFile(home.path() / ".local/state/tarnwick/Tarnwick.sender.stderr.log");
        EXPECT_NE(file.find(std::to_string(copy->pid()) + " app [command line] refused: " + line.substr(10)),
                  std::string::npos)
            << line;
    }
    EXPECT_EQ(first.standardError().find("fly"), std::string::npos);

    // With no copy running, a command needs the app itself, and so a display.
    first.terminate();
    ASSERT_TRUE(first.waitForExit(10s));
    auto alone = typed({"--disconnect"});
    EXPECT_EQ(alone->waitForExit(10s), 1);
    EXPECT_NE(alone->standardError().find("X display"), std::string::npos) << alone->standardError();
}

}  // namespace
}  // namespace tarnwick
