// The pickers before the tile slot: windows of the display clock, one frame per
// window sent at its deadline, genlock skips, and the frame-phase slot counter.
#include <gtest/gtest.h>

#include "pipeline/DisplayTimePicker.hpp"
#include "tests/pipeline/PipelineHarness.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

using Action = DisplayTimePicker::Action;
constexpr double period120 = 8'333'333;

Action send(int id) { return Action{Action::Kind::send, id, 0, 0, 0}; }
Action merge(int from, int into) { return Action{Action::Kind::merge, from, into, 0, 0}; }
Action arm(int64_t window, double deadline) { return Action{Action::Kind::arm, 0, 0, window, deadline}; }

VideoPipelineConfig display(double refreshRate) {
    VideoPipelineConfig config;
    config.width = 640;
    config.height = 400;
    config.virtualDisplayRefreshRate = refreshRate;
    return config;
}

Frame typedFrame(int characters) {
    Frame frame = desktopFrame(640, 400);
    typeOn(frame, characters, true);
    return frame;
}

}  // namespace

TEST(DisplayTimePickerTest, WindowsEndAtTheirDeadline) {
    EXPECT_EQ(DisplayTimePicker::windowOf(8'333'333, 0, period120), 0);
    EXPECT_EQ(DisplayTimePicker::windowOf(8'400'000, 0, period120), 1);
    DisplayTimePicker picker;
    picker.lastSentWindow = -1;
    // The display is not idle (the last window sent is recent): the frame waits.
    EXPECT_EQ(picker.offer(1, 8'333'333, 0, period120, 1'000'000), (std::vector<Action>{arm(0, period120)}));
}

TEST(DisplayTimePickerTest, TwoFramesOfOneWindowGoOutOnceAsTheLaterPicture) {
    DisplayTimePicker picker;
    picker.lastSentWindow = 4;
    const double phase = 0;
    EXPECT_EQ(picker.offer(1, 5.2 * period120, phase, period120, 5.3 * period120),
              (std::vector<Action>{arm(5, 6 * period120)}));
    EXPECT_EQ(picker.offer(2, 5.6 * period120, phase, period120, 5.7 * period120), (std::vector<Action>{merge(1, 2)}));
    // An earlier display time of the same window merges into the held frame.
    EXPECT_EQ(picker.offer(3, 5.1 * period120, phase, period120, 5.8 * period120), (std::vector<Action>{merge(3, 2)}));
    EXPECT_EQ(picker.decide(5, false, phase, period120), (std::vector<Action>{send(2)}));
    EXPECT_EQ(picker.lastSentWindow, 5);
    EXPECT_TRUE(picker.decide(5, false, phase, period120).empty());  // a stale timer does nothing
}

TEST(DisplayTimePickerTest, IdleDisplaySendsAtOnceAndSkipsMoveAWindowLater) {
    DisplayTimePicker idle;
    idle.lastSentWindow = 10;
    EXPECT_EQ(idle.offer(1, 200.5 * period120, 0, period120, 200.6 * period120), (std::vector<Action>{send(1)}));
    EXPECT_EQ(idle.lastSentWindow, 200);

    DisplayTimePicker alone;
    alone.lastSentWindow = 4;
    alone.offer(1, 5.5 * period120, 0, period120, 5.6 * period120);
    EXPECT_EQ(alone.decide(5, true, 0, period120), (std::vector<Action>{arm(6, 7 * period120)}));
    EXPECT_EQ(alone.decide(6, false, 0, period120), (std::vector<Action>{send(1)}));

    DisplayTimePicker withNext;
    withNext.lastSentWindow = 4;
    withNext.offer(1, 5.5 * period120, 0, period120, 5.6 * period120);
    withNext.offer(2, 6.5 * period120, 0, period120, 5.9 * period120);
    EXPECT_EQ(withNext.decide(5, true, 0, period120), (std::vector<Action>{merge(1, 2), arm(6, 7 * period120)}));
}

TEST(DisplayTimePickerTest, FramesForFutureWindowsAreBounded) {
    // Display times running ahead of the clock: each frame falls in a window of
    // its own. Past the bound, a new frame takes the latest held one's place.
    DisplayTimePicker picker;
    picker.lastSentWindow = 4;
    const size_t bound = DisplayTimePicker::maxHeld;
    for (int id = 1; id <= int(bound) + 3; ++id) {
        const auto actions = picker.offer(id, (5.5 + 10 * id) * period120, 0, period120, 5.6 * period120);
        if (size_t(id) > bound) {
            EXPECT_EQ(actions, (std::vector<Action>{merge(id - 1, id)})) << id;
        }
        EXPECT_LE(picker.held.size(), bound);
    }
    ASSERT_EQ(picker.held.size(), bound);
    // The earliest windows keep their frames; the newest frame holds the last place.
    EXPECT_EQ(picker.held.front().id, 1);
    EXPECT_EQ(picker.held.back().id, int(bound) + 3);
    // A held frame still leaves at its window's deadline.
    const auto sent = picker.decide(picker.held.front().window, false, 0, period120);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), send(1));
    EXPECT_EQ(picker.held.size(), bound - 1);
}

