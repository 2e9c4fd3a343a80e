/*
 * Checks where HomePaths puts the program's files: Library names are translated to XDG folders
 * under the home, the XDG variables and the user-dirs.dirs file can move folders, and a folder
 * gets a mark that depends on where its path leads. The answers follow the environment at the time
 * of the call, so a test can redirect folders by setting a variable midway. Tests that do so first
 * create an XdgVariables, whose destructor restores the old values; the tests that expect default
 * folders rely on that.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Environment.hpp"
#include "platform/HomePaths.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// Sets the XDG base variables for one test and puts the old values back.
class XdgVariables {
public:
    XdgVariables() {
        // Saved in the order of kNames, so that saved_[i] belongs to kNames[i]; nullopt records a
        // variable that was unset.
        for (const auto* name : kNames) saved_.push_back(Environment::get(name));
    }
    ~XdgVariables() {
        for (size_t i = 0; i < saved_.size(); ++i) {
            // A variable that was unset is unset again rather than set to an empty string, which
            // would leave it present.
            if (saved_[i]) Environment::set(kNames[i], *saved_[i]);
            else Environment::unset(kNames[i]);
        }
    }
    // Only the names in kNames are restored; another name set here would stay changed for later
    // tests.
    void set(const char* name, const std::string& value) { Environment::set(name, value); }

private:
    static constexpr const char* kNames[] = {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"};
    std::vector<std::optional<std::string>> saved_;
};

TEST(HomePaths, LibraryNamesLandInTheXdgFoldersOfTheHome) {
    const fs::path home = HomePaths::home();
    struct Case {
        const char* relative;
        fs::path expected;
    };
    const Case cases[] = {
        {"Library/Application Support/Tarnwick/app.lock", home / ".local/share/tarnwick/app.lock"},
        {"Library/Application Support/Tarnwick", home / ".local/share/tarnwick"},
        {"Library/Application Support/Tarnwick Display/keepwarm", home / ".local/share/tarnwick/Tarnwick Display/keepwarm"},
        {"Library/Logs/Tarnwick.sender.stderr.log", home / ".local/state/tarnwick/Tarnwick.sender.stderr.log"},
        {"Library/Logs/Tarnwick/lid-watch.log", home / ".local/state/tarnwick/lid-watch.log"},
        {"Library/Preferences/app.tarnwick.Tarnwick.json", home / ".config/tarnwick/app.tarnwick.Tarnwick.json"},
        {"Library/Caches/Tarnwick/frames", home / ".cache/tarnwick/frames"},
        {"Library/Other", home / ".local/share/tarnwick/Other"},
        // Not a Library name: joined to the home as it stands.
        {"Applications", home / "Applications"},
        {"Library2/x", home / "Library2/x"},
    };
    // Application Support/Tarnwick becomes .local/share/tarnwick itself, while Tarnwick Display
    // keeps a folder of its own name inside it. Library/Other, which belongs to none of the
    // special folders, goes to the data folder too. Library2/x stays as it is, since a first
    // component that merely begins with Library does not count.
    for (const auto& c : cases) EXPECT_EQ(HomePaths::inHome(c.relative), c.expected) << c.relative;
    EXPECT_EQ(HomePaths::applicationSupport(), home / ".local/share/tarnwick");
    EXPECT_EQ(HomePaths::logs(), home / ".local/state/tarnwick");
    EXPECT_EQ(HomePaths::preferences(), home / ".config/tarnwick");
    EXPECT_EQ(HomePaths::cache(), home / ".cache/tarnwick");
}

TEST(HomePaths, AbsoluteXdgVariablesMoveTheFoldersAndRelativeOnesAreIgnored) {
    XdgVariables xdg;
    testing::TempDir base;
    xdg.set("XDG_CONFIG_HOME", (base.path() / "config").string());
    xdg.set("XDG_STATE_HOME", (base.path() / "state").string());
    xdg.set("XDG_DATA_HOME", "relative/data");  // not absolute: the default stands
    xdg.set("XDG_CACHE_HOME", "");
    EXPECT_EQ(HomePaths::preferences(), base.path() / "config/tarnwick");
    EXPECT_EQ(HomePaths::logs(), base.path() / "state/tarnwick");
    EXPECT_EQ(HomePaths::inHome("Library/Logs/Tarnwick.motionvideo"), base.path() / "state/tarnwick/Tarnwick.motionvideo");
    EXPECT_EQ(HomePaths::applicationSupport(), HomePaths::home() / ".local/share/tarnwick");
    EXPECT_EQ(HomePaths::cache(), HomePaths::home() / ".cache/tarnwick");

    // Another home (a caller's root) keeps its own defaults: the person's variables are not its.
    testing::TempDir other;
    EXPECT_EQ(HomePaths::inHome(other.path(), "Library/Preferences/x.json"), other.path() / ".config/tarnwick/x.json");
    // Naming the person's own home explicitly still gives the redirected folder: what counts is
    // which home is named, not that one was passed.
    EXPECT_EQ(HomePaths::inHome(HomePaths::home(), "Library/Preferences/x.json"), base.path() / "config/tarnwick/x.json");
}

TEST(HomePaths, DownloadsAndDesktopFollowUserDirsAndFallBackUnderTheHome) {
    XdgVariables xdg;
    testing::TempDir base;
    xdg.set("XDG_CONFIG_HOME", base.path().string());
    const fs::path home = HomePaths::home();
    struct Case {
        std::string file;
        fs::path downloads, desktop;
    } cases[] = {
        {"", home / "Downloads", home / "Desktop"},
        {"# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\nXDG_DESKTOP_DIR=\"/srv/desk\"\n",
         home / "Fetched", "/srv/desk"},
        // The home itself (a disabled folder), a relative value and an unquoted one fall back.
        {"XDG_DOWNLOAD_DIR=\"$HOME/\"\nXDG_DESKTOP_DIR=\"Desk\"\n", home / "Downloads", home / "Desktop"},
        {"XDG_DOWNLOAD_DIR=$HOME/Bare\n", home / "Downloads", home / "Desktop"},
    };
    for (const auto& c : cases) {
        // Each case starts without the file of the one before. The file sits directly in
        // XDG_CONFIG_HOME, not in a tarnwick folder below it. The last case has no desktop entry,
        // so the desktop falls back on its own.
        fs::remove(base.path() / "user-dirs.dirs");
        if (!c.file.empty()) {
            ASSERT_TRUE(HomePaths::writeFileAtomically(base.path() / "user-dirs.dirs", c.file));
        }
        EXPECT_EQ(HomePaths::downloads(), c.downloads) << c.file;
        EXPECT_EQ(HomePaths::desktop(), c.desktop) << c.file;
    }
}

TEST(HomePaths, AtomicWritesAreOwnerOnlyAndMakeNoLibraryFolder) {
    const fs::path file = HomePaths::preferences() / "sample.json";
    // The test does not make the parent folder; it must exist after the write, and its mode is
    // checked below along with the file's.
    ASSERT_TRUE(HomePaths::writeFileAtomically(file, "{}"));
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(fs::exists(HomePaths::home() / "Library"));
}


// Two homes' data folders have two marks; one folder has one, however a
// process names it (through a link, with dots in the path, before it exists).
TEST(HomePaths, AFolderHasOneMarkWhicheverWayItIsNamedAndAnotherFolderAnother) {
    XdgVariables xdg;
    testing::TempDir base;
    fs::create_directories(base.path() / "a/tarnwick");
    fs::create_directories(base.path() / "b/tarnwick");
    fs::create_directory_symlink(base.path() / "a", base.path() / "link");
    const std::string a = HomePaths::folderMark(base.path() / "a/tarnwick");
    EXPECT_EQ(a.size(), 16u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
    EXPECT_EQ(HomePaths::folderMark(base.path() / "link/tarnwick"), a);
    // The step into b and back out cancels, and the single dot changes nothing, so this names
    // a/tarnwick again.
    EXPECT_EQ(HomePaths::folderMark(base.path() / "b/../a/./tarnwick"), a);
    EXPECT_NE(HomePaths::folderMark(base.path() / "b/tarnwick"), a);
    EXPECT_NE(HomePaths::folderMark(base.path() / "a/not-yet"), a);
    // The same in every build and run: a mark other copies and builds compute too.
    EXPECT_EQ(HomePaths::folderMark("/"), "af63a24c860189fe");
    // The data folder is the tarnwick folder under the variable's path, here link/tarnwick, which
    // leads to a/tarnwick and so has its mark.
    xdg.set("XDG_DATA_HOME", (base.path() / "link").string());
    EXPECT_EQ(HomePaths::dataFolderMark(), a);
    xdg.set("XDG_DATA_HOME", (base.path() / "b").string());
    EXPECT_NE(HomePaths::dataFolderMark(), a);
}

}  // namespace
}  // namespace tarnwick
