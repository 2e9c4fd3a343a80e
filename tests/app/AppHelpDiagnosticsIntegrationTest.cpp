// The Help menu's logs export and problem report in the running `tarnwick`,
// streaming in Extend to the receiver peer under Xvfb. The item is taken
// through the app's own Help route, named by "TK_TEST_HELP_ACTION".
// Export Logs: the peer answers with a log of its own; the archive lands in
// the Downloads folder with the five files, the receiver's log redacted and
// the sender's own log redacted the same way. Send Report: the consent dialog
// shows on the X server, and Send (pressed through XTest) posts the report to
// a loopback server whose id comes back as the "Report sent" alert.

#include <gtest/gtest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/mount.h>

#include <QImage>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "tests/app/ExtendStreamingRig.hpp"
#include "tests/app/LoopbackHttpServer.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/XPerson.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/support/OwnMounts.hpp"
#include "tests/support/TextTail.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

// The rig's settings as they are, one setting repeated.
constexpr const char* kNoMoreSettings = R"(	"app.tarnwick.preferences.pairing": {"bool": false})";

// The output of a program run with its arguments, no shell.
std::string outputOf(const std::vector<std::string>& argv) {
    std::string command;
    for (const auto& arg : argv) command += "'" + arg + "' ";
    std::string out;
    if (FILE* pipe = ::popen((command + "2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// The names of an archive's members.
std::set<std::string> membersOf(const std::filesystem::path& archive) {
    std::set<std::string> names;
    const std::string listing = outputOf({"unzip", "-Z1", archive.string()});
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) names.insert(line);
    return names;
}

std::vector<std::filesystem::path> archivesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.path().filename().string().starts_with("Tarnwick-logs-")) found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The alert titled `title` once it shows (10 s at the most), its picture kept as help/`file`.
std::optional<xcb_window_t> alertShown(Person& person, const std::string& display, const std::string& title,
                                       const char* file, QImage& shot) {
    std::optional<xcb_window_t> alert;
    for (auto until = std::chrono::steady_clock::now() + 10s; !alert && std::chrono::steady_clock::now() < until;)
        if (!(alert = person.windowTitled(title))) std::this_thread::sleep_for(100ms);
    if (!alert) return alert;
    std::this_thread::sleep_for(500ms);
    const auto shots = testArtifacts("help");
    std::filesystem::create_directories(shots);
    commandOutput("import -display " + display + " -window " + std::to_string(*alert) + " " + (shots / file).string() +
                  " 2>/dev/null");
    shot = QImage(QString::fromStdString((shots / file).string()));
    return alert;
}

// The lines of text of an alert's picture, right of its icon and above its button.
int shotTextLines(const QImage& shot) {
    int lines = 0;
    bool inLine = false;
    for (int y = 0; y < shot.height() - 44; ++y) {
        bool ink = false;
        for (int x = 90; x < shot.width() - 10 && !ink; ++x) ink = qGray(shot.pixel(x, y)) < 110;
        lines += ink && !inLine;
        inLine = ink;
    }
    return lines;
}

TEST(AppHelpDiagnostics, ExportLogsBundlesTheRedactedLogsInDownloads) {
    if (!std::filesystem::exists("/usr/bin/zip") || !hasProgram("unzip")) GTEST_SKIP() << "zip and unzip are not installed";
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    ExtendStreamingRig rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    rig.display.name = "Studio iMac of Anna";  // the iMac's own name, which no file may keep
    rig.receiverLog =
        "link up 2001:db8::8a2e:370:7334 port 7000\n"
        "loopback ::1\n"
        "scoped fe80::1c2b:3dff:fe4a:9a1%en5 up\n"
        "peer 10.1.2.3\n"
        "adapter 00-1A-2B-3C-4D-5E\n"
        "at 12:30:45 a std::string\n"
        "Pairing code 4321\n"
        "keycode 12 pressed\n"
        "named Studio iMac of Anna\n"
        "done\n";
    // No mail program takes the archive (the desktop's mail opener fails);
    // the windows are on the X server, where the alert then shows.
    rig.start(kNoMoreSettings,
              {{"TK_TEST_HELP_ACTION", "exportLogs"}, {"BROWSER", "/bin/false"}, {"QT_QPA_PLATFORM", "xcb"}});
    ASSERT_TRUE(rig.app);
    ASSERT_TRUE(rig.app->waitForError("[logs] the bundle is at ", 40s)) << rig.tail();

    const auto downloads = rig.folder.path() / "Downloads";
    const auto archives = archivesIn(downloads);
    ASSERT_EQ(archives.size(), 1u) << rig.tail();
    EXPECT_TRUE(std::regex_match(archives[0].filename().string(), std::regex(R"(Tarnwick-logs-\d{4}-\d{2}-\d{2}\.zip)")))
        << archives[0];
    EXPECT_EQ(membersOf(archives[0]), (std::set<std::string>{"README.txt", "Tarnwick.sender.stderr.log", "TarnwickDisplay.stats.log",
                                                             "auto-config.txt", "system.txt"}));
    EXPECT_EQ(outputOf({"unzip", "-p", archives[0].string(), "TarnwickDisplay.stats.log"}),
              "link up [address removed] port 7000\n"
              "loopback [address removed]\n"
              "scoped [address removed] up\n"
              "peer [address removed]\n"
              "adapter [address removed]\n"
              "at 12:30:45 a std::string\n"
              "named [host removed]\n"
              "done\n");
    const std::string readme = outputOf({"unzip", "-p", archives[0].string(), "README.txt"});
    EXPECT_NE(readme.find("the iMac app's log (the last 20 MB), fetched over the session"), std::string::npos) << readme;
    // The sender's own log went through the same redaction: the peer's address is gone.
    const std::string senderLog = outputOf({"unzip", "-p", archives[0].string(), "Tarnwick.sender.stderr.log"});
    EXPECT_EQ(senderLog.find("127.0.0.1"), std::string::npos);
    EXPECT_NE(senderLog.find("[address removed]"), std::string::npos) << senderLog.substr(0, 2000);
    EXPECT_EQ(countOf(rig.app->standardError(), "[help] test action exportLogs"), 1u) << "taken once only";
    // No file keeps the iMac's name or address, and the texts speak of Linux.
    for (const char* member : {"README.txt", "Tarnwick.sender.stderr.log", "TarnwickDisplay.stats.log",
                               "auto-config.txt", "system.txt"}) {
        const std::string text = outputOf({"unzip", "-p", archives[0].string(), member});
        EXPECT_EQ(text.find("Studio iMac of Anna"), std::string::npos) << member;
        EXPECT_EQ(text.find("127.0.0.1"), std::string::npos) << member;
        EXPECT_EQ(text.find("macOS"), std::string::npos) << member;
    }
    const std::string system = outputOf({"unzip", "-p", archives[0].string(), "system.txt"});
    EXPECT_TRUE(system.starts_with("System: Linux ")) << system;
    EXPECT_NE(readme.find("Linux"), std::string::npos);

    // No mail program took the archive: the alert says where it is, its path whole on a line of its own.
    Person person(rig.xvfb.display());
    ASSERT_TRUE(person.ok());
    QImage shot;
    const auto alert = alertShown(person, rig.xvfb.display(), "Logs saved", "logs-saved.png", shot);
    ASSERT_TRUE(alert) << "no Logs saved alert among " << person.titles() << "\n" << rig.tail();
    // Its text, right of the icon and above the button: the title, then the
    // sentence and the path, which breaks over no more lines.
    ASSERT_FALSE(shot.isNull());
    EXPECT_LE(shotTextLines(shot), 4) << "the path breaks over several lines (see help/logs-saved.png)";
}

// The entries of `folder` whose names begin with `prefix`.
std::vector<std::filesystem::path> entriesIn(const std::filesystem::path& folder, const std::string& prefix) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
    return found;
}

// A failed export says why, and one ended midway leaves nothing once the app
// starts again. With ~/Downloads a file, the "Logs not exported" alert says
// the Downloads folder is not a folder the app can write in and names it; the
// person's file stays as it was. Then, with an archiver that never finishes
// in place of zip (in a mount namespace of the test's own), the app is killed
// (SIGKILL) while its bundle folder and its hidden part file exist; the next
// start removes both, and none of the person's archives and folders of like
// names.
TEST(AppHelpDiagnostics, AFailedExportSaysWhyAndAKilledOneLeavesNothingOnceTheAppStartsAgain) {
    if (!std::filesystem::exists("/usr/bin/zip")) GTEST_SKIP() << "zip is not installed";
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    if (auto why = enterOwnMounts(); !why.empty()) GTEST_SKIP() << why;
    ExtendStreamingRig rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    const auto home = rig.folder.path();
    const auto downloads = home / "Downloads";
    const auto temporary = home / "tmp";
    std::filesystem::create_directories(temporary);
    std::ofstream(downloads) << "the person's notes";  // a file where the folder should be
    rig.receiverLog = "done\n";  // the iMac app answers at once
    rig.start(kNoMoreSettings,
              {{"TK_TEST_HELP_ACTION", "exportLogs"}, {"QT_QPA_PLATFORM", "xcb"}, {"TMPDIR", temporary.string()}});
    ASSERT_TRUE(rig.app);
    ASSERT_TRUE(rig.app->waitForError("[logs] the bundle could not be made: ", 40s)) << rig.tail();

    Person person(rig.xvfb.display());
    ASSERT_TRUE(person.ok());
    QImage shot;
    const auto alert = alertShown(person, rig.xvfb.display(), "Logs not exported", "logs-not-exported.png", shot);
    ASSERT_TRUE(alert) << "no alert among " << person.titles() << "\n" << rig.tail();
    // The title, the sentence, then the folder's path whole on its own line.
    ASSERT_FALSE(shot.isNull());
    EXPECT_LE(shotTextLines(shot), 5) << "the text breaks over more lines (see help/logs-not-exported.png)";
    EXPECT_EQ(readFile(downloads), "the person's notes");
    EXPECT_TRUE(entriesIn(temporary, "Tarnwick-logs-").empty()) << "the bundle folder stays";
    // The person answers it.
    ASSERT_TRUE(person.pressIn(*alert, XK_Return));
    for (auto until = std::chrono::steady_clock::now() + 5s; person.windowTitled("Logs not exported") &&
                                                             std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(person.windowTitled("Logs not exported")) << "the alert stays after OK";
    rig.app->terminate();
    ASSERT_TRUE(rig.app->waitForExit(10s));

    // A Downloads folder with the person's own archive; the archiver never finishes.
    std::filesystem::remove(downloads);
    std::filesystem::create_directories(downloads);
    const auto personsArchive = downloads / "Tarnwick-logs-2026-01-02.zip";
    const auto personsFolder = temporary / "Tarnwick-logs-2026-01-02";
    std::ofstream(personsArchive) << "PK";
    std::filesystem::create_directories(personsFolder);
    const auto slowZip = home / "slow-zip";
    const auto zipPid = home / "zip.pid";
    std::ofstream(slowZip) << "#!/bin/sh\necho $$ > '" << zipPid.string() << "'\nexec sleep 60\n";
    std::filesystem::permissions(slowZip, std::filesystem::perms::owner_all);
    ASSERT_EQ(::mount(slowZip.c_str(), "/usr/bin/zip", nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    struct Unmount {
        ~Unmount() { ::umount("/usr/bin/zip"); }
    } unmount;
    rig.launchApp();
    std::vector<std::filesystem::path> part, bundle;
    for (auto until = std::chrono::steady_clock::now() + 40s;
         (part.empty() || bundle.empty() || !std::filesystem::exists(zipPid)) && std::chrono::steady_clock::now() < until;) {
        part = entriesIn(downloads, ".Tarnwick-logs-");
        bundle = entriesIn(temporary, "Tarnwick-logs-");
        std::erase(bundle, personsFolder);
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(part.size(), 1u) << rig.tail();
    ASSERT_EQ(bundle.size(), 1u) << rig.tail();
    ASSERT_EQ(::kill(rig.app->pid(), SIGKILL), 0);
    ASSERT_TRUE(rig.app->waitForExit(5s));
    std::this_thread::sleep_for(100ms);
    if (const std::string pid = readFile(zipPid); !pid.empty()) ::kill(std::stoi(pid), SIGKILL);
    EXPECT_TRUE(std::filesystem::exists(part[0]) && std::filesystem::exists(bundle[0])) << "nothing was left to remove";

    // The next start.
    auto environment = rig.environment_;
    environment.erase("TK_TEST_HELP_ACTION");
    AppProcess next(home, {}, environment);
    ASSERT_TRUE(next.started());
    EXPECT_TRUE(next.waitForError("[logs] removed what an export of an earlier run left: " + bundle[0].string(), 20s))
        << tailOf(next.standardError(), 4000);
    EXPECT_TRUE(next.waitForError("[logs] removed what an export of an earlier run left: " + part[0].string(), 5s));
    EXPECT_FALSE(std::filesystem::exists(part[0]));
    EXPECT_FALSE(std::filesystem::exists(bundle[0]));
    EXPECT_EQ(readFile(personsArchive), "PK");
    EXPECT_TRUE(std::filesystem::is_directory(personsFolder));
    next.terminate();
}

TEST(AppHelpDiagnostics, SendReportAsksFirstAndPostsWhatWasShown) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    ExtendStreamingRig rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    LoopbackServer server(200, R"({"id":"R-1"})");
    ASSERT_NE(server.port(), 0);
    rig.start(kNoMoreSettings, {{"TK_TEST_HELP_ACTION", "sendReport"},
                   {"TK_REPORT_URL", "http://localhost:" + std::to_string(server.port()) + "/api/report"},
                   {"QT_QPA_PLATFORM", "xcb"}});
    ASSERT_TRUE(rig.app);
    Person person(rig.xvfb.display());
    ASSERT_TRUE(person.ok());
    std::optional<xcb_window_t> dialog;
    for (const auto end = std::chrono::steady_clock::now() + 40s;
         !(dialog = person.windowTitled("Send a problem report?")) && std::chrono::steady_clock::now() < end &&
         !rig.app->waitForExit(100ms);) {
    }
    ASSERT_TRUE(dialog) << "no consent dialog; windows: " << person.titles() << "\n" << rig.tail();
    // From the report's text, Tab reaches Send; the space bar presses it.
    ASSERT_TRUE(person.pressIn(*dialog, XK_Tab));
    ASSERT_TRUE(person.pressIn(*dialog, XK_space));
    std::optional<xcb_window_t> sent;
    for (const auto end = std::chrono::steady_clock::now() + 20s;
         !(sent = person.windowTitled("Report sent")) && std::chrono::steady_clock::now() < end &&
         !rig.app->waitForExit(100ms);) {
    }
    EXPECT_TRUE(sent) << "windows: " << person.titles() << "\n" << rig.tail();
    const std::string request = server.request();
    ASSERT_EQ(request.rfind("POST /api/report HTTP/1.1\r\n", 0), 0u) << request;
    const auto body = nlohmann::json::parse(request.substr(request.find("\r\n\r\n") + 4), nullptr, false);
    ASSERT_TRUE(body.is_object()) << request;
    EXPECT_EQ(body["consent"], true);
    EXPECT_TRUE(body["report"].is_object());
}

}  // namespace
