// The motion switch file's one cached reader: what it reads, how often, and the
// case-blind word match its users share.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/HomePaths.hpp"
#include "protocol/MotionSwitchFile.hpp"

namespace tarnwick {
namespace {

std::filesystem::path switchFile() { return HomePaths::logs() / "Tarnwick.motionvideo"; }

// Opening the stream truncates the file, so earlier words are gone. The temporary stream closes at
// the end of the statement, which flushes the text before the next read.
void writeSwitch(const std::string& text) {
    HomePaths::ensureDirectory(HomePaths::logs());
    std::ofstream(switchFile()) << text;
}

TEST(MotionSwitchFile, ReadAtMostOnceASecondAndAgainWhenTheClockWentBack) {
    std::filesystem::remove(switchFile());
    // A missing file is cached like any other answer, which is why the file written next goes
    // unseen until a full second has passed, at 7001.
    EXPECT_EQ(motionFlagFileContents(7000), std::nullopt);
    writeSwitch("exactmotion\n");
    EXPECT_EQ(motionFlagFileContents(7000.9), std::nullopt);  // still the read of 7000
    EXPECT_EQ(motionFlagFileContents(7001), "exactmotion\n");
    std::filesystem::remove(switchFile());
    EXPECT_EQ(motionFlagFileContents(7001.5), "exactmotion\n");
    EXPECT_EQ(motionFlagFileContents(6000), std::nullopt);  // uptime went back: read again
}

TEST(MotionSwitchFile, WordsMatchInAnyCase) {
    struct Case {
        const char* text;
        const char* word;
        bool has;
    };
    // A space splits words, so "capture log" does not contain capturelog.
    const Case cases[] = {
        {"capturelog", "capturelog", true},
        {"CaptureLog exactMotion\n", "capturelog", true},
        {"CaptureLog exactMotion\n", "exactmotion", true},
        {"  NOHDRPROBE", "nohdrprobe", true},
        {"capture log", "capturelog", false},
        {"", "capturelog", false},
    };
    double now = 8000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        writeSwitch(c.text);
        // The cached read outlives each case, so the clock must move a whole second; with a
        // smaller step the previous case's text would be matched.
        now += 1;
        EXPECT_EQ(motionFlagFileHas(c.word, now), c.has);
    }
    std::filesystem::remove(switchFile());
    EXPECT_FALSE(motionFlagFileHas("capturelog", now + 1));
}

}  // namespace
}  // namespace tarnwick
