// The pure parts of the input relay: click counting, held buttons, scroll
// deltas and wheel clicks, display geometry, motion remainders and the path,
// the key table and key bindings.
#include <gtest/gtest.h>

#include <limits>

#include "input/InjectedClickStateTracker.hpp"
#include "input/InjectedPointerMotion.hpp"
#include "input/InjectionBackend.hpp"
#include "input/InputBinding.hpp"
#include "input/InputKeyTable.hpp"
#include "input/InputRelayService.hpp"
#include "protocol/InputLatencyHistogram.hpp"

using namespace tarnwick;

namespace {

// Calls the relay's calculations directly with chosen times, points and rectangles, so no X server
// or session takes part. Click counts, held buttons and the remainders of wheel and motion live in
// state carried from call to call, so the order of calls within those tests matters. The
// display-list tests instead change what a reader callback answers and watch which answer the
// service keeps. These two displays sit side by side and meet at x = 1920, which lets steps cross
// from one to the other.
const std::vector<InputRelayDisplay> kAB = {{InputRect{0, 0, 1920, 1080}, 1}, {InputRect{1920, 0, 1920, 1080}, 1}};

TEST(InjectedClickStateTracker, LeftPressesCountWithinTheIntervalAndFourPoints) {
    struct Press {
        double time;
        InputPoint point;
        int64_t expected;
    };
    // The rows share one tracker, so each is judged against the press before it. The press at 10.3
    // is 0.3 s and 3 points from the first and counts 2; the one at 11.0 is only 0.1 s later but 5
    // points off, so counting starts again at 1.
    const Press presses[] = {
        {10.0, {100, 100}, 1}, {10.3, {103, 100}, 2}, {10.6, {103, 100}, 3}, {10.9, {103, 100}, 4},
        {11.0, {108, 100}, 1},  // 5 points away
        {12.0, {108, 100}, 1},  // after the interval
    };
    InjectedClickStateTracker tracker;
    for (const auto& p : presses)
        EXPECT_EQ(tracker.clickState(1, 0, std::nullopt, p.point, p.time, 0.5), p.expected) << p.time;
    EXPECT_EQ(tracker.clickState(2, 0, std::nullopt, {108, 100}, 12.1, 0.5), 1) << "a left-up keeps the count";
}

TEST(InjectedClickStateTracker, TheIMacsCountIsCutAndOtherButtonsGetNone) {
    InjectedClickStateTracker tracker;
    EXPECT_EQ(tracker.clickState(1, 0, 0, {}, 1, 0.5), 1);
    // A count sent along is held between 1 and 3: the 0 above becomes 1 and this 7 becomes 3.
    EXPECT_EQ(tracker.clickState(1, 0, 7, {}, 1, 0.5), 3);
    EXPECT_EQ(tracker.clickState(3, 1, std::nullopt, {}, 1, 0.5), std::nullopt);
    EXPECT_EQ(tracker.currentClickState(), 0) << "a count from the iMac leaves the tracker alone";
    tracker.clickState(1, 0, std::nullopt, {}, 1, 0.5);
    tracker.clickState(1, 0, std::nullopt, {}, 1.2, 0.5);
    EXPECT_EQ(tracker.clickState(2, 0, std::nullopt, {}, 1.3, 0.5), 2) << "a left-up after a double press";
}

TEST(InputDeviceState, HeldButtonsExpireHalfASecondAfterTheLastActivity) {
    InputDeviceState state;
    EXPECT_TRUE(state.expireHeld(5, 0.5).empty());
    state.record(0, 1, 1.0);
    state.record(2, 25, 1.1);
    // The motion must not extend the hold either. Expiry at 1.6 is half a second after the middle
    // press at 1.1, but only 0.4 s after this motion.
    EXPECT_FALSE(state.record(0, 5, 1.2)) << "a motion type is no button change";
    // The left press is already half a second old here, yet stays held: both buttons share one
    // time of last activity, 1.1, and expire together.
    EXPECT_TRUE(state.expireHeld(1.5, 0.5).empty());
    using B = InputDeviceState::Button;
    EXPECT_EQ(state.expireHeld(1.6, 0.5), (std::vector<B>{B::left, B::middle}));
    EXPECT_FALSE(state.anyDown());
    EXPECT_FALSE(state.lastActivity);
}

TEST(ScrollDeltas, ClampAndInvertSaturate) {
    constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    struct Case {
        int64_t value;
        bool invert;
        int32_t expected;
    };
    // Negating the lowest 32-bit value gives one more than the highest, so it saturates. The last
    // row shows that clamping comes before inverting: hi + 10 becomes hi and then -hi, whereas
    // inverting first would end at lo.
    const Case cases[] = {{5, false, 5}, {5, true, -5}, {lo, true, int32_t(hi)}, {lo - 10, true, int32_t(hi)},
                          {hi + 10, false, int32_t(hi)}, {hi + 10, true, int32_t(-hi)}};
    for (const auto& c : cases) EXPECT_EQ(clampScrollDelta(c.value, c.invert), c.expected) << c.value << c.invert;
}

TEST(ScrollDeltas, WheelClicksCarryPixelRemaindersAndCapLines) {
    // Both remainders are passed by reference and reused by the calls below, so each pixel event
    // starts from what the previous one left over.
    double carryX = 0, carryY = 0;
    SyntheticEvent line;
    line.wheel1 = 3;
    line.wheel2 = -1;
    EXPECT_EQ(wheelClicksFor(line, carryX, carryY), (WheelClicks{3, -1}));
    line.wheel1 = std::numeric_limits<int32_t>::max();
    EXPECT_EQ(wheelClicksFor(line, carryX, carryY).vertical, kMaxWheelClicksPerEvent);
    SyntheticEvent pixels;
    pixels.pixelUnits = true;
    pixels.wheel1 = kPixelsPerWheelClick / 2;
    EXPECT_EQ(wheelClicksFor(pixels, carryX, carryY), (WheelClicks{0, 0}));
    EXPECT_EQ(wheelClicksFor(pixels, carryX, carryY), (WheelClicks{1, 0})) << "two halves make a click";
    pixels.wheel1 = -kPixelsPerWheelClick / 2;
    // Clicks are cut toward zero, so half a click backwards gives 0 and stays in the remainder;
    // rounding down would scroll a click too early.
    EXPECT_EQ(wheelClicksFor(pixels, carryX, carryY), (WheelClicks{0, 0}));
    EXPECT_EQ(wheelClicksFor(pixels, carryX, carryY), (WheelClicks{-1, 0}));
}

TEST(InputRelayService, StepsStayOnTheDisplays) {
    struct Case {
        InputPoint start;
        double dx, dy;
        InputPoint expected;
    };
    // A display's right and bottom edges lie outside it: 1070 + 100 stops at 1079, not 1080. The
    // start is clamped before the step is added, which is why a zero step from x = -300 still
    // lands on 0.
    const Case cases[] = {
        {{1900, 500}, 50, 0, {1950, 500}},    // onto B
        {{10, 500}, -50, 0, {0, 500}},        // the left edge of A
        {{500, 1070}, 0, 100, {500, 1079}},   // one point inside the bottom edge
        {{-300, 500}, 0, 0, {0, 500}},        // brought back onto A first
        {{3830, 10}, 50, -50, {3839, 0}},     // the outer corner of B
    };
    for (const auto& c : cases)
        EXPECT_EQ(InputRelayService::step(kAB, c.start, c.dx, c.dy), c.expected) << c.start.x << "," << c.start.y;
    EXPECT_EQ(InputRelayService::step({}, {-5, -5}, -1, 0), (InputPoint{-6, -5})) << "no displays: unclamped";
    // The point is 100 from both displays, because the distance to A counts its edge x = 1920 as
    // reachable, though a step would stop at 1919.
    EXPECT_EQ(InputRelayService::nearestDisplay(kAB, {1920, -100}), kAB[0].bounds) << "a tie goes to the earlier";
}

TEST(InputRelayService, TheDisplayListIsReadOnceAndAgainOnlyWhenTold) {
    int reads = 0;
    std::vector<InputRelayDisplay> answer;
    InputRelayService service([&] {
        ++reads;
        return answer;
    });
    EXPECT_TRUE(service.displays().empty()) << "an empty read answers empty";
    answer = kAB;
    EXPECT_EQ(service.displays(), kAB) << "and was not kept";
    // The reader's answer changes here, but the kept list must not follow until a refresh asks for
    // it.
    answer = {kAB[1]};
    for (int i = 0; i < 100; ++i) EXPECT_EQ(service.displays(), kAB);
    EXPECT_EQ(reads, 2) << "a kept list is never read again on the path";
    answer.clear();
    service.refreshDisplays();
    EXPECT_EQ(service.displays(), kAB) << "an empty read keeps the old list";
    answer = {kAB[1]};
    service.refreshDisplays();
    EXPECT_EQ(service.displays(), answer);
    // Two reads came from displays() before a list was kept, and two from the refreshes, the empty
    // one included.
    EXPECT_EQ(reads, 4);
}

TEST(InputRelayService, AnOlderReadNeverReplacesANewerOne) {
    std::vector<InputRelayDisplay> answer = kAB;
    // The reader needs the service it belongs to, so the pointer is filled in after construction
    // and before the first refresh runs the reader.
    InputRelayService* self = nullptr;
    bool nested = false;
    InputRelayService service([&] {
        if (!nested) {
            // A second read begins and ends while this one still waits for its answer.
            nested = true;
            auto older = answer;
            answer = {kAB[1]};
            // This enters the reader again from inside itself on the same thread, so the service
            // cannot hold a non-recursive lock while it waits for an answer.
            self->refreshDisplays();
            return older;
        }
        return answer;
    });
    self = &service;
    service.refreshDisplays();
    // The outer read finishes last but began first, so its two displays are dropped in favour of
    // the nested read's one.
    EXPECT_EQ(service.displays(), (std::vector<InputRelayDisplay>{kAB[1]}));
}

TEST(InputLatencyHistogram, KeepsTheLatest512AndRefusesNegatives) {
    InputLatencyHistogram histogram;
    histogram.record(-1);
    for (int i = 0; i < 600; ++i) histogram.record(i);
    ASSERT_EQ(histogram.samples.size(), 512u);
    // The values 0 to 599 are 88 more than fit, so 0 to 87 fall out and 88 becomes the oldest.
    EXPECT_EQ(histogram.samples.front(), 88);
}

TEST(InjectedPointerMotion, RemaindersCarryPerArm) {
    InjectedPointerMotion motion;
    EXPECT_EQ(motion.consume(true, 0.4, 0), (std::pair<int64_t, int64_t>{0, 0}));
    // The sum is now 0.8 and still moves nothing, since whole points are cut off, not rounded. The
    // third call reaches 1.2, moves 1 and keeps 0.2.
    EXPECT_EQ(motion.consume(true, 0.4, 0), (std::pair<int64_t, int64_t>{0, 0}));
    EXPECT_EQ(motion.consume(true, 0.4, 0), (std::pair<int64_t, int64_t>{1, 0}));
    EXPECT_NEAR(motion.remainderX, 0.2, 1e-9);
    EXPECT_EQ(motion.consume(false, 0, 0), (std::pair<int64_t, int64_t>{0, 0})) << "the arm changed";
    EXPECT_EQ(motion.remainderX, 0);
    EXPECT_EQ(motion.consume(false, INFINITY, 0), std::nullopt);
    // Finite, but beyond what 32 bits hold, so it is refused like the infinity above instead of
    // being clamped.
    EXPECT_EQ(motion.consume(false, 3e9, 0), std::nullopt);
    motion.remainderX = 0.5;
    motion.resetIfNeeded("move");
    EXPECT_EQ(motion.remainderX, 0.5);
    motion.resetIfNeeded("leftDown");
    EXPECT_EQ(motion.remainderX, 0);
}

TEST(InjectedPointerMotion, AccelerationAndPathSteps) {
    // The step is 5 points long in 0.01 s, hence the speed of 500, and both axes are tripled so
    // the direction stays the same.
    EXPECT_EQ(pointerAccelerationGain(4, 3, 0.01), (std::pair<double, double>{12, 9})) << "speed 500: capped at 3";
    const auto [x, y] = pointerAccelerationGain(2, 0, 0.01);  // speed 200
    EXPECT_NEAR(x, 2.4, 1e-9);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(pathStepCount({0, 0}, {12, 0}), 1);
    EXPECT_EQ(pathStepCount({0, 0}, {30, 0}), 3);
    // Thirty points take 3 steps, but 200 take only 8, so steps grow longer on a long path.
    EXPECT_EQ(pathStepCount({0, 0}, {200, 0}), 8);
}

TEST(SenderPointerSpline, ThePathLiesOnTheSegmentAndEndsOnTheTarget) {
    const auto points = SenderPointerSpline::path(std::nullopt, {100, 100}, {130, 100}, 3, kAB);
    ASSERT_EQ(points.size(), 3u);
    // The path leaves out its start, where the pointer already is, and its last point is the
    // target exactly.
    EXPECT_GT(points[0].x, 100);
    EXPECT_LT(points[0].x, points[1].x);
    EXPECT_EQ(points[0].y, 100);
    EXPECT_EQ(points[2], (InputPoint{130, 100}));
    // The target lies below the display, so the points are held to its last row.
    const auto edge = SenderPointerSpline::path(std::nullopt, {500, 1070}, {500, 1200}, 4, kAB);
    for (const auto& p : edge) EXPECT_LE(p.y, 1079);
}

TEST(PointerGainLog, ReportsEveryTwoSecondsOfMoves) {
    PointerGainLog gain;
    // The first call only starts the two-second window. The call at 11 is too early, the one at 12
    // completes it.
    EXPECT_FALSE(gain.report(10, 2));
    gain.askedX = 10;
    gain.movedX = 20;
    gain.moves = 2;
    EXPECT_FALSE(gain.report(11, 2));
    EXPECT_EQ(gain.report(12, 2),
              "[pointer] 2 s: asked 10,0 pt, moved 20,0 pt, gain 2.00, 2 moves, re-anchored 0 (jumps 0 pt)");
    // Eight seconds have passed, so only the move count, cleared by the report before, keeps this
    // one silent.
    EXPECT_FALSE(gain.report(20, 2)) << "no moves, no report";
}

TEST(InputKeyTable, NamedKeysModifiersAndKeysyms) {
    EXPECT_EQ(namedKeyCount(), 73);
    EXPECT_EQ(keysymForKeyCode(0), 'a');
    EXPECT_EQ(keysymForKeyCode(8), 'c');
    EXPECT_EQ(keysymForKeyCode(56), 0xffe1u) << "shift";
    EXPECT_EQ(keysymForKeyCode(55), 0xffebu) << "command as Super";
    EXPECT_FALSE(keysymForKeyCode(200));
    for (uint16_t code = 54; code <= 62; ++code) EXPECT_TRUE(keysymForKeyCode(code)) << code;
    // Caps lock has a modifier flag but no shortcut bit, so it cannot be part of a shortcut.
    EXPECT_EQ(shortcutModifierBit(57), std::nullopt);
    EXPECT_EQ(modifierFlagForKeyCode(57), 0x10000u);
    EXPECT_EQ(keyNameForKeyCode(42), "\\");
}

TEST(InputBinding, DescriptionScriptAndJson) {
    // The modifiers are bits: 15 sets all four, 8 is command and 4 is shift, so the 12 below reads
    // as shift and command.
    EXPECT_EQ((InputShortcut{0, 15}).description(), "⌃⌥⇧⌘A");
    EXPECT_EQ((InputShortcut{200, 0}).description(), "key200");
    EXPECT_EQ((InputShortcut{0, 12}).keyScript(),
              "tell application \"System Events\" to key code 0 using {shift down, command down}");
    EXPECT_EQ((InputShortcut{49, 0}).keyScript(), "tell application \"System Events\" to key code 49");
    // Neither an id nor an enabled field is given: reading makes up a 36-character id and switches
    // the binding on.
    const auto read = InputBinding::fromJson(
        bytesOf(R"({"trigger": {"keyCode": 0, "modifiers": 8}, "action": {"keyCode": 8, "modifiers": 8}})"));
    EXPECT_TRUE(read.enabled);
    EXPECT_EQ(read.id.size(), 36u);
    EXPECT_EQ(read.action, (InputShortcut{8, 8}));
    EXPECT_EQ(InputBinding::fromJson(read.toJson()), read);
    // An entry without an action gives no list at all, not an empty one.
    EXPECT_FALSE(inputBindingsFromJson(bytesOf(R"([{"trigger": {"keyCode": 0, "modifiers": 8}}])")));
    // The same binding twice, id included, comes back as two entries: reading does not merge
    // duplicates.
    const auto list = inputBindingsFromJson(inputBindingsToJson({read, read}));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 2u);
}

}  // namespace
