// The input debug log: on only with the beta channel (or a folder of its own),
// the line format, sampling, kinds and counts only, and rotation at 5 MiB.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "input/InputDebugLog.hpp"
#include "protocol/InputMessages.hpp"
#include "tests/support/TestSupport.hpp"

using namespace tarnwick;
using tarnwick::testing::TempDir;

namespace {

// Checks what reaches the disk in temporary folders, flushing first wherever the log object does
// the writing. A constructor flag and the beta switch decide whether the default folder is used,
// while a custom folder opens the log by itself. Sampling, rotation and the filter for kinds are
// tested apart from that path, the last two without a log object.
std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(InputDebugLog, WritesOnlyWithTheBetaChannel) {
    TempDir dir;
    const auto folder = dir.path() / "data" / "Logs";
    // The fixed clock gives each line the same timestamp, so the whole file can be compared as one
    // string.
    InputDebugLog log(folder, false, [] { return 1772352309.0; });  // 2026-03-01T08:05:09Z
    log.write("nothing");
    log.flush();
    EXPECT_FALSE(std::filesystem::exists(folder)) << "no folder while the channel is off";

    log.setWritesForBetaTester(true);
    MonitorInputEvent move;
    move.kind = "move";
    move.dx = 3;
    log.logReceived(1, move);
    MonitorInputEvent key;
    key.kind = "keyDown";
    // Set so that the exact comparison below fails if a key code ever reaches the file.
    key.keyCode = 12;
    log.logApplyingEvent(key.kind);
    log.logReceived(2, key);
    log.flush();
    const auto file = folder / "input-debug.log";
    EXPECT_EQ(readAll(file),
              "2026-03-01T08:05:09Z sender received #1 kind=move dx=3 dy=0 sx=0 sy=0\n"
              "2026-03-01T08:05:09Z sender applying incoming event kind=keyDown\n"
              "2026-03-01T08:05:09Z sender received #2 kind=keyDown dx=0 dy=0 sx=0 sy=0\n");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(InputDebugLog, ATestHostWritesOnlyIntoItsOwnFolder) {
    TempDir dir;
    InputDebugLog log(dir.path() / "default", true);
    log.setWritesForBetaTester(true);
    log.write("a");
    log.flush();
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "default"));
    // The switch goes off before the custom folder is set, so the line that follows can only be
    // due to that folder.
    log.setWritesForBetaTester(false);
    log.setCustomFolder(dir.path() / "own");
    log.write("line\nwith a feed");
    log.flush();
    // A message is one line of the file, its line break escaped.
    const std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ line\\nwith a feed\n)");
    EXPECT_TRUE(std::regex_match(readAll(dir.path() / "own" / "input-debug.log"), line));
}

TEST(InputDebugLog, SamplesTheFirstTwentyThenEveryHundredth) {
    // Only the counter is used, so the folder need not exist. Calls 21 to 99 answer false and call
    // 100 true.
    InputDebugLog log("/nonexistent", true);
    std::vector<int> taken;
    for (int n = 1; n <= 300; ++n)
        if (log.takeSample()) taken.push_back(n);
    std::vector<int> expected;
    for (int n = 1; n <= 20; ++n) expected.push_back(n);
    expected.insert(expected.end(), {100, 200, 300});
    EXPECT_EQ(taken, expected);
}

TEST(InputDebugLog, RotatesAtFiveMebibytes) {
    TempDir dir;
    const auto file = dir.path() / "input-debug.log";
    const auto previous = dir.path() / "input-debug.1.log";
    std::filesystem::create_directories(dir.path());
    std::ofstream(previous) << "older";
    // The size is tested before the append: one byte short of the limit still takes the 4 bytes of
    // "one\n", ending 3 over. The next append finds the file past the limit, moves it aside and
    // starts afresh.
    std::ofstream(file) << std::string(InputDebugLog::kRotateBytes - 1, 'x');
    ASSERT_TRUE(InputDebugLog::appendToFile("one\n", file));
    EXPECT_EQ(std::filesystem::file_size(file), InputDebugLog::kRotateBytes + 3) << "no rotation below the limit";
    ASSERT_TRUE(InputDebugLog::appendToFile("two\n", file));
    EXPECT_EQ(readAll(file), "two\n");
    EXPECT_EQ(std::filesystem::file_size(previous), InputDebugLog::kRotateBytes + 3) << "the older one replaced";
}

TEST(InputDebugLog, KindsFromTheNetworkAreShownOnlyAsWords) {
    EXPECT_EQ(loggableKind("leftDrag"), "leftDrag");
    EXPECT_EQ(loggableKind("key\n2026 forged"), "other");
    EXPECT_EQ(loggableKind(""), "other");
    // Letters alone are not enough: an overlong word is refused too.
    EXPECT_EQ(loggableKind(std::string(40, 'a')), "other");
}

}  // namespace
