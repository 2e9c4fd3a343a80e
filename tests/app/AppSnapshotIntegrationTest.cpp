// The automation's window pictures in the running `tarnwick` under Xvfb: a
// "tarnwick://snapshot" naming a folder asks the person first and then
// writes the 26 pictures there, every light one before the first dark, the
// main window at 980 × 660 in the window colour; the stored setup step and
// settings pane hold what they held. A symbolic link in the place of the
// app's own "snapshots" folder writes nothing and says why. Drawing the setup
// walk's pages leaves no walk looking for iMacs nearby.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>

#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/app/AppProcess.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/StoredSettings.hpp"
#include "tests/app/XPerson.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/TextTail.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

struct Screen {
    XvfbServer xvfb{1600, 1000};
    PrivateDBus bus;
    std::string skipReason() const {
        if (!xvfb.started()) return xvfb.failure();
        if (!bus.ok()) return "no private session bus (dbus-daemon)";
        return {};
    }
    std::map<std::string, std::string> environment() const {
        return {{"DISPLAY", xvfb.display()}, {"QT_QPA_PLATFORM", "xcb"}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
    }
};

QRgb rgbAt(const std::filesystem::path& file, int fromRight, int fromBottom, QSize* size = nullptr) {
    const QImage image(QString::fromStdString(file.string()));
    if (size) *size = image.size();
    if (image.isNull()) return 0;
    return image.pixel(image.width() - 1 - fromRight, image.height() - 1 - fromBottom) & 0xFFFFFF;
}

TEST(AppSnapshot, TheWindowsGoToTheNamedFolderOnceAllowedLightThenDark) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    Screen screen;
    if (auto why = screen.skipReason(); !why.empty()) GTEST_SKIP() << why;
    TempDir home;
    writeSettings(home.path(), {{"app.tarnwick.preferences.firstRunStep", {{"int", 5}}},
                                {"app.tarnwick.settings.selectedPane", {{"string", "advanced"}}}});
    const auto elsewhere = home / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    AppProcess app(home.path(), {"tarnwick://snapshot?out=" + elsewhere.string()}, screen.environment());
    ASSERT_TRUE(app.started());
    Person person(screen.xvfb.display());
    ASSERT_TRUE(person.ok());
    std::optional<xcb_window_t> question;
    for (auto until = std::chrono::steady_clock::now() + 60s; !question && std::chrono::steady_clock::now() < until;) {
        question = person.windowTitled("Save pictures of the windows?");
        if (!question) app.waitForExit(100ms);
    }
    ASSERT_TRUE(question) << "no question among " << person.titles() << "\n" << tailOf(app.standardError(), 3000);
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << "nothing before the person allows it";
    ASSERT_TRUE(person.pressIn(*question, kReturn));  // its default button: Allow
    ASSERT_TRUE(app.waitForError("[snapshot] wrote the windows to " + elsewhere.string(), 90s))
        << tailOf(app.standardError(), 3000);
    app.terminate();
    EXPECT_TRUE(app.waitForExit(10s));

