// The logs bundle in temporary folders, checked by unzipping what it made.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "diagnostics/LogsBundle.hpp"
#include "platform/Bytes.hpp"
#include "platform/Random.hpp"
#include "tests/support/OwnMounts.hpp"
#include "tests/support/RefuseHardLinks.hpp"
#include "tests/support/TestSupport.hpp"

namespace fs = std::filesystem;

namespace tarnwick {
namespace {

// Makes archives with LogsBundle::makeArchive in a temporary folder and judges them from outside,
// through unzip, stat and folder listings; readme and tail are called directly. The fixture fixes
// one Downloads path, one scratch folder and one clock value for each test, and expected archive
// names are built from that same clock. Tests that need a changed kernel view (refused hard links,
// a tiny disk) fork, let the child make the archive and carry the outcome back in its exit status,
// where the parent asserts on it. Failure tests also list the folders afterwards, since a leftover
// counts as a failure too.
std::string lineOf(const std::string& text, size_t number) {
    std::istringstream in(text);
    std::string line;
    // Lines count from 1. Asking past the end gives an empty string when the text ends with a line
    // break; without that break the last line stays in place and is returned again.
    for (size_t i = 0; i < number && std::getline(in, line);) ++i;
    return line;
}

// What a command prints (no input from outside reaches it: test paths only).
std::string output(const std::string& command) {
    std::string out;
    // Only standard output is captured, and the exit status is dropped: a command that fails shows
    // up as empty or short text in the comparison.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// Sorted, because a directory iterator promises no order. It throws for a folder that does not
// exist, so callers that cannot count on the folder check for it first.
std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Both logs are present here, which with the two texts and the README makes five files. A log
// given as std::nullopt leaves its file out instead.
LogsBundleContents fullContents() {
    return {std::string("mac log\n"), "", "Mac model: X\n", "auto text\n", std::string("imac log\n"), ""};
}

struct LogsBundleTest : ::testing::Test {
    testing::TempDir temp;
    // Declared after temp, because members are initialised in order and this path is built from
    // it.
    fs::path downloads = temp / "Downloads";
    fs::path scratch = temp / "tmp";
    // Read once per test, so the day in an expected name and the day in the archive's name agree
    // even when midnight passes between them.
    double now = static_cast<double>(std::time(nullptr));
    void SetUp() override {
        // Only the scratch folder is made here. Downloads is left absent, so most tests also show
        // that makeArchive creates it.
        fs::create_directories(scratch);
        if (!fs::exists("/usr/bin/zip") || !testing::hasProgram("unzip")) GTEST_SKIP() << "zip and unzip are not installed";
    }
};

TEST_F(LogsBundleTest, TheArchiveHoldsTheFiveFilesAtTopLevelAndTheNextOneGetsANumber) {
    const auto first = LogsBundle::makeArchive(fullContents(), downloads, now, scratch);
    ASSERT_EQ(first.error, "");
    EXPECT_EQ(first.archive, downloads / ("Tarnwick-logs-" + LogsBundle::dayStamp(now) + ".zip"));
    // The -Z1 listing prints one stored path per line, so a file inside a folder would show its
    // folder name here. Sorting takes the order of storage out of the comparison.
    const std::string listing = output("unzip -Z1 '" + first.archive.string() + "' | sort");
    EXPECT_EQ(listing, "README.txt\nTarnwick.sender.stderr.log\nTarnwickDisplay.stats.log\nauto-config.txt\nsystem.txt\n");
    EXPECT_EQ(output("unzip -p '" + first.archive.string() + "' TarnwickDisplay.stats.log"), "imac log\n");
    // Same folder and same day: the plain name is taken, so this one gets "-2", and the count of
    // two below shows that the first was not replaced.
    const auto second = LogsBundle::makeArchive(fullContents(), downloads, now, scratch);
    EXPECT_EQ(second.archive, downloads / ("Tarnwick-logs-" + LogsBundle::dayStamp(now) + "-2.zip"));
    EXPECT_EQ(names(downloads).size(), 2u);
    EXPECT_TRUE(names(scratch).empty());  // the bundle folders are gone
}

// The archive is the owner's alone (0600), whatever the umask says.
TEST_F(LogsBundleTest, TheArchiveIsTheOwnersAloneWhateverTheUmask) {
    // Under 022 a file created with the usual 0666 comes out as 0644, so 0600 cannot be the
    // umask's doing. The umask belongs to the whole process and is put back before the first
    // assertion can leave the test.
    const mode_t before = ::umask(022);
    const auto made = LogsBundle::makeArchive(fullContents(), downloads, now, scratch);
    ::umask(before);
    ASSERT_EQ(made.error, "");
    struct stat info {};
    ASSERT_EQ(::stat(made.archive.c_str(), &info), 0);
    // The mask drops the file type bits and keeps permissions with setuid, setgid and sticky, so
    // none of those may be set either.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// The archive is the owner's alone from its first byte, not only once it is
// finished: an archiver that says what mode its new archive was made with,
// then hands over to zip, run under the common umask of 022.
TEST_F(LogsBundleTest, TheArchiveIsTheOwnersAloneFromItsFirstByte) {
    const fs::path record = temp / "mode-at-creation";
    // The order of redirections in the script matters: descriptor 3 is first made a copy of
    // standard output, which is the archive, and only then does stat's own output go to the
    // record. Swapped, stat would report the record's mode. The exec then lets zip write to the
    // same open archive with the arguments unchanged.
    const fs::path archiver = temp / "recording-zip";
    {
        // The archive comes out on the archiver's standard output.
        std::ofstream(archiver) << "#!/bin/sh\nstat -L -c %a /dev/fd/3 3>&1 > '" << record.string()
                                << "'\nexec /usr/bin/zip \"$@\"\n";
    }
    // Adds the execute bit, without which the script could not be started as the archiver.
    fs::permissions(archiver, fs::perms::owner_all);
    const mode_t before = ::umask(022);
    const auto made = LogsBundle::makeArchive(fullContents(), downloads, now, scratch, archiver);
    ::umask(before);
    ASSERT_EQ(made.error, "");
    EXPECT_EQ(testing::readFile(record), "600\n") << "the archive was made readable by others";
    EXPECT_EQ(output("unzip -Z1 '" + made.archive.string() + "' | sort"),
              "README.txt\nTarnwick.sender.stderr.log\nTarnwickDisplay.stats.log\nauto-config.txt\nsystem.txt\n");
}

// In a folder that refuses hard links the archive is copied under its name,
// 0600, beside an archive of the same day that stays; no part file is left.
TEST_F(LogsBundleTest, WhereHardLinksAreRefusedTheArchiveIsACopyUnderItsName) {
    fs::create_directories(downloads);
    const fs::path earlier = downloads / ("Tarnwick-logs-" + LogsBundle::dayStamp(now) + ".zip");
    std::ofstream(earlier) << "an earlier export";
    // The refusal is set up in a child, so the parent and later tests can still make hard links.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!testing::refuseHardLinks()) ::_exit(77);
        // Tries a link first to show that the refusal is in force; otherwise the test could pass
        // by way of an ordinary link. EPERM is also what Linux reports for a filesystem without
        // hard links.
        if (::link(earlier.c_str(), (downloads / "probe").c_str()) == 0 || errno != EPERM) ::_exit(78);
        const auto made = LogsBundle::makeArchive(fullContents(), downloads, now, scratch);
        ::_exit(made.error.empty() ? 0 : 1);
    }
    int status = 0;
    // The child's exit status is all that comes back: 77 skips, 78 means the refusal did not work,
    // 1 means makeArchive reported an error, 0 is success.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no seccomp filter on this kernel";
    ASSERT_NE(WEXITSTATUS(status), 78) << "the kernel still made the hard link";
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the archive could not be made";
    const fs::path archive = downloads / ("Tarnwick-logs-" + LogsBundle::dayStamp(now) + "-2.zip");
    // The "-2" archive comes first because '-' sorts before '.'. Comparing the whole list also
    // rules out a leftover part file or probe.
    EXPECT_EQ(names(downloads), (std::vector<std::string>{archive.filename().string(), earlier.filename().string()}));
    std::ifstream kept(earlier);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "an earlier export");
    struct stat info {};
    ASSERT_EQ(::stat(archive.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // A second name for the same file, such as a part file still linked to it, would make this 2.
    EXPECT_EQ(info.st_nlink, 1u) << "a copy, not a link";
    EXPECT_EQ(output("unzip -p '" + archive.string() + "' TarnwickDisplay.stats.log"), "imac log\n");
}

TEST_F(LogsBundleTest, MissingLogsLeaveTheirFilesOutAndTheReadmeSaysWhy) {
    struct Case {
        LogsBundleContents contents;
        std::string line11, line14;
    } cases[] = {
        {{std::nullopt, "", "s", "a", std::nullopt, ""},
         "  Tarnwick.sender.stderr.log — not in this bundle — Tarnwick has no log file yet",
         "  TarnwickDisplay.stats.log — not in this bundle — the iMac app's log was not fetched"},
        {{std::nullopt, "", "s", "a", std::nullopt, "the iMac app did not answer in 10 s"},
         "  Tarnwick.sender.stderr.log — not in this bundle — Tarnwick has no log file yet",
         "  TarnwickDisplay.stats.log — not in this bundle — the iMac app did not answer in 10 s"},
        {fullContents(), "  Tarnwick.sender.stderr.log — the log of Tarnwick on this computer (the last 20 MB)",
         "  TarnwickDisplay.stats.log — the iMac app's log (the last 20 MB), fetched over the session"},
    };
    for (const auto& c : cases) {
        const std::string text = LogsBundle::readme(c.contents, now);
        EXPECT_EQ(lineOf(text, 1), "Tarnwick logs — " + LogsBundle::dayStamp(now));
        // Lines are looked up by number, so a line added or removed higher up in the README moves
        // these expectations as well.
        EXPECT_EQ(lineOf(text, 11), c.line11);
        EXPECT_EQ(lineOf(text, 14), c.line14);
        EXPECT_EQ(lineOf(text, 20), "  iMacs are taken out, and a path that is not one of the apps' own is replaced.");
        EXPECT_EQ(lineOf(text, 13), "  system.txt — this computer's Linux distribution, its kernel version and the app build");
        EXPECT_EQ(text.find("macOS"), std::string::npos);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 20);
        EXPECT_EQ(text.back(), '\n');
    }
    // With both logs missing, three files remain: the README and the two texts.
    const auto made = LogsBundle::makeArchive(cases[0].contents, downloads, now, scratch);
    ASSERT_EQ(made.error, "");
    EXPECT_EQ(output("unzip -Z1 '" + made.archive.string() + "' | sort"), "README.txt\nauto-config.txt\nsystem.txt\n");
}

TEST_F(LogsBundleTest, AFailingArchiverLeavesNoArchiveBehind) {
    // An archiver that writes part of its output, then fails.
    const fs::path broken = temp / "broken-zip";
    { std::ofstream(broken) << "#!/bin/sh\nprintf 'PK partial'\nexit 12\n"; }
    fs::permissions(broken, fs::perms::owner_all);
    // The archiver starts and writes some bytes before it exits with 12, so there is partial
    // output to clear away, not just an error to report.
    const auto failed = LogsBundle::makeArchive(fullContents(), downloads, now, scratch, broken);
    EXPECT_EQ(failed.error, "Could not create the logs archive.");
    EXPECT_TRUE(failed.archive.empty());
    // The listing would throw if the folder were absent, so this also expects Downloads to exist
    // after the failure.
    EXPECT_TRUE(names(downloads).empty());
    EXPECT_TRUE(names(scratch).empty());
    const auto missing = LogsBundle::makeArchive(fullContents(), downloads, now, scratch, temp / "no-such-zip");
    EXPECT_NE(missing.error, "");
    EXPECT_TRUE(names(downloads).empty());
}

// Each way an archive cannot be made is told apart (the person's alert says
// which), and none leaves anything in the Downloads or the temporary folder,
// nor touches the person's file where their Downloads folder should be.
TEST_F(LogsBundleTest, EachFailureSaysWhyAndLeavesNothingBehind) {
    const fs::path broken = temp / "broken-zip";
    { std::ofstream(broken) << "#!/bin/sh\nexit 12\n"; }
    fs::permissions(broken, fs::perms::owner_all);
    const fs::path file = temp / "Downloads-file";
    { std::ofstream(file) << "the person's"; }
    struct Case {
        const char* name;
        // Each row changes the destination or the archiver and leaves the other usable, so the
        // expected reason can come from one cause only. The scratch folder given as the zip
        // program exists but cannot be executed, and has to be told the same way as a missing
        // program.
        fs::path destination, zip;
        LogsExportFailure want;
    } cases[] = {
        {"Downloads is a file", file, "/usr/bin/zip", LogsExportFailure::downloadsUnusable},
        {"Downloads lies under a file", file / "Downloads", "/usr/bin/zip", LogsExportFailure::downloadsUnusable},
        {"no zip program", downloads, temp / "no-such-zip", LogsExportFailure::noArchiver},
        {"a zip program that does not start", downloads, scratch, LogsExportFailure::noArchiver},
        {"the archiver fails", downloads, broken, LogsExportFailure::archiveFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument is the folder for the export's own record, checked below to be empty
        // or never made.
        const auto made = LogsBundle::makeArchive(fullContents(), c.destination, now, scratch, c.zip, temp / "state");
        EXPECT_EQ(made.failure, c.want) << made.error;
        EXPECT_NE(made.error, "");
        EXPECT_TRUE(made.archive.empty());
        EXPECT_EQ(testing::readFile(file), "the person's");
        EXPECT_TRUE(names(scratch).empty());
        // The rows that aim at a file never need Downloads, so its existence is tested before it
        // is listed.
        EXPECT_TRUE(!fs::exists(downloads) || names(downloads).empty());
        EXPECT_TRUE(!fs::exists(temp / "state") || names(temp / "state").empty()) << "a record is left";
    }
}

// A disk with no room left, where the archive goes or where the bundle is
// written first, is told as a full disk, and what was begun is taken away.
TEST_F(LogsBundleTest, AFullDiskIsToldAsSuch) {
    LogsBundleContents contents = fullContents();
    // 131,072 random bytes become 262,144 hex digits. Each digit carries 4 bits in an 8-bit
    // character, so zipping can at best about halve them, to some 128 KiB.
    contents.senderLog = toHex(randomBytes(128 * 1024));  // more than fits, even zipped
    for (const bool fullDownloads : {true, false}) {
        SCOPED_TRACE(fullDownloads ? "the Downloads folder's disk" : "the temporary folder's disk");
        const fs::path small = fullDownloads ? downloads : scratch;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Both helpers return an error text, and an empty one means success. The mounts are
            // made in the child, so they end with it.
            if (!testing::enterOwnMounts().empty() || !testing::mountSmallFolder(small, 64).empty()) ::_exit(77);
            const auto made = LogsBundle::makeArchive(contents, downloads, now, scratch);
            // Looked at inside the child, because the parent does not see what is mounted in the
            // child's namespace.
            const bool left = !names(small).empty();
            ::_exit(int(made.failure) + (left ? 100 : 0));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace of its own here";
        // The child adds 100 to the failure's number when something is left, so one status carries
        // both answers: 103 would mean failure 3 with a leftover. The remainder below gives the
        // failure back.
        EXPECT_LT(WEXITSTATUS(status), 100) << "something is left on the full disk";
        EXPECT_EQ(WEXITSTATUS(status) % 100, int(LogsExportFailure::diskFull));
    }
}

TEST_F(LogsBundleTest, TheTailKeepsTheLastBytesOfALargeLog) {
    const fs::path log = temp / "app.log";
    { std::ofstream(log) << "0123456789"; }
    // Of ten bytes the last four are kept. A limit above the size returns the whole file, and a
    // missing file gives std::nullopt, not an empty text, so the two can be told apart.
    EXPECT_EQ(LogsBundle::tail(log, 4), "6789");
    EXPECT_EQ(LogsBundle::tail(log, 100), "0123456789");
    EXPECT_EQ(LogsBundle::tail(temp / "none.log", 4), std::nullopt);
}

}  // namespace
}  // namespace tarnwick