TEST(DisplayTimePickerTest, SlotCounterCountsWholePeriods) {
    FramePicker::SlotCounter slots;
    EXPECT_EQ(slots.advance(1000, 100), 0);
    EXPECT_EQ(slots.advance(1100, 100), 1);
    EXPECT_EQ(slots.advance(1349, 100), 3);  // 2.49 periods round to 2
    EXPECT_EQ(slots.advance(1360, 100), 4);  // less than half a period still counts one
    EXPECT_EQ(slots.advance(1300, 100), 0);  // back in time: starts again
}

TEST(DeadlinePickerPipelineTest, DisplayTimePickerSendsTheNewestFrameOfAWindowAtItsDeadline) {
    PipelineHarness h(display(120));
    h.capture.deadlinePicker = true;
    h.pipeline().setGenlock(0, period120);
    const auto windowStart = [&](double offset) {
        const double now = h.uptime() * 1e9;
        return uint64_t((std::floor(now / period120) + 1 + offset) * period120);
    };
    // The first frame after an idle display goes at once.
    h.pipeline().submitFrame(pixelsOf(desktopFrame(640, 400)), uint64_t(h.uptime() * 1e9), {});
    h.pump();
    EXPECT_EQ(h.count(0x24), 1u);

    // Two frames shown in the next window: nothing before its deadline, then the later one.
    const uint64_t shown = windowStart(0.2);
    const Frame first = typedFrame(2);
    const Frame second = typedFrame(4);
    h.pipeline().submitFrame(pixelsOf(first), shown, {});
    h.pipeline().submitFrame(pixelsOf(second), shown + 3'000'000, {});
    h.pump();
    EXPECT_EQ(h.count(0x24), 1u);
    h.advance(3 * period120 / 1e9);
    EXPECT_EQ(h.count(0x24), 2u);
    h.applyTilePackets();
    EXPECT_EQ(h.model().compare(second.pixels(), second.bytesPerRow(), 6.0), "");
}

TEST(DeadlinePickerPipelineTest, BelowNinetyHertzNoPickerHoldsFrames) {
    PipelineHarness h(display(60));
    h.capture.deadlinePicker = true;
    h.capture.framePhase = 1;
    h.pipeline().setGenlock(0, 1e9 / 60);
    for (int k = 0; k < 3; ++k) h.submit(typedFrame(k));
    EXPECT_EQ(h.count(0x24), 3u);
}

TEST(DeadlinePickerPipelineTest, ArrivalPickerSendsAtTheWindowEndAndHonoursAGenlockSkip) {
    PipelineHarness h(display(120));
    h.capture.deadlinePicker = true;
    h.capture.deadlinePickerByArrival = true;
    h.pipeline().setGenlock(0, period120);
    const Frame frames[4] = {typedFrame(1), typedFrame(2), typedFrame(3), typedFrame(4)};
    // After an idle display the first frame goes at once; the next waits for its window's end.
    h.pipeline().submitFrame(pixelsOf(frames[0]), std::nullopt, {});
    h.pump();
    EXPECT_EQ(h.count(0x24), 1u);
    h.pipeline().submitFrame(pixelsOf(frames[1]), std::nullopt, {});
    h.pipeline().submitFrame(pixelsOf(frames[2]), std::nullopt, {});
    h.pump();
    EXPECT_EQ(h.count(0x24), 1u);
    h.advance(period120 / 1e9);
    EXPECT_EQ(h.count(0x24), 2u);
    h.applyTilePackets();
    EXPECT_EQ(h.model().compare(frames[2].pixels(), frames[2].bytesPerRow(), 6.0), "");

    // A skip holds the next frame one window longer.
    h.pipeline().addGenlockSkip();
    h.pipeline().submitFrame(pixelsOf(frames[3]), std::nullopt, {});
    h.pump();
    h.advance(period120 / 1e9);
    EXPECT_EQ(h.count(0x24), 2u);
    h.advance(period120 / 1e9);
    EXPECT_EQ(h.count(0x24), 3u);
}

TEST(DeadlinePickerPipelineTest, FramePhasePickerHoldsOddSlotsAndFlushesThem) {
    PipelineHarness h(display(120));
    h.capture.framePhase = 0;  // even slots go through, odd ones are held
    const uint64_t t0 = uint64_t(h.uptime() * 1e9);
    const Frame a = desktopFrame(640, 400);
    const Frame b = typedFrame(3);
    h.pipeline().submitFrame(pixelsOf(a), t0, {});  // slot 0: through
    h.pump();
    EXPECT_EQ(h.count(0x24), 1u);
    h.pipeline().submitFrame(pixelsOf(b), t0 + uint64_t(period120), {});  // slot 1: held
    h.pump();
    EXPECT_EQ(h.count(0x24), 1u);
    h.advance(1.4 * period120 / 1e9);
    EXPECT_EQ(h.count(0x24), 1u);
    h.advance(0.2 * period120 / 1e9);  // 1.5 periods and no newer frame: the flush lets it go
    h.pump();
    EXPECT_EQ(h.count(0x24), 2u);
    h.applyTilePackets();
    EXPECT_EQ(h.model().compare(b.pixels(), b.bytesPerRow(), 6.0), "");
}
