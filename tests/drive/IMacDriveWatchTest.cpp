// The watch after Show on iMac, on a manual clock.
#include <gtest/gtest.h>

#include "tests/drive/DriveFixture.hpp"

namespace tarnwick {
namespace {

using testing::DriveFixture;
using Phase = IMacDrive::Phase;

// An iMac whose File Sharing is silent, with its retry waiting.
void silentIMac(DriveFixture& f) {
    f.choose({"A"});
    // The host goes silent before the start, so the first attempt already fails and leaves a retry
    // waiting for the watch to take over.
    f.probe->hosts[f.host] = false;
    f.start();
    ASSERT_EQ(f.drive->phase(f.key), Phase::fileSharingOff);
    ASSERT_TRUE(f.logged(f.line("retry 1 in 5 s (File Sharing did not answer)")));
    // The first attempt may have probed already; from zero, the count holds only the looks of the
    // watch.
    f.probe->calls = 0;
}

TEST(IMacDriveWatch, AWatchThatNeverSeesFileSharingLooks100TimesThenHandsBackToTheRetry) {
    DriveFixture f;
    silentIMac(f);
    int completions = 0;
    f.drive->startFileSharingWatch(f.key, f.host, f.local, [&] { ++completions; });
    f.pump();
    EXPECT_TRUE(f.logged(f.line("the Show on iMac watch looks for File Sharing instead of the waiting retry")));
    int steps = 0;
    // The first look falls in the pump and later ones 3 s apart, so look 100 comes at 297 s and
    // the end at 300 s, which is step 100. The limit of 200 stops a watch that never completes.
    for (; steps < 200 && completions == 0; ++steps) f.advance(3);
    EXPECT_EQ(f.probe->calls, 100);
    EXPECT_EQ(steps, 100) << "3 s after each of the 100 looks";
    f.advance(60);
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(f.logged(f.line("retry 2 in 10 s (the Show on iMac watch ended)")));
    EXPECT_FALSE(f.logged("retry 2 in 10 s (File Sharing did not answer)")) << "the first retry was cancelled";
}

TEST(IMacDriveWatch, ANewerWatchReplacesTheFirstWhoseCompletionNeverRuns) {
    DriveFixture f;
    silentIMac(f);
    int first = 0;
    int second = 0;
    f.drive->startFileSharingWatch(f.key, f.host, f.local, [&] { ++first; });
    f.drive->startFileSharingWatch(f.key, f.host, f.local, [&] { ++second; });
    f.pump();
    f.probe->hosts[f.host] = true;
    f.advance(3);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(f.mounted().size(), 1u) << "File Sharing answered: mounted at once";
    // Another 30 s give the replaced watch time to complete late, and the second one time to
    // complete twice.
    for (int i = 0; i < 10; ++i) f.advance(3);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

}  // namespace
}  // namespace tarnwick
