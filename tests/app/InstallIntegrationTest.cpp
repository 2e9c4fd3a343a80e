// `cmake --install` of the app into a temporary prefix: the installed program
// answers from another folder, reads its resources beside its executable (its
// windows carry real texts under a private X server), and names the resource
// folder when it has gone. Without a session bus it starts none.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <vector>

#include "app/SessionBusAddress.hpp"
#include "tests/app/AppProcess.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/XvfbServer.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using testing::AppProcess;
using testing::TempDir;
namespace fs = std::filesystem;

// The standard output of a shell command, and its exit status.
std::pair<int, std::string> shell(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    // Without a pipe there is no exit status, so -1 stands for the failure, as it does for a
    // command ended by a signal.
    if (!pipe) return {-1, out};
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Single quotes keep blanks and shell signs in a path literal. The path itself must not hold a
// single quote.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The working folder of this process, changed for one scope.
class InFolder {
public:
    // The working folder belongs to the whole process, and programs started in this scope inherit
    // it. Declare this after the temporary folder it enters, so that the old folder is restored
    // before the temporary one is destroyed.
    explicit InFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(before_); }

private:
    fs::path before_;
};

// The pids of the dbus-daemon processes whose environment names `display`:
// a bus autolaunched for that X display carries it.
std::set<int> busDaemonsOnDisplay(const std::string& display) {
    std::set<int> pids;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only folders named by digits alone are processes; this also keeps std::stoi below from
        // meeting other text.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream comm(entry.path() / "comm");
        std::string command;
        // A process may end while the folder is being walked; its name can then not be read and it
        // is skipped.
        if (!std::getline(comm, command) || command != "dbus-daemon") continue;
        std::ifstream environ(entry.path() / "environ");
        std::string variable;
        // Entries in environ end with a zero byte, not a line break. The whole entry is compared,
        // so display :1 does not match a process on :10.
        while (std::getline(environ, variable, '\0'))
            if (variable == "DISPLAY=" + display) pids.insert(std::stoi(name));
    }
    return pids;
}

// Installs the app component afresh into its own prefix for each test, so a test may move
// installed files without harm to the next. A failed install ends the set-up with a fatal failure,
// and the test body does not run.
class InstalledApp : public ::testing::Test {
protected:
    void SetUp() override {
        const auto [status, out] =
            shell(testing::cmakeProgram().string() + " --install " + quoted(testing::buildFolder()) + " --prefix " +
                  quoted(prefix_.path()) + " --component app 2>&1");
        ASSERT_EQ(status, 0) << out;
    }
    fs::path program() const { return prefix_.path() / "bin" / "tarnwick"; }
    std::map<std::string, std::string> environment(std::map<std::string, std::string> extra = {}) const {
        // try_emplace leaves a key that is already there alone, so a caller's value wins over
        // these defaults.
        extra.try_emplace("HOME", home_.path().string());
        extra.try_emplace("DBUS_SESSION_BUS_ADDRESS", kNoSessionBusAddress);
        return extra;
    }

    TempDir prefix_;
    TempDir home_;
    TempDir outputs_;
};

TEST_F(InstalledApp, LaysOutTheProgramItsResourcesADesktopEntryAndAnIcon) {
    for (const char* file : {"bin/tarnwick", "share/tarnwick/en.json", "share/tarnwick/de.json",
                             "share/tarnwick/auto-config/rules.v1.json", "share/tarnwick/icons/glyph-display.svg",
                             "share/tarnwick/sRGB Profile.icc", "share/applications/app.tarnwick.Tarnwick.desktop",
                             "share/icons/hicolor/scalable/apps/tarnwick.svg"}) {
        EXPECT_TRUE(fs::exists(prefix_.path() / file)) << file;
    }
    const std::string entry = testing::readFile(prefix_.path() / "share/applications/app.tarnwick.Tarnwick.desktop");
    // The line breaks on both sides make this match a whole line, not a part of a longer entry.
    EXPECT_NE(entry.find("\nExec=tarnwick %u\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=tarnwick\n"), std::string::npos) << entry;
    if (testing::hasProgram("desktop-file-validate")) {
        const auto [status, out] =
            shell("desktop-file-validate " + quoted(prefix_.path() / "share/applications/app.tarnwick.Tarnwick.desktop") +
                  " 2>&1");
        EXPECT_EQ(status, 0) << out;
    }
}

