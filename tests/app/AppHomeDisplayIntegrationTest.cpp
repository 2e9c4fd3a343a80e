// The `tarnwick` program's display page under Xvfb while it streams to the
// receiver peer, which names no model: the page's header reads the live line
// for an unknown iMac with the capture preset's size and the display's
// refresh, and the page is kept as a picture; streaming the extended desktop,
// the header holds the Arrange button, drawn whole.

#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "DisplayShared/LocalizationStore.hpp"
#include "platform/Bytes.hpp"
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

// The dark (text and border) pixels in the header's right end, where the
// Arrange button stands; the header group is white there otherwise.
int arrangeButtonPixels(const QImage& shot) {
    const int top = LiveHomeWindowRig::menuBar(shot);
    int dark = 0;
    for (int y = top + 90; y < top + 150; ++y)
        for (int x = 840; x < 968; ++x) dark += qGray(shot.pixel(x, y)) < 110 ? 1 : 0;
    return dark;
}

// The settings entries of one saved session streaming the extended desktop
// from the loopback receiver, in Extend.
nlohmann::json extendedDesktopSession() {
    const std::string saved = nlohmann::json::array({{{"transportKind", "networkLink"},
                                                      {"localInterfaceIP", "127.0.0.1"},
                                                      {"receiverIP", "127.0.0.1"},
                                                      {"selectedReceiverID", ""},
                                                      {"capturePreset", "standard1440p"},
                                                      {"captureSource", "extendedDesktop"},
                                                      {"audioEnabled", false}}})
                                  .dump();
    nlohmann::json settings;
    settings["app.tarnwick.preferences.sessions.v1"] = {{"data", base64Encode(bytesOf(saved))}};
    settings["app.tarnwick.preferences.displayMode"] = {{"string", "extend"}};
    return settings;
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
    const QImage live = rig.shoot("display-live.png");
    ASSERT_FALSE(live.isNull());
    EXPECT_EQ(arrangeButtonPixels(live), 0) << "the mirrored desktop has nothing to arrange";

    rig.app->terminate();
    EXPECT_TRUE(rig.app->waitForExit(5s)) << "the app outlived SIGTERM";
}

TEST(AppHomeDisplay, StreamingTheExtendedDesktopTheHeaderHoldsTheArrangeButton) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    LiveHomeWindowRig rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    rig.start(extendedDesktopSession());
    if (HasFatalFailure()) return;
    const QImage before = rig.shoot("display-extended-before.png");
    ASSERT_FALSE(before.isNull());
    const int menuBar = LiveHomeWindowRig::menuBar(before);
    ASSERT_TRUE(rig.person->clickIn(*rig.window, 85, menuBar + 208));
    ASSERT_TRUE(rig.app->waitForError("display header: ", 10s)) << rig.tail();
    std::this_thread::sleep_for(2s);  // the blocks have arrived and the button has come in
    const QImage shot = rig.shoot("display-extended.png");
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(arrangeButtonPixels(shot), 40) << "no Arrange button in the header";
    rig.app->terminate();
    EXPECT_TRUE(rig.app->waitForExit(5s)) << "the app outlived SIGTERM";
}

}  // namespace
