// The real program run under a temporary home: every file it writes is in the
// XDG folders, owner-only, and nothing is made under a "Library" folder.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/app/AppProcess.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using testing::AppProcess;
using testing::TempDir;

unsigned modeOf(const fs::path& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Everything under `folder` but the test's own capture of the app's output.
std::vector<fs::path> entriesUnder(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (it.depth() == 0 && (name.starts_with("out-") || name.starts_with("err-"))) continue;
        found.push_back(fs::relative(it->path(), folder));
    }
    return found;
}

// Runs the app until it is up, then ends it as a logout would.
void runOnce(const fs::path& home, std::map<std::string, std::string> environment) {
    AppProcess app(home, {}, std::move(environment));
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForError("Tarnwick is running", std::chrono::seconds(15))) << app.standardError();
    app.terminate();
}

// The app's own files: its settings, log and lock, each in its folder.
void expectAppFiles(const fs::path& config, const fs::path& state, const fs::path& data) {
    const fs::path files[] = {config / "tarnwick/app.tarnwick.Tarnwick.json",
                              state / "tarnwick/Tarnwick.sender.stderr.log", data / "tarnwick/app.lock"};
    for (const auto& file : files) {
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(modeOf(file), 0600u) << file;
        EXPECT_EQ(modeOf(file.parent_path()), 0700u) << file.parent_path();
    }
}

TEST(AppFolders, ARunWritesOnlyInsideTheXdgFoldersItIsGiven) {
    TempDir root;
    const fs::path home = root.path() / "home";
    const fs::path xdg = root.path() / "xdg";
    const fs::path runtime = root.path() / "runtime";
    for (const auto& folder : {home, xdg, runtime}) fs::create_directories(folder);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    runOnce(home, {{"XDG_CONFIG_HOME", (xdg / "config").string()},
                   {"XDG_STATE_HOME", (xdg / "state").string()},
                   {"XDG_DATA_HOME", (xdg / "data").string()},
                   {"XDG_CACHE_HOME", (xdg / "cache").string()},
                   {"XDG_RUNTIME_DIR", runtime.string()},
                   {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root.path() / "no-bus").string()}});

    EXPECT_EQ(entriesUnder(home), std::vector<fs::path>{}) << "the home itself holds nothing the app wrote";
    for (const auto& entry : entriesUnder(xdg)) {
        const std::string first = entry.begin()->string();
        EXPECT_TRUE(first == "config" || first == "state" || first == "data" || first == "cache") << entry;
    }
    expectAppFiles(xdg / "config", xdg / "state", xdg / "data");
}

TEST(AppFolders, WithoutXdgVariablesTheDefaultsUnderTheHomeAreUsedAndNoLibraryFolderIsMade) {
    TempDir home;
    runOnce(home.path(), {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.path() / "no-bus").string()}});
    EXPECT_FALSE(fs::exists(home.path() / "Library"));
    expectAppFiles(home.path() / ".config", home.path() / ".local/state", home.path() / ".local/share");
}

}  // namespace
}  // namespace tarnwick
