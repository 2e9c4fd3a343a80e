// `cmake --install` lays the lid tool out in libexec/tarnwick of the prefix,
// and the installed app, which has no tool beside it in bin/, starts it from
// there: its release run at start-up writes its line to the tool's log.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "app/SessionBusAddress.hpp"
#include "tests/app/AppProcess.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

int run(const std::string& command, std::string& output) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(LidWatchInstall, TheInstalledAppStartsTheInstalledTool) {
    testing::TempDir prefix, home;
    std::string output;
    ASSERT_EQ(run(testing::cmakeProgram().string() + " --install '" + testing::buildFolder().string() + "' --prefix '" +
                      prefix.path().string() + "' --component app 2>&1",
                  output),
              0)
        << output;
    const fs::path tool = prefix.path() / "libexec" / "tarnwick" / "tarnwick-lidwatch";
    ASSERT_TRUE(fs::is_regular_file(tool)) << output;
    EXPECT_EQ(::access(tool.c_str(), X_OK), 0);
    EXPECT_FALSE(fs::exists(prefix.path() / "bin" / "tarnwick-lidwatch"));

    const fs::path log = home.path() / ".local" / "state" / "tarnwick" / "lid-watch.log";
    testing::AppProcess app(home.path(), {}, {{"DBUS_SESSION_BUS_ADDRESS", kNoSessionBusAddress}},
                            prefix.path() / "bin" / "tarnwick");
    ASSERT_TRUE(app.started());
    bool released = false;
    for (const auto end = std::chrono::steady_clock::now() + 20s; !released && std::chrono::steady_clock::now() < end;) {
        released = testing::readFile(log).find("clamshell sleep on: the app asked (0x0)\n") != std::string::npos;
        if (!released) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(released) << app.standardError();
    struct stat facts {};
    ASSERT_EQ(::stat(log.c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 0777, 0600u);
    app.terminate();
}

}  // namespace
}  // namespace tarnwick