TEST_F(InstalledApp, AnswersItsVersionFromAnotherFolder) {
    TempDir elsewhere;
    InFolder in(elsewhere.path());
    AppProcess version(outputs_.path(), {"--version"}, environment(), program());
    ASSERT_EQ(version.waitForExit(), 0) << version.standardError();
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the version open.
    EXPECT_EQ(version.standardOutput().rfind("tarnwick 1.", 0), 0u) << version.standardOutput();
}

TEST_F(InstalledApp, ShowsRealTextsAndNamesItsResourceFolderWhenItHasGone) {
    if (!testing::hasProgram("Xvfb") || !testing::hasProgram("xwininfo"))
        GTEST_SKIP() << "Xvfb and xwininfo (x11-utils) are needed";
    testing::XvfbServer xvfb(1280, 800);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    TempDir elsewhere;
    InFolder in(elsewhere.path());
    {
        AppProcess app(outputs_.path(), {"tarnwick://about"},
                       environment({{"DISPLAY", xvfb.display()}, {"QT_QPA_PLATFORM", "xcb"}}), program());
        // The window tree is read only after the app reports its window open; read earlier, it
        // could lack the title.
        ASSERT_TRUE(app.waitForError("[window] the about window is open", 15s)) << app.standardError();
        const auto [status, tree] = shell("xwininfo -root -tree -display " + xvfb.display() + " 2>&1");
        ASSERT_EQ(status, 0) << tree;
        EXPECT_NE(tree.find("\"Tarnwick"), std::string::npos) << tree;
        EXPECT_EQ(tree.find("[["), std::string::npos) << tree;
        // An optional picture for a person to look at. The command's result is dropped, so a
        // missing import program does not fail the test.
        if (const char* keep = std::getenv("TK_SCREENSHOT_FOLDER"))
            shell("import -display " + xvfb.display() + " -window root " + quoted(fs::path(keep) / "installed-app.png"));
        app.terminate();
    }
    const fs::path resources = prefix_.path() / "share" / "tarnwick";
    // Renamed only after the first app was told to end. The next start must then exit with 1 by
    // itself and name the full path it looked in.
    fs::rename(resources, prefix_.path() / "share" / "tarnwick.away");
    AppProcess app(outputs_.path(), {}, environment({{"DISPLAY", xvfb.display()}, {"QT_QPA_PLATFORM", "xcb"}}),
                   program());
    ASSERT_EQ(app.waitForExit(), 1) << app.standardError();
    EXPECT_NE(app.standardError().find("the resource folder " + resources.string() + " is missing"), std::string::npos)
        << app.standardError();
}

// The ELF files under `folder` (programs and shared libraries), relative to it.
std::vector<fs::path> elfFiles(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Links are left out, so a library reachable under several names is listed once, by its
        // real file.
        if (!entry.is_regular_file() || entry.is_symlink()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        char magic[4] = {};
        // A file shorter than four bytes fails the read and is skipped. The literal is split
        // because E is a hex digit and would otherwise be taken into the escape. The length is
        // given because magic has no closing zero.
        if (in.read(magic, 4) && std::string(magic, 4) == "\x7f" "ELF") out.push_back(fs::relative(entry.path(), folder));
    }
    return out;
}

