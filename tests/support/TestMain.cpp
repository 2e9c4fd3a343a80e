// The main of every test program: marks the process as running under a test
// harness, gives it a throw-away home folder, and installs a main queue on a
// manual clock.

#include <gtest/gtest.h>

#include <csignal>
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
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-test-home-XXXXXX").string();
    if (char* dir = ::mkdtemp(pattern.data())) Environment::set("HOME", dir);
    // The app's folders follow the throw-away home, whatever the person's own XDG folders are.
    for (const char* base : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        Environment::unset(base);
    Log::setStandardErrorEnabled(Environment::isOne("TK_LOG_STDERR"));
    Log::reopen();
    MainQueue::install(std::make_shared<PumpedQueue>("app.tarnwick.main", true));
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(Environment::value("HOME"), ec);
    return rc;
}
