// The screens of a private Xvfb through RandR.

#include <gtest/gtest.h>

#include "autoconfig/x11/X11ScreenFacts.hpp"
#include "tests/support/XvfbServer.hpp"

namespace tarnwick {
namespace {

// Reads the screens of a private Xvfb server, then hands them to cpuFacts to see that none counts
// as a built-in display. The other tests need no server: one asks for a display that should not
// answer, the other checks output names alone.
TEST(X11ScreenFactsIntegrationTest, XvfbScreenIsActiveAndNotBuiltIn) {
    testing::XvfbServer server(1280, 800);
    if (!server.started()) GTEST_SKIP() << "no Xvfb: " << server.failure();
    auto screens = x11ScreenFacts(server.display());
    ASSERT_FALSE(screens.empty());
    for (const auto& screen : screens) {
        EXPECT_FALSE(screen.name.empty());
        EXPECT_FALSE(screen.builtIn) << screen.name;
        EXPECT_GE(screen.maxRefreshHz, 0);
    }
    MacCapabilitySources sources;
    sources.screens = [&] { return screens; };
    sources.hardwareDecoder = [](std::string_view) { return false; };
    EXPECT_TRUE(cpuFacts(sources).ends_with(", no built-in display active"));
}

TEST(X11ScreenFactsIntegrationTest, UnreachableServerGivesNoScreens) {
    // A failed connection gives an empty list, not an error.
    EXPECT_TRUE(x11ScreenFacts(":4093").empty());
}

TEST(X11ScreenFactsIntegrationTest, BuiltInOutputNames) {
    for (const char* name : {"eDP-1", "LVDS1", "DSI-1"}) EXPECT_TRUE(isBuiltInOutputName(name)) << name;
    // "DP-1" differs from "eDP-1" just by its first letter, and "edp-1" shows that case matters.
    for (const char* name : {"HDMI-1", "DP-1", "screen", "edp-1"}) EXPECT_FALSE(isBuiltInOutputName(name)) << name;
}

}  // namespace
}  // namespace tarnwick
