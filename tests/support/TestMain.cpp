// The main of every test program: marks the process as running under a test
// harness, gives it a throw-away home folder, and installs a main queue on a
// manual clock.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/Environment.hpp"
#include "platform/Log.hpp"
#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "tests/support/TestSupport.hpp"

int main(int argc, char** argv) {
    using namespace tarnwick;
    // As in the app: a write to a connection whose other end went away (an X
    // server a test stops) is an error to its caller, not the end of the test.
    std::signal(SIGPIPE, SIG_IGN);
    Environment::set("XCTestConfigurationFilePath", "");
    // Without a throw-away home (a full disk) nothing runs: the tests would
    // write into the person's own home, and the folder removed at the end
    // is only ever the one made here.
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-test-home-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    if (!made) {
        std::fprintf(stderr, "tests: no throw-away home folder could be made in %s: %s\n",
                     std::filesystem::temp_directory_path().c_str(), std::strerror(errno));
        return 2;
    }
    const std::filesystem::path home = made;
    Environment::set("HOME", home.string());
    // The app's folders follow the throw-away home, whatever the person's own XDG folders are.
    for (const char* base : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        Environment::unset(base);
    Log::setStandardErrorEnabled(Environment::isOne("TK_LOG_STDERR"));
    Log::reopen();
    MainQueue::install(std::make_shared<PumpedQueue>("app.tarnwick.main", true));
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return rc;
}
