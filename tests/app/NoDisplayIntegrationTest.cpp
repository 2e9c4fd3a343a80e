// The app started with no X display and a fresh home folder: one line says what
// it needs, the exit status is 1, and the home folder stays empty.

#include <gtest/gtest.h>

#include "tests/app/AppProcess.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

using testing::AppProcess;
using testing::TempDir;

TEST(NoDisplay, EachStartSaysInOneLineThatItNeedsAnXDisplayAndWritesNothing) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"tarnwick://connect"}, {"--connect", "--receiver", "127.0.0.1"}}) {
        const std::string what = arguments.empty() ? "no options" : arguments.front();
        TempDir outputs;
        TempDir home;
        // No DISPLAY, no session bus, and Qt left to choose its X platform.
        AppProcess app(outputs.path(), arguments,
                       {{"HOME", home.path().string()}, {"XDG_RUNTIME_DIR", outputs.path().string()},
                        {"QT_QPA_PLATFORM", ""}});
        ASSERT_EQ(app.waitForExit(std::chrono::seconds(30)), 1) << what << ": " << app.standardError();
        const std::string error = app.standardError();
        EXPECT_EQ(error.rfind("tarnwick: needs an X display and DISPLAY is not set", 0), 0u) << what << ": " << error;
        EXPECT_EQ(error.find('\n'), error.size() - 1) << what << ": " << error;
        EXPECT_EQ(app.standardOutput(), "") << what;
        EXPECT_TRUE(std::filesystem::is_empty(home.path())) << what;
    }
}

}  // namespace
}  // namespace tarnwick
