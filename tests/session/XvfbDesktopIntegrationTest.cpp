// The streaming tests' desktop: the X screen's root and own output really take
// the size asked, as another client sees them; a size the server cannot show
// is reported rather than passed over; and the desktop puts the test host's
// marker back when it goes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/Environment.hpp"
#include "tests/session/XvfbStreaming.hpp"
#include "tests/support/XScreenSize.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

struct Size {
    int width;
    int height;
};

// Each pass reads the screen back through readXScreen, so the test does not rest on what
// XScreenSize says of itself.
TEST(XScreenSize, TheRootAndTheOutputTakeTheSize) {
    // 8192 × 4096 is larger than every size in the list, so none of them meets the server's limit.
    XvfbServer xvfb(8192, 4096);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    for (const Size size : std::vector<Size>{{2560, 1440}, {1920, 1080}, {1280, 800}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        // Destroyed at the end of each pass, so the next size is set by a new XScreenSize on the
        // same server.
        XScreenSize screen(xvfb.display(), size.width, size.height);
        ASSERT_TRUE(screen.ok()) << screen.failure();
        const auto seen = readXScreen(xvfb.display());
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->rootWidth, size.width);
        EXPECT_EQ(seen->rootHeight, size.height);
        EXPECT_EQ(seen->outputWidth, size.width);
        EXPECT_EQ(seen->outputHeight, size.height);
    }
}

TEST(XScreenSize, ASizeTheServerCannotShowIsAFailure) {
    XvfbServer xvfb(4096, 2048);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    struct Case {
        const char* name;
        std::string display;
        Size size;
    };
    // The first two cases each break one limit of the 4096 × 2048 server: 5000 is over 4096 while
    // 1000 fits, and 3000 is over 2048 while 1000 fits.
    const std::vector<Case> cases = {
        {"wider than the server's largest screen", xvfb.display(), {5000, 1000}},
        {"taller than the server's largest screen", xvfb.display(), {1000, 3000}},
        {"no pixels", xvfb.display(), {0, 1080}},
        {"no server", ":4093", {1920, 1080}},
    };
    for (const Case& c : cases) {
        XScreenSize screen(c.display, c.size.width, c.size.height);
        // EXPECT rather than ASSERT, so that one wrong case does not stop the later ones; the name
        // tells which it was.
        EXPECT_FALSE(screen.ok()) << c.name;
        EXPECT_FALSE(screen.failure().empty()) << c.name;
    }
    // None of it left the screen changed.
    const auto seen = readXScreen(xvfb.display());
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->rootWidth, 4096);
    EXPECT_EQ(seen->rootHeight, 2048);
}

TEST(XvfbDesktop, ShowsItsScreenUsesTheRealDisplaysAndPutsTheMarkerBack) {
    const auto marker = Environment::get("XCTestConfigurationFilePath");
    // Without a marker at the start, the comparison at the end could pass with both sides empty.
    ASSERT_TRUE(marker) << "the test host sets its marker";
    {
        // The inner block ends the desktop's life before the last check, since it is the
        // destructor that puts the marker back. A skip or a failed ASSERT in here leaves the test,
        // but still runs that destructor.
        XvfbDesktop desktop(1920, 1080);
        if (!desktop.available()) GTEST_SKIP() << desktop.missing();
        ASSERT_TRUE(desktop.ready()) << desktop.failure();
        EXPECT_TRUE(desktop.platform());
        EXPECT_FALSE(Environment::get("XCTestConfigurationFilePath"));
        const auto seen = readXScreen(desktop.display());
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->rootWidth, 1920);
        EXPECT_EQ(seen->outputHeight, 1080);
    }
    EXPECT_EQ(Environment::get("XCTestConfigurationFilePath"), marker);
}

}  // namespace
