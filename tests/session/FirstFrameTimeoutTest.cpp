/*
 * Checks what follows when a capture delivers no first frame: the status and log line chosen for
 * the time-out, and the timer that triggers it. The timer runs on a manual clock, so its four
 * seconds pass without real waiting.
 */
#include "session/FirstFrameTimeout.hpp"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(FirstFrameTimeoutTest, OutcomeNamesTheEncoderFailureForTheLargePresets) {
    using C = DisplaySenderStatusState::Case;
    for (DisplayCapturePreset preset : allDisplayCapturePresets()) {
        // Relies on the enum's order: retina4k60 and every preset declared after it count as
        // large.
        const bool large = preset >= DisplayCapturePreset::retina4k60;
        EXPECT_EQ(firstFrameTimeoutOutcome(preset, DisplayCaptureSource::extendedDesktop, true, 0).status.kind,
                  large ? C::hevcNoFrames : C::noFirstFrame)
            << toString(preset);
    }
    EXPECT_EQ(firstFrameTimeoutOutcome(DisplayCapturePreset::standard1440p, DisplayCaptureSource::desktopMirror,
                                       false, 17)
                  .logLine,
              "capture: first-frame timeout preset=standard1440p source=desktopMirror connected=false sentFrames=17");
}

TEST(FirstFrameTimeoutTest, FiresOnceAfterFourSecondsUnlessAFrameCame) {
    ManualClock clock;
    int fired = 0;
    auto timer = FirstFrameTimer::make(clock.clock(), [&] { ++fired; });
    timer->arm();
    timer->arm();  // re-arming leaves one wait
    clock.advance(3.9);
    EXPECT_EQ(fired, 0);
    clock.advance(0.1);
    // The wait ends at exactly 3.9 + 0.1 = 4.0 s; a second wait left by the repeated arm() would
    // make this 2.
    EXPECT_EQ(fired, 1);
    clock.advance(10.0);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->armed());

    timer->arm();
    clock.advance(3.9);
    timer->frameDelivered();  // at 3.9 s: no time-out
    clock.advance(1.0);
    EXPECT_EQ(fired, 1);
    timer->arm();  // a delivered frame keeps later arming idle
    EXPECT_FALSE(timer->armed());

    timer->reset();  // a new stream waits again
    timer->arm();
    clock.advance(4.0);
    EXPECT_EQ(fired, 2);

    timer->arm();
    // Unlike timer->reset() above, this drops the pointer itself while a wait is still pending on
    // the clock.
    timer.reset();  // a session gone before the time-out: nothing runs
    clock.advance(4.0);
    EXPECT_EQ(fired, 2);
}

}  // namespace
}  // namespace tarnwick
