// A receiver's refresh after a sleep: the picture taken before the sleep is
// not sent again while the screen is locked, and goes out once it is unlocked
// (or once a new frame replaced it).
#include <gtest/gtest.h>

#include "tests/pipeline/PipelineHarness.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

constexpr uint8_t tileKind = 0x24;

VideoPipelineConfig display() {
    VideoPipelineConfig config;
    config.displayID = 7;
    config.displayName = "Test iMac";
    config.width = 640;
    config.height = 400;
    return config;
}

TEST(PreSleepRefreshTest, ARefreshSendsNoPreSleepPictureWhileTheScreenIsLocked) {
    struct Case {
        const char* name;
        bool slept;
        bool locked;
        bool sent;
    };
    const Case cases[] = {
        {"slept, locked", true, true, false},
        {"slept, unlocked", true, false, true},
        {"no sleep, locked", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PipelineHarness h(display());
        // A refine pass would write tile packets of its own and blur the count that decides
        // whether the refresh sent anything.
        h.encoder.refineOnStill = false;
        h.submit(desktopFrame(640, 400));
        // The sleep is noted after the frame was submitted, which makes that frame the pre-sleep
        // picture. Noted earlier, the frame would count as new.
        if (c.slept) h.pipeline().noteSleep();
        h.screenLocked = c.locked;
        h.pump();
        // Taken after the pump, so packets still owed for the first submit are not mistaken for
        // the refresh's.
        const size_t before = h.count(tileKind);
        h.pipeline().refresh();
        h.pump();
        EXPECT_EQ(h.count(tileKind) > before, c.sent);
        // A refresh that was held back stays pending, and one that went out clears the flag, so
        // the two checks must always disagree.
        EXPECT_EQ(h.pipeline().tileRefreshPending(), !c.sent);
    }
}

TEST(PreSleepRefreshTest, TheHeldRefreshGoesOutOnceTheScreenIsUnlocked) {
    PipelineHarness h(display());
    h.encoder.refineOnStill = false;
    h.submit(desktopFrame(640, 400));
    h.pipeline().noteSleep();
    h.screenLocked = true;
    h.pipeline().refresh();
    h.pump();
    const size_t before = h.count(tileKind);
    ASSERT_TRUE(h.pipeline().tileRefreshPending());

    h.screenLocked = false;
    // The test asks again after unlocking, so it shows that a new request gets through, not that
    // unlocking alone sends the picture.
    h.pipeline().refresh();
    h.pump();
    EXPECT_GT(h.count(tileKind), before);
    EXPECT_FALSE(h.pipeline().tileRefreshPending());
    h.applyTilePackets();
    const Frame shown = desktopFrame(640, 400);
    EXPECT_EQ(h.model().compare(shown.pixels(), shown.bytesPerRow(), 6.0), "");
}

}  // namespace
