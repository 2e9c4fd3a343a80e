// What a logs export that was killed leaves (its bundle folder and its hidden
// part file) goes at the next start, from the export's own record; nothing
// else goes: not what a run that still works has made, not what has become
// the person's since (a link, a folder of the part file's name), nor any of
// the person's own archives and folders of like names.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "diagnostics/LogsBundle.hpp"
#include "diagnostics/LogsExportLeftovers.hpp"
#include "tests/support/EndedProcess.hpp"
#include "tests/support/TestSupport.hpp"

namespace fs = std::filesystem;

namespace tarnwick {
namespace {

struct LogsExportLeftoversTest : ::testing::Test {
    testing::TempDir temp;
    fs::path state = temp / "state";
    fs::path scratch = temp / "tmp";
    fs::path downloads = temp / "Downloads";
    void SetUp() override {
        for (const auto& folder : {state, scratch, downloads}) fs::create_directories(folder);
    }
    // What an export with this id makes, as it is when the run ends.
    std::pair<fs::path, fs::path> made(const std::string& id) {
        const fs::path folder = scratch / LogsExportLeftovers::folderName(id);
        const fs::path part = downloads / LogsExportLeftovers::partName(id);
        EXPECT_TRUE(LogsExportLeftovers::note(state, id, folder, part));
        fs::create_directories(folder);
        std::ofstream(folder / "README.txt") << "bundle";
        std::ofstream(part) << "PK";
        return {folder, part};
    }
};

TEST_F(LogsExportLeftoversTest, TheNextStartRemovesWhatAKilledExportLeftAndNothingElse) {
    // A killed export: a run that made its paths and ended without its clean-up.
    fs::path killedFolder, killedPart;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::tie(killedFolder, killedPart) = made("0123456789abcdef");
        ::pause();
        ::_exit(0);
    }
    killedFolder = scratch / LogsExportLeftovers::folderName("0123456789abcdef");
    killedPart = downloads / LogsExportLeftovers::partName("0123456789abcdef");
    for (int i = 0; i < 500 && !fs::exists(killedPart); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(killedPart));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    // An export of this run, still at work.
    const auto [workingFolder, workingPart] = made("fedcba9876543210");
    // The person's: an archive and its unpacked folder, and a folder of the part file's name.
    const fs::path archive = downloads / "Tarnwick-logs-2026-01-02.zip";
    const fs::path unpacked = downloads / "Tarnwick-logs-2026-01-02";
    std::ofstream(archive) << "PK";
    fs::create_directories(unpacked);
    // An ended run whose paths have become the person's: a link where its folder was, a folder where its part was.
    const fs::path personsFolder = temp / "Documents";
    fs::create_directories(personsFolder);
    std::ofstream(personsFolder / "letter.txt") << "dear";
    const fs::path linked = scratch / LogsExportLeftovers::folderName("00000000000000aa");
    const fs::path folderAsPart = downloads / LogsExportLeftovers::partName("00000000000000aa");
    fs::create_symlink(personsFolder, linked);
    fs::create_directories(folderAsPart);
    {
        const pid_t ended = ::fork();
        if (ended == 0) {
            LogsExportLeftovers::note(state, "00000000000000aa", linked, folderAsPart);
            ::_exit(0);
        }
        ::waitpid(ended, nullptr, 0);
    }

    const auto removed = LogsExportLeftovers::removeLeftBehind(state);
    EXPECT_EQ(removed, (std::vector<fs::path>{killedFolder, killedPart}));
    EXPECT_FALSE(fs::exists(killedFolder));
    EXPECT_FALSE(fs::exists(killedPart));
    for (const auto& kept : {workingFolder, workingPart, archive, unpacked, linked, folderAsPart, personsFolder / "letter.txt"})
        EXPECT_TRUE(fs::exists(fs::symlink_status(kept))) << kept;
    // The ended runs' records are gone, this run's stays until its export ends.
    std::vector<std::string> records;
    for (const auto& entry : fs::directory_iterator(state)) records.push_back(entry.path().filename().string());
    EXPECT_EQ(records, std::vector<std::string>{"logs-export-fedcba9876543210.json"});
}

// A record out of shape (another program's, an earlier build's) removes
// nothing: not with an owner of another type, nor with an ended run's pid
// pushed past 32 bits, which must not read as that pid.
TEST_F(LogsExportLeftoversTest, ARecordOutOfShapeRemovesNothing) {
    const ProcessIdentity ended = testing::endedProcess();
    const struct {
        const char* id;
        std::string owner;
    } records[] = {
        {"00000000000000b1", R"("pid":")" + std::to_string(ended.pid) + R"(","started":)" + std::to_string(ended.started)},
        {"00000000000000b2", R"("pid":)" + std::to_string(ended.pid + (int64_t(1) << 32)) + R"(,"started":)" +
                                 std::to_string(ended.started)},
        {"00000000000000b3", R"("pid":[)" + std::to_string(ended.pid) + R"(],"started":{})"},
    };
    std::vector<fs::path> left;
    for (const auto& r : records) {
        const fs::path folder = scratch / LogsExportLeftovers::folderName(r.id);
        const fs::path part = downloads / LogsExportLeftovers::partName(r.id);
        fs::create_directories(folder);
        std::ofstream(part) << "PK";
        std::ofstream(state / ("logs-export-" + std::string(r.id) + ".json"))
            << "{" << r.owner << R"(,"folder":")" << folder.string() << R"(","part":")" << part.string() << R"("})";
        left.insert(left.end(), {folder, part});
    }
    EXPECT_EQ(LogsExportLeftovers::removeLeftBehind(state), std::vector<fs::path>{});
    for (const auto& path : left) EXPECT_TRUE(fs::exists(path)) << path;
}

// A finished export, and a failed one, leave no record behind.
TEST_F(LogsExportLeftoversTest, AnExportThatEndsTakesItsRecordAway) {
    if (!fs::exists("/usr/bin/zip")) GTEST_SKIP() << "zip is not installed";
    const LogsBundleContents contents{std::string("log\n"), "", "system\n", "auto\n", std::nullopt, "none"};
    const double now = double(std::time(nullptr));
    EXPECT_EQ(LogsBundle::makeArchive(contents, downloads, now, scratch, "/usr/bin/zip", state).error, "");
    EXPECT_NE(LogsBundle::makeArchive(contents, temp / "none" / "x", now, scratch, temp / "no-zip", state).error, "");
    EXPECT_TRUE(fs::is_empty(state));
}

}  // namespace
}  // namespace tarnwick
