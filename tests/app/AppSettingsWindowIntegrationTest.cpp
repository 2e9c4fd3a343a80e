// The `tarnwick` program's settings window under Xvfb: a window route naming
// the Advanced pane stores it and opens the window on it, 600 wide and fixed
// (minimum and maximum width in its size hints), titled with the pane, on the
// form colour; a pane change that makes the window taller keeps it on the
// screen.

#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "DisplayShared/LocalizationStore.hpp"
#include "tests/app/AppProcess.hpp"
#include "tests/app/DesktopRig.hpp"
#include "tests/app/StoredSettings.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/TextTail.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

// The id of the window titled `title` on `display`, once it is mapped.
std::optional<std::string> windowTitled(const std::string& display, const std::string& title,
                                        std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string tree = commandOutput("xwininfo -display " + display + " -root -tree 2>/dev/null");
        const size_t at = tree.find("\"" + title + "\"");
        if (at != std::string::npos) {
            const size_t start = tree.rfind("0x", at);
            if (start != std::string::npos) return tree.substr(start, tree.find(' ', start) - start);
        }
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

TEST(AppSettingsWindow, TheRouteOpensTheAdvancedPaneInAFixed600WideWindow) {
    if (!hasProgram("xwininfo") || !hasProgram("xprop") || !hasProgram("import"))
        GTEST_SKIP() << "xwininfo, xprop or ImageMagick's import is not installed";
    XvfbServer xvfb(1600, 1000);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";
    TempDir folder;
    AppProcess app(folder.path(), {"tarnwick://settings?tab=advanced"},
                   {{"DISPLAY", xvfb.display()}, {"QT_QPA_PLATFORM", "xcb"}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    ASSERT_TRUE(app.started());
    const auto window = windowTitled(xvfb.display(), "Advanced", 20s);
    ASSERT_TRUE(window) << tailOf(app.standardError(), 3000);

    const std::string hints = commandOutput("xprop -display " + xvfb.display() + " -id " + *window + " WM_NORMAL_HINTS");
    std::smatch minimum, maximum;
    ASSERT_TRUE(std::regex_search(hints, minimum, std::regex("minimum size: (\\d+) by (\\d+)"))) << hints;
    ASSERT_TRUE(std::regex_search(hints, maximum, std::regex("maximum size: (\\d+) by (\\d+)"))) << hints;
    EXPECT_EQ(minimum[1], "600") << hints;
    EXPECT_EQ(maximum[1], "600") << hints;

    const std::filesystem::path artifacts = testArtifacts("settings");
    std::filesystem::create_directories(artifacts);
    const auto file = artifacts / "app-settings-advanced.png";
    std::this_thread::sleep_for(500ms);  // past the first paint
    commandOutput("import -display " + xvfb.display() + " -window " + *window + " " + file.string() + " 2>/dev/null");
    const QImage picture = QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.width(), 600);
    const QColor corner = picture.pixelColor(8, picture.height() - 9);
    EXPECT_TRUE(corner == QColor(0xF4, 0xF2, 0xEF) || corner == QColor(0x1E, 0x1D, 0x1B)) << corner.name().toStdString();

    const auto settings = storedSettings(folder.path());
    ASSERT_TRUE(settings.is_object());
    EXPECT_EQ(settings.value("app.tarnwick.settings.selectedPane", nlohmann::json()),
              (nlohmann::json{{"string", "advanced"}}));
    app.terminate();
    EXPECT_TRUE(app.waitForExit(5s));
}

// A stored language titles the window in it; a second copy handing over
// another pane retitles the open window; the first group reads white.
TEST(AppSettingsWindow, TheTitleIsThePaneInTheStoredLanguageAndFollowsAHandedOverPane) {
    if (!hasProgram("xwininfo") || !hasProgram("import")) GTEST_SKIP() << "xwininfo or ImageMagick's import is not installed";
    XvfbServer xvfb(1600, 1000);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";
    TempDir folder;
    const auto settingsFile = folder.path() / ".config" / "tarnwick" / "app.tarnwick.Tarnwick.json";
    std::filesystem::create_directories(settingsFile.parent_path());
    std::ofstream(settingsFile) << R"({"app.tarnwick.preferences.language": {"string": "german"}})" << "\n";
    auto& store = LocalizationStore::shared();
    const std::string general = store.text("sender.settings.general", DisplaySenderLanguage::german);
    const std::string advanced = store.text("sender.settings.advanced", DisplaySenderLanguage::german);
    ASSERT_NE(general, store.text("sender.settings.general", DisplaySenderLanguage::english));
    std::map<std::string, std::string> environment{
        {"DISPLAY", xvfb.display()}, {"QT_QPA_PLATFORM", "xcb"}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
    AppProcess app(folder.path(), {"tarnwick://settings?tab=general"}, environment);
    ASSERT_TRUE(app.started());
    const auto window = windowTitled(xvfb.display(), general, 20s);
    ASSERT_TRUE(window) << tailOf(app.standardError(), 3000);

    const auto file = testArtifacts("settings") / "app-settings-general-german.png";
    std::filesystem::create_directories(file.parent_path());
    std::this_thread::sleep_for(500ms);  // past the first paint and the content's fade
    commandOutput("import -display " + xvfb.display() + " -window " + *window + " " + file.string() + " 2>/dev/null");
    const QImage picture = QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(picture.isNull());
    // Down the left edge, 8 in past the form's padding, the first group shows white (or its dark colour).
    bool group = false;
    for (int y = 0; y < picture.height() && !group; ++y) {
        const QColor c = picture.pixelColor(24 + 8, y);
        group = c == QColor(0xFF, 0xFF, 0xFF) || c == QColor(0x2A, 0x28, 0x26);
    }
    EXPECT_TRUE(group) << "no group colour in " << file;

    auto handOver = environment;
    handOver["TK_APP_LOCK_WAIT"] = "1";
    AppProcess second(folder.path(), {"tarnwick://settings?tab=advanced"}, handOver);
    EXPECT_EQ(second.waitForExit(10s), 0) << second.standardError();
    EXPECT_TRUE(windowTitled(xvfb.display(), advanced, 10s)) << tailOf(app.standardError(), 3000);
    app.terminate();
    EXPECT_TRUE(app.waitForExit(5s));
}

// Where a window lies on the screen, its frame left out: x, y, width, height.
std::optional<std::array<int, 4>> placeOf(const std::string& display, xcb_window_t window) {
    const std::string info = commandOutput("xwininfo -display " + display + " -id " + std::to_string(window) + " 2>/dev/null");
    std::smatch x, y, w, h;
    if (!std::regex_search(info, x, std::regex("Absolute upper-left X:\\s+(-?\\d+)")) ||
        !std::regex_search(info, y, std::regex("Absolute upper-left Y:\\s+(-?\\d+)")) ||
        !std::regex_search(info, w, std::regex("Width:\\s+(\\d+)")) || !std::regex_search(info, h, std::regex("Height:\\s+(\\d+)")))
        return std::nullopt;
    return std::array<int, 4>{std::stoi(x[1]), std::stoi(y[1]), std::stoi(w[1]), std::stoi(h[1])};
}

// On a desktop with openbox: the Advanced pane, then the taller General pane
// chosen from the tab bar. On a 1920 × 1080 screen the window moves up as far
// as its bottom needs; on a screen lower than the pane, the pane scrolls in a
// window that fits.
TEST(AppSettingsWindow, ATallerPaneKeepsTheWindowOnTheScreen) {
    for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{1280, 640}}) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        SCOPED_TRACE(size);
        DesktopRig rig("settings");
        if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
        rig.startDesktop(size);
        if (HasFatalFailure()) return;
        rig.writeSettings({{"app.tarnwick.preferences.firstRunDone", boolean(true)}});
        rig.startApp({"tarnwick://settings?tab=advanced"});
        auto& person = *rig.person;
        std::optional<xcb_window_t> window;
        ASSERT_TRUE(rig.waitFor([&] { return (window = person.windowTitled("Advanced")).has_value(); }, 20s))
            << person.titles() << rig.tail();
        std::this_thread::sleep_for(1s);
        const auto advanced = placeOf(rig.xvfb.display(), *window);
        ASSERT_TRUE(advanced);
        // The General tab, left of the middle of the tab bar.
        ASSERT_TRUE(person.clickIn(*window, 260, 30));
        ASSERT_TRUE(rig.waitForTitle(*window, "General", 5s)) << person.title(*window);
        std::this_thread::sleep_for(1500ms);
        std::filesystem::create_directories(testArtifacts("settings"));
        commandOutput("import -display " + rig.xvfb.display() + " -window root -crop " + size + "+0+0 " +
                      (testArtifacts("settings") / ("taller-pane-" + size + ".png")).string() + " 2>/dev/null");
        const auto general = placeOf(rig.xvfb.display(), *window);
        ASSERT_TRUE(general);
        EXPECT_GT((*general)[3], (*advanced)[3]) << "the General pane is the taller one";
        EXPECT_GE((*general)[1], 0) << "the window's top is above the screen";
        EXPECT_LE((*general)[1] + (*general)[3], height) << "the window runs past the screen's bottom";
    }
}

}  // namespace