// Every shared library a whole install lays out is loaded by a program it
// installs: each is found in the memory map of the program that loads it.
TEST(Install, EveryInstalledLibraryIsLoadedByAnInstalledProgram) {
    TempDir prefix;
    // No component is named here, unlike in the fixture above, so everything the build installs is
    // laid out.
    const auto [status, out] = shell(testing::cmakeProgram().string() + " --install " + quoted(testing::buildFolder()) +
                                     " --prefix " + quoted(prefix.path()) + " 2>&1");
    ASSERT_EQ(status, 0) << out;
    // The programs that load a library, by the library's place in the prefix.
    const std::map<fs::path, std::vector<std::string>> loaders{
        {"lib/tarnwick/libTarnCameraExtension.so", {"bin/tarnwick", "--camera-extension"}},
    };
    std::vector<fs::path> libraries;
    for (const auto& file : elfFiles(prefix.path())) {
        // The first folder of the relative path decides: outside bin and libexec each ELF file
        // counts as a library, inside them only one with .so in its path.
        const std::string top = file.begin()->string();
        if (top != "bin" && top != "libexec") libraries.push_back(file);
        else if (file.string().find(".so") != std::string::npos) libraries.push_back(file);  // a library among the programs
    }
    // With an empty list the loop below would check nothing and the test would pass.
    ASSERT_FALSE(libraries.empty()) << "the camera extension's library is installed";
    for (const auto& library : libraries) {
        SCOPED_TRACE(library.string());
        const auto loader = loaders.find(library);
        // A newly installed library fails here until the table above names a program that loads
        // it, with the arguments that make it do so.
        ASSERT_NE(loader, loaders.end()) << "no installed program loads " << library;
        TempDir home, runtime;
        // The XDG rules ask for a runtime folder that its owner alone can access.
        fs::permissions(runtime.path(), fs::perms::owner_all);
        std::vector<std::string> arguments(loader->second.begin() + 1, loader->second.end());
        AppProcess program(home.path(), arguments,
                           {{"XDG_RUNTIME_DIR", runtime.path().string()}, {"DBUS_SESSION_BUS_ADDRESS", kNoSessionBusAddress}},
                           prefix.path() / loader->second.front());
        const std::string maps = "/proc/" + std::to_string(program.pid()) + "/maps";
        // The map lists full paths, so a copy of the library loaded from the build folder does not
        // count.
        const std::string wanted = (prefix.path() / library).string();
        bool loaded = false;
        // The wait of 100 ms paces the loop and also ends it early when the program exits. 600
        // rounds give a slow start about a minute.
        for (int i = 0; i < 600 && !loaded && !program.waitForExit(100ms); ++i)
            loaded = testing::readFile(maps).find(wanted) != std::string::npos;
        EXPECT_TRUE(loaded) << loader->second.front() << " did not load it\n" << program.standardError();
        program.terminate();
    }
}

TEST(SessionBus, WithADisplayAndNoBusTheAppStartsNoneOfItsOwn) {
    if (!testing::hasProgram("Xvfb")) GTEST_SKIP() << "Xvfb is needed";
    testing::XvfbServer xvfb(1280, 800);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    TempDir home;
    TempDir runtime;
    {
        // The bus address is left out on purpose while a display is given: in that state the D-Bus
        // library can launch a bus of its own for the display.
        AppProcess app(home.path(), {},
                       {{"DISPLAY", xvfb.display()}, {"QT_QPA_PLATFORM", "xcb"}, {"XDG_RUNTIME_DIR", runtime.path()}});
        ASSERT_TRUE(app.waitForError("Tarnwick is running", 15s)) << app.standardError();
        EXPECT_NE(app.standardError().find("tarnwick: no session bus (DBUS_SESSION_BUS_ADDRESS is not set): running "
                                           "without session services"),
                  std::string::npos)
            << app.standardError();
        app.terminate();
    }
    // Checked after the app has been told to end, since a launched daemon is a separate process
    // that can outlive it. The display belongs to this test's private server, so daemons of the
    // person's own desktop are not counted.
    EXPECT_EQ(busDaemonsOnDisplay(xvfb.display()), std::set<int>{});
}

}  // namespace
}  // namespace tarnwick
