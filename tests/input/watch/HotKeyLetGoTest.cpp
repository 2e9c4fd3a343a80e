// A hot key's press held down counts once its key is up, looked at on a
// manual clock: at once for a press already let go, once for a long hold.
#include <gtest/gtest.h>

#include "input/watch/HotKeyLetGo.hpp"

using namespace tarnwick;

namespace {

TEST(HotKeyLetGo, APressCountsOnceItsKeyIsUp) {
    struct Case {
        const char* name;
        double heldSeconds;
    };
    for (const Case& c : {Case{"let go at once", 0}, Case{"held 40 ms", 0.04}, Case{"held 150 ms", 0.15},
                          Case{"held 2 s", 2}}) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        const double upAt = clock.now() + c.heldSeconds;
        int looks = 0, actions = 0;
        auto letGo = HotKeyLetGo::make(
            [&] {
                ++looks;
                return clock.now() < upAt;
            },
            clock.clock());
        double ranAt = 0;
        letGo->pressed([&] {
            ++actions;
            ranAt = clock.now();
        });
        // The hot key reports a hold once; a press that came again meanwhile is the same hold.
        if (c.heldSeconds > 0) letGo->pressed([&] { ++actions; });
        clock.runAll();
        EXPECT_EQ(actions, 1);
        EXPECT_GE(ranAt, upAt);
        EXPECT_LT(ranAt, upAt + HotKeyLetGo::lookSeconds + 1e-9) << "within a look of the key going up";
        EXPECT_EQ(clock.pendingCount(), 0u) << "nothing looks once the key is up";
        EXPECT_LE(looks, int(c.heldSeconds / HotKeyLetGo::lookSeconds) + 2);
        // The next press is a new one.
        letGo->pressed([&] { ++actions; });
        EXPECT_EQ(actions, 2);
    }
}

TEST(HotKeyLetGo, APressWaitingWhenItsOwnerGoesRunsNothing) {
    ManualClock clock;
    int actions = 0;
    auto letGo = HotKeyLetGo::make([] { return true; }, clock.clock());
    letGo->pressed([&] { ++actions; });
    letGo.reset();
    clock.runAll();
    EXPECT_EQ(actions, 0);
    EXPECT_EQ(clock.pendingCount(), 0u);
}

}  // namespace
