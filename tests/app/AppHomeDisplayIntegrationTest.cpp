// The `tarnwick` program's display page under Xvfb while it streams to the
// receiver peer, which names no model: the page's header reads the live line
// for an unknown iMac with the capture preset's size and the display's
// refresh, and the page is kept as a picture.

#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "DisplayShared/LocalizationStore.hpp"
#include "tests/app/LiveHomeWindowRig.hpp"
#include "tests/app/OwnNetwork.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

std::string escaped(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

TEST(AppHomeDisplay, TheLiveHeaderNamesThePresetsSizeAndRefreshOfAnUnknownIMac) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    LiveHomeWindowRig rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    rig.start();
    if (HasFatalFailure()) return;
    const QImage before = rig.shoot("display-before.png");
    ASSERT_FALSE(before.isNull());
    // The iMac's group stands open: its first page is the display page. The
    // rows sit where a 720-tall window puts them (menu bar included).
    const int menuBar = LiveHomeWindowRig::menuBar(before);
    ASSERT_TRUE(rig.person->clickIn(*rig.window, 85, menuBar + 208));

    // The unknown iMac's line with the size and refresh filled in.
    const std::string filled = LocalizationStore::shared().text(
        "sender.home.showing_unknown", DisplaySenderLanguage::english,
        {{"model", ""}, {"width", "WIDTH"}, {"height", "HEIGHT"}, {"hertz", "HERTZ"}});
    std::string pattern = "display header: " + escaped(filled);
    pattern = std::regex_replace(pattern, std::regex("WIDTH"), "(2560|3200|3840|4096|5120)");
    pattern = std::regex_replace(pattern, std::regex("HEIGHT"), "(1440|1800|2160|2304|2880)");
    pattern = std::regex_replace(pattern, std::regex("HERTZ"), "([0-9]+)");
    const std::regex line(pattern);
    std::smatch match;
    std::string log;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
        log = rig.app->standardError();
        if (std::regex_search(log, match, line)) break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(match.empty()) << "no live header line\n" << rig.tail();
    EXPECT_EQ(match[1].str() + "x" + match[2].str(), "2560x1440") << "the session's preset is standard1440p";
    const int hertz = std::stoi(match[3].str());
    EXPECT_TRUE(hertz >= 1 && hertz <= 240) << hertz;

    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(rig.shoot("display-live.png").isNull());

    rig.app->terminate();
    EXPECT_TRUE(rig.app->waitForExit(5s)) << "the app outlived SIGTERM";
}

}  // namespace