    const auto folder = elsewhere;
    EXPECT_FALSE(std::filesystem::exists(home / ".local" / "share" / "tarnwick" / "snapshots"));
    std::vector<std::string> expected;
    for (const char* look : {"light", "dark"}) {
        for (std::string name : {"settings-general", "settings-advanced", "about", "panel", "main"})
            expected.push_back(name + "-" + look + ".png");
        for (int step = 0; step <= 7; ++step) expected.push_back("guide-" + std::to_string(step) + "-" + look + ".png");
    }
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> written;
    std::filesystem::file_time_type lastLight = std::filesystem::file_time_type::min(), firstDark = std::filesystem::file_time_type::max();
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        written.push_back(name);
        const auto time = entry.last_write_time();
        if (name.find("-light.png") != std::string::npos) lastLight = std::max(lastLight, time);
        else firstDark = std::min(firstDark, time);
    }
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, expected);
    EXPECT_LT(lastLight, firstDark) << "every light picture before the first dark one";
    QSize size;
    EXPECT_EQ(rgbAt(folder / "main-light.png", 6, 6, &size), 0xF4F2EFu);
    EXPECT_EQ(size, QSize(980, 660));
    EXPECT_EQ(rgbAt(folder / "main-dark.png", 6, 6), 0x1E1D1Bu);
    // The settings window's form, 8 in from its lower left corner, after its content faded in.
    for (const char* pane : {"general", "advanced"}) {
        const QImage light(QString::fromStdString((folder / (std::string("settings-") + pane + "-light.png")).string()));
        const QImage dark(QString::fromStdString((folder / (std::string("settings-") + pane + "-dark.png")).string()));
        ASSERT_FALSE(light.isNull() || dark.isNull()) << pane;
        EXPECT_EQ(light.pixel(8, light.height() - 9) & 0xFFFFFF, 0xF4F2EFu) << pane;
        EXPECT_EQ(dark.pixel(8, dark.height() - 9) & 0xFFFFFF, 0x1E1D1Bu) << pane;
        EXPECT_EQ(light.width(), 600) << pane;
    }

    // The setup pictures on the setup window's own background.
    EXPECT_EQ(rgbAt(folder / "guide-3-light.png", 6, 6), 0xFAF8F4u);
    EXPECT_EQ(rgbAt(folder / "guide-3-dark.png", 6, 6), 0x211C18u);
    // Some of them kept to look at.
    const auto kept = testArtifacts("snapshot");
    std::filesystem::create_directories(kept);
    for (const char* name : {"guide-0-light.png", "guide-3-light.png", "guide-7-light.png", "guide-7-dark.png"})
        std::filesystem::copy_file(folder / name, kept / name, std::filesystem::copy_options::overwrite_existing);

    // The person's place in the setup walk and the settings pane hold.
    const auto settings = nlohmann::json::parse(std::ifstream(storedSettingsFile(home.path())));
    EXPECT_EQ(settings.value("app.tarnwick.preferences.firstRunStep", nlohmann::json()), (nlohmann::json{{"int", 5}}));
    EXPECT_EQ(settings.value("app.tarnwick.settings.selectedPane", nlohmann::json()),
              (nlohmann::json{{"string", "advanced"}}));
}

// Count of the lines of `text` that hold `line`.
size_t linesWith(const std::string& text, const std::string& line) {
    size_t count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
    return count;
}

// The walk was finished before, so none opens: the snapshot's pages of the
// walk may look for iMacs while they are drawn, and no longer once drawn.
TEST(AppSnapshot, TheWalksPicturesLeaveNoWalkLookingForIMacs) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    Screen screen;
    if (auto why = screen.skipReason(); !why.empty()) GTEST_SKIP() << why;
    TempDir home;
    writeSettings(home.path(), {{"app.tarnwick.preferences.firstRunDone", {{"bool", true}}},
                                {"app.tarnwick.preferences.setupRequiredVersion", {{"int", 1}}}});
    AppProcess app(home.path(), {"tarnwick://snapshot"}, screen.environment());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForError("[snapshot] wrote the windows to", 90s)) << tailOf(app.standardError(), 3000);
    app.waitForExit(std::chrono::milliseconds(500));
    const std::string said = app.standardError();
    EXPECT_EQ(said.find("[setup] the walk opens"), std::string::npos) << "no walk opened";
    EXPECT_EQ(linesWith(said, "discovery: the setup walk looks for iMacs nearby"),
              linesWith(said, "discovery: the setup walk no longer looks for iMacs nearby"))
        << "a walk looker outlives the pictures\n" << tailOf(said, 3000);
    app.terminate();
    EXPECT_TRUE(app.waitForExit(10s));
}

TEST(AppSnapshot, ASymbolicLinkInTheFolderPlaceWritesNothing) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    Screen screen;
    if (auto why = screen.skipReason(); !why.empty()) GTEST_SKIP() << why;
    TempDir home;
    const auto target = home / "target";
    const auto data = home / ".local" / "share" / "tarnwick";
    std::filesystem::create_directories(target);
    std::filesystem::create_directories(data);
    std::filesystem::create_directory_symlink(target, data / "snapshots");
    AppProcess app(home.path(), {"tarnwick://snapshot"}, screen.environment());
    ASSERT_TRUE(app.started());
    EXPECT_TRUE(app.waitForError("[snapshot] no pictures written: " + (data / "snapshots").string(), 30s))
        << tailOf(app.standardError(), 3000);
    app.terminate();
    EXPECT_TRUE(app.waitForExit(10s));
    EXPECT_TRUE(std::filesystem::is_empty(target));
}

}  // namespace
