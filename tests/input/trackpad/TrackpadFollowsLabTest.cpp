/*
 * Exercises the file-driven side of the trackpad lab: a trigger text becomes a count of rounds,
 * the count becomes a list of alternating directions, and results are appended as rows. Files
 * carries the trigger and results paths together, and the tests that touch the disk point both
 * into a temporary folder of their own.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "input/trackpad/TrackpadFollowsLab.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick {
namespace {
using namespace TrackpadFollowsLab;

TEST(TrackpadFollowsLab, TriggerTextsGiveACountFromOneToAHundred) {
    struct Case {
        const char* text;
        std::optional<int> rounds;
    };
    // Length counts as well as value: "007" gives 7, but "0100" is refused although it would read
    // as 100. Blanks may surround the digits but not stand between them.
    const Case cases[] = {
        {"12\n", 12}, {"007", 7}, {" 5 ", 5}, {"100", 100}, {"1", 1},
        {"0", std::nullopt}, {"101", std::nullopt}, {"1000", std::nullopt}, {"0100", std::nullopt},
        {"+5", std::nullopt}, {"-3", std::nullopt}, {"5 rounds", std::nullopt}, {"1 2", std::nullopt},
        {"\xEF\xBC\x95", std::nullopt}, {"", std::nullopt}, {" \n", std::nullopt}, {"abc", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseTrigger(c.text), c.rounds);
    }
}

TEST(TrackpadFollowsLab, PlansAlternateFromWhereTheDeviceStarts) {
    using D = Direction;
    // One round is two legs, there and back, so two rounds give four entries. The flag only picks
    // which direction comes first.
    EXPECT_EQ(plan(2, true), (std::vector<D>{D::toIMac, D::toMac, D::toIMac, D::toMac}));
    EXPECT_EQ(plan(1, false), (std::vector<D>{D::toMac, D::toIMac}));
    EXPECT_TRUE(plan(0, true).empty());
    EXPECT_TRUE(plan(-1, true).empty());
}

TEST(TrackpadFollowsLab, RowsAreAppendedAndNeverReplaceEarlierOnes) {
    testing::TempDir dir;
    // Nothing here creates the logs folder, so the first append has to make it as well as the
    // file.
    const Files files{dir / "trigger", dir / "logs" / "results.tsv"};
    EXPECT_TRUE(appendRow("one\n", files));
    EXPECT_TRUE(appendRow("two\n", files));
    EXPECT_EQ(testing::readFile(files.results), "one\ntwo\n");
    struct stat info {};
    ASSERT_EQ(::stat(files.results.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A results file that cannot be opened for writing keeps its rows; only the new one is lost.
    if (::geteuid() != 0) {
        ::chmod(files.results.c_str(), 0400);
        // Root may write despite mode 0400, so this part runs for ordinary users only.
        EXPECT_FALSE(appendRow("three\n", files));
        ::chmod(files.results.c_str(), 0600);
        EXPECT_EQ(testing::readFile(files.results), "one\ntwo\n");
    }
    const Files blocked{dir / "trigger", dir.path()};  // a folder where the file should be
    EXPECT_FALSE(appendRow("x\n", blocked));
}

TEST(TrackpadFollowsLab, TriggerIsReadAndRemovedQuietly) {
    testing::TempDir dir;
    const Files files{dir / "trigger", dir / "results.tsv"};
    EXPECT_FALSE(readTrigger(files));
    std::ofstream(files.trigger) << "2\n";
    // The text comes back raw, newline included; making a number of it is left to parseTrigger.
    EXPECT_EQ(readTrigger(files), "2\n");
    removeTrigger(files);
    EXPECT_FALSE(readTrigger(files));
    removeTrigger(files);  // already gone: nothing happens
}

}  // namespace
}  // namespace tarnwick
