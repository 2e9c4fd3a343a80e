// The kit's motion maths and tokens as tables of cases.

#include <gtest/gtest.h>

#include <cmath>

#include "kit/ConnectMotion.hpp"
#include "kit/IllustrationMotion.hpp"
#include "kit/KitColor.hpp"
#include "kit/KitLayout.hpp"
#include "kit/MotionPatterns.hpp"
#include "kit/StatusMotion.hpp"
#include "kit/WindowHeightMotion.hpp"

namespace tarnwick {
namespace {

// Each row pins the bytes and the opacity apart, since a token such as separator changes both:
// black at 0.09 in light, white at 0.08 in dark. An appearance of nullopt must resolve as light
// does, so window gives 0xF4F2EF there.
TEST(KitColorTest, TokensResolvePerAppearance) {
    struct Case {
        TWColorToken token;
        std::optional<KitAppearance> appearance;
        uint32_t hex;
        double alpha;
    };
    const Case cases[] = {
        {TWColorToken::window, KitAppearance::light, 0xF4F2EF, 1},
        {TWColorToken::window, KitAppearance::dark, 0x1E1D1B, 1},
        {TWColorToken::window, std::nullopt, 0xF4F2EF, 1},
        {TWColorToken::dotRed, KitAppearance::light, 0xE5484D, 1},
        {TWColorToken::dotRed, KitAppearance::dark, 0xE5484D, 1},
        {TWColorToken::separator, KitAppearance::light, 0x000000, 0.09},
        {TWColorToken::separator, KitAppearance::dark, 0xFFFFFF, 0.08},
        {TWColorToken::sidebarBorder, KitAppearance::light, 0xD4D0CB, 1},
        {TWColorToken::sidebarBorder, KitAppearance::dark, 0x373634, 1},
        {TWColorToken::setupOnAccent, KitAppearance::dark, 0x1C1712, 1},
        {TWColorToken::halvaneTagFill, KitAppearance::dark, 0xF06FA8, 0.20},
    };
    for (const Case& c : cases) {
        KitRgba v = TWColor::resolve(c.token, c.appearance);
        EXPECT_EQ(v.hex(), c.hex) << TWColor::name(c.token);
        EXPECT_DOUBLE_EQ(v.alpha, c.alpha) << TWColor::name(c.token);
    }
    EXPECT_EQ(TWColor::name(TWColorToken::setupWindow), "TWColor.setupWindow");
}

// Keeps three tokens in step: changing separator or sidebar without the border breaks this. In
// light the separator is black at 0.09, so the border's red must be 0 + 0.91 of the sidebar's red.
// The comparison is on doubles with almost no slack, so a blend rounded to whole bytes would in
// general miss it.
TEST(KitColorTest, SidebarBorderIsTheOpaqueBlendOfSeparatorOverSidebar) {
    for (KitAppearance a : {KitAppearance::light, KitAppearance::dark}) {
        KitRgba o = TWColor::resolve(TWColorToken::separator, a), b = TWColor::resolve(TWColorToken::sidebar, a);
        KitRgba border = TWColor::resolve(TWColorToken::sidebarBorder, a);
        EXPECT_DOUBLE_EQ(border.alpha, 1);
        EXPECT_DOUBLE_EQ(border.red, o.red * o.alpha + b.red * (1 - o.alpha));
    }
}

TEST(KitColorTest, ThemeColoursTakeHighContrastValuesOnlyWhereTheyHaveThem) {
    EXPECT_EQ(resolve(TarnThemeColor::text3, KitAppearance::highContrastDark).hex(), 0xC9BCA9u);
    EXPECT_EQ(resolve(TarnThemeColor::text3, KitAppearance::dark).hex(), 0x7E7972u);
    EXPECT_EQ(resolve(TarnThemeColor::tile, KitAppearance::highContrastLight).hex(), 0xE4DFD7u);
    // Neither high contrast value is given here, so each high contrast appearance falls back to
    // its own plain value: the light one to 0xEEEEEE, the dark one to 0x111111. Falling back
    // across, light to dark, would turn text and ground the wrong way round.
    HexAppearanceColor plain{0x111111, std::nullopt, std::nullopt, 0xEEEEEE, 1, 1};
    EXPECT_EQ(hexAppearanceColor(KitAppearance::highContrastLight, plain).hex(), 0xEEEEEEu);
    EXPECT_EQ(hexAppearanceColor(KitAppearance::highContrastDark, plain).hex(), 0x111111u);
    EXPECT_EQ(assetColorFromName("twSwitchOff"), TWAssetColor::twSwitchOff);
    // Names match by exact case, and an unknown one gives nullopt rather than some default colour.
    EXPECT_EQ(assetColorFromName("twswitchoff"), std::nullopt);
}

TEST(KitTimingTest, BezierTimingValue) {
    EXPECT_NEAR(bezierTimingValue(0.5, 0.42, 0, 0.58, 1), 0.5, 1e-9);
    for (TWKitCurve curve : allKitCurves) {
        BezierPoints p = controlPoints(curve);
        EXPECT_NEAR(bezierTimingValue(0, p.x1, p.y1, p.x2, p.y2), 0, 1e-9) << toString(curve);
        EXPECT_NEAR(bezierTimingValue(1, p.x1, p.y1, p.x2, p.y2), 1, 1e-9) << toString(curve);
        // Progress past the end is held at 1 before the curve is evaluated, hence the exact
        // equality. The ends themselves are compared only to within 1e-9, as the value there need
        // not be a round 0 or 1.
        EXPECT_EQ(bezierTimingValue(1.5, p.x1, p.y1, p.x2, p.y2), bezierTimingValue(1, p.x1, p.y1, p.x2, p.y2));
    }
    // No clamping: the out curve at 0 is a hair above 0.
    EXPECT_GT(bezierTimingValue(0, 0.2, 0.8, 0.2, 1), 0);
    BezierPoints spring = controlPoints(TWKitCurve::spring);
    // The result may pass 1, here already at half time. Clamping the output as well as the input
    // would flatten the curve's overshoot.
    EXPECT_GT(bezierTimingValue(0.5, spring.x1, spring.y1, spring.x2, spring.y2), 1);
    // The spring curve becomes a physical spring with fixed parameters and its 800 ms plays no
    // part in the result, while the out curve keeps both its control points and its 220 ms.
    EXPECT_EQ(KitAnimation::timing({TWKitCurve::spring, 800}), KitAnimation::spring(0.45, 0.6));
    EXPECT_EQ(KitAnimation::timing({TWKitCurve::out, 220}), KitAnimation::curve({0.2, 0.8, 0.2, 1}, 220));
    EXPECT_DOUBLE_EQ(TWType::scaled(800).size, 37);
    // The extra parentheses are needed: the preprocessor does not group by braces, so the commas
    // inside them would split the macro's arguments.
    EXPECT_NE((TWType::Style{13, TWType::Weight::regular}), (TWType::Style{13, TWType::Weight::bold}));
}

// The spring is cut to a fixed length, the first argument, and must be exactly 0 at the start and
// exactly 1 at the end, though a spring by itself only nears its target. Negative time and NaN
// both count as not started; NaN fails every ordered comparison, so a rewritten range check can
// easily let it through.
TEST(KitTimingTest, SpringProgress) {
    EXPECT_EQ(springProgress(740, 0, 0.45, 0.4), 0);
    EXPECT_EQ(springProgress(740, 740, 0.45, 0.4), 1);
    EXPECT_EQ(springProgress(740, -5, 0.45, 0.4), 0);
    EXPECT_EQ(springProgress(740, std::nan(""), 0.45, 0.4), 0);
    // With 0 as the last argument there is no overshoot at all, where 0.4 passes 1 by 300 ms.
    for (double t = 1; t < 2000; t += 7) EXPECT_LE(springProgress(2000, t, 0.4, 0), 1.0);
    EXPECT_GT(springProgress(740, 300, 0.45, 0.4), 1);  // underdamped: overshoots
    EXPECT_NEAR(connectBezierValue(0.5, 0.42, 0, 0.58, 1), 0.5, 1e-9);
    // This evaluator returns exactly 0 and 1 outside the range, whereas bezierTimingValue may sit
    // slightly off at its ends. Swapping one for the other changes the first and last frames.
    EXPECT_EQ(connectBezierValue(-1, 0.42, 0, 0.58, 1), 0);
    EXPECT_EQ(connectBezierValue(2, 0.42, 0, 0.58, 1), 1);
}

TEST(KitStatusMotionTest, ShakeRingAndMoves) {
    struct Shake {
        double p, x;
    };
    // Only the first case spells out Shake, which lets the compiler deduce the list's element
    // type; bare braces alone would not compile. Progress outside the shake, such as -1, leaves
    // the shape at 0.
    for (Shake s : {Shake{1.0 / 12, -3.5}, {0.25, 0}, {0.5, -5}, {1, 0}, {0, 0}, {-1, 0}}) {
        EXPECT_NEAR(redShake(s.p, TWKitMotionMode::full).x, s.x, 1e-12) << s.p;
    }
    // Reduced motion replaces the sideways shake with a dip in opacity, 0.6 at the middle, and
    // still gives the resting frame.
    EXPECT_NEAR(redShake(0.5, TWKitMotionMode::reduced).opacity, 0.6, 1e-12);
    EXPECT_EQ(redShake(0.5, TWKitMotionMode::still), ShakeFrame{});
    // Halfway to a spread of 8 the full ring is at 4, while the reduced ring stands at 8 from the
    // start and only fades; both have opacity 0.275 there. At progress 0 the ring is empty, so a
    // resting ring shows nothing.
    EXPECT_EQ(ringAppearance(0.5, 8, TWKitMotionMode::full), (TWKitRingAppearance{4, 0.275}));
    EXPECT_EQ(ringAppearance(0.5, 8, TWKitMotionMode::reduced), (TWKitRingAppearance{8, 0.275}));
    EXPECT_EQ(ringAppearance(0, 8, TWKitMotionMode::full), TWKitRingAppearance{});
    // The requested length is kept within bounds: 300 is raised to 500 and 900 is cut to 600.
    // Reduced motion uses 240 instead, and still returns no animation, so callers must check
    // before they dereference.
    EXPECT_DOUBLE_EQ(greenRingAnimation(300, TWKitMotionMode::full)->durationMs, 500);
    EXPECT_DOUBLE_EQ(greenRingAnimation(900, TWKitMotionMode::full)->durationMs, 600);
    EXPECT_DOUBLE_EQ(greenRingAnimation(900, TWKitMotionMode::reduced)->durationMs, 240);
    EXPECT_FALSE(greenRingAnimation(900, TWKitMotionMode::still));
    TWKitMove swap = TWKitMove::textSwap(TWKitMotionMode::full, 200);
    EXPECT_EQ(swap.leave, (TWKitTiming{TWKitCurve::inOut, 200}));
    EXPECT_EQ(swap.delayMilliseconds, 60);
    EXPECT_EQ(swap.arriveDistance, 4);
    EXPECT_FALSE(TWKitMove::standard(TWKitMotionMode::still).leave);
}

// Each play carries the value on to the next whole number, and progress is what lies beyond the
// last whole one. So at 500 ms the value is 1 but progress is back to 0, which is what lets the
// ring disappear at the end of a play.
TEST(KitStatusMotionTest, CounterPlaysOncePerPlayAndRestsAtWholeNumbers) {
    CounterMotion ring;
    ring.play(greenRingAnimation(500, TWKitMotionMode::full), 0);
    EXPECT_GT(ring.progress(250), 0);
    EXPECT_EQ(ring.progress(500), 0);
    EXPECT_EQ(ring.value(500), 1);
    // Still mode yields an empty animation, and playing that must not advance the counter: it
    // stays at 1 instead of moving to 2.
    ring.play(greenRingAnimation(500, TWKitMotionMode::still), 600);  // still: nothing
    EXPECT_EQ(ring.value(700), 1);
    MotionContext noLoops;
    EXPECT_EQ(amberBreathOpacity(250, true, noLoops), 1);
    // From here on the context does allow loops, despite its name. Without them the amber light
    // holds steady at 1; with them it breathes from 0.35 at 0 ms to 1 at 500 ms.
    noLoops.loopsAllowed = true;
    EXPECT_NEAR(amberBreathOpacity(0, true, noLoops), 0.35, 1e-9);
    EXPECT_NEAR(amberBreathOpacity(500, true, noLoops), 1, 1e-9);
}

TEST(KitPatternsTest, ArrivalPageChangeRemovalAndPoses) {
    // Places 9 and 12 get the same 495 ms, so a long list does not keep its last parts waiting
    // ever longer. A negative place counts as no delay.
    EXPECT_EQ(arriveStaggerMilliseconds(12), 495);
    EXPECT_EQ(arriveStaggerMilliseconds(9), 495);
    EXPECT_EQ(arriveStaggerMilliseconds(-3), 0);
    EXPECT_DOUBLE_EQ(staggeredSlideRemoval(10, TWKitMotionMode::full).animation->delayMs, 108);
    EXPECT_FALSE(staggeredSlideRemoval(10, TWKitMotionMode::still).animation);

    // Reduced motion keeps the fade and drops the travel: y is 0 while the opacity is still
    // between 0 and 1, and the fade is over by 200 ms.
    MotionContext reduced;
    reduced.reduceMotion = true;
    ArriveMotion part(0, ArriveRole::part);
    part.appear(reduced, 0);
    EXPECT_EQ(part.frame(100).y, 0);
    EXPECT_GT(part.frame(100).opacity, 0);
    EXPECT_LT(part.frame(100).opacity, 1);
    EXPECT_EQ(part.frame(200).opacity, 1);
    MotionContext off;
    // With arrivals switched off the part is at rest in its very first frame, even at place 3,
    // where a stagger would otherwise delay it.
    off.arriveEnabled = false;
    ArriveMotion instant(3, ArriveRole::drawing);
    instant.appear(off, 0);
    EXPECT_EQ(instant.frame(0), MotionPose::identity());

    PageChangeMotion page;
    // Before any key change the page is at rest, so a page's first showing does not slide in. The
    // change at 0 starts it 8 lower, unless the second argument is true, which removes the travel.
    EXPECT_EQ(page.frame(0, false, false), MotionPose::identity());
    page.keyChanged(TWKitMotionMode::full, 0);
    EXPECT_EQ(page.frame(0, false, false).y, 8);
    EXPECT_EQ(page.frame(0, true, false).y, 0);

    EXPECT_DOUBLE_EQ(MotionPose::pop(0, TWKitMotionMode::full).scale, 2.1);
    EXPECT_DOUBLE_EQ(MotionPose::pop(1020, TWKitMotionMode::full).scale, 1);
    EXPECT_DOUBLE_EQ(MotionPose::spin(0, TWKitMotionMode::full).rotation, -300);
    // The ring is empty at both 120 and 720 ms and visible between them, as at 420. Its end must
    // give the same empty value as its start, or a faint ring would remain.
    EXPECT_EQ(MotionPose::ringArrival(120, TWKitMotionMode::full).ring, TWKitRingAppearance{});
    TWKitRingAppearance mid = MotionPose::ringArrival(420, TWKitMotionMode::full).ring;
    EXPECT_GT(mid.spread, 0);
    EXPECT_LT(mid.opacity, 0.45);
    EXPECT_EQ(MotionPose::ringArrival(720, TWKitMotionMode::full).ring, TWKitRingAppearance{});
    for (auto pose : {MotionPose::pop, MotionPose::spin, MotionPose::ringArrival}) {
        EXPECT_EQ(pose(1000, TWKitMotionMode::still), MotionPose::identity());
    }
}

TEST(KitPatternsTest, OneShotPlaysFromZeroAndIgnoresTriggersWhenStill) {
    OneShotMotion pop(popLengthMs, MotionPose::pop);
    // Never triggered, the motion shows the last pose and not the first; otherwise the mark would
    // sit at scale 2.1 until something happened.
    EXPECT_EQ(pop.frame(0, TWKitMotionMode::full), MotionPose::pop(popLengthMs, TWKitMotionMode::full));
    pop.trigger(TWKitMotionMode::still, 100);
    EXPECT_FALSE(pop.isMoving(100));
    pop.trigger(TWKitMotionMode::full, 100);
    EXPECT_EQ(pop.frame(100, TWKitMotionMode::full).scale, 2.1);
    EXPECT_EQ(pop.frame(100 + 500, TWKitMotionMode::full), MotionPose::pop(500, TWKitMotionMode::full));
    // Frames depend only on the last trigger and the time passed in, not on the order of queries.
    // That is why a trigger at 300 is valid after a frame at 600 has been read, and why 300 then
    // shows the opening pose again.
    pop.trigger(TWKitMotionMode::full, 300);  // a new trigger restarts from 0
    EXPECT_EQ(pop.frame(300, TWKitMotionMode::full).scale, 2.1);
}

TEST(KitPatternsTest, SwitchGeometry) {
    SpringSwitchMotion sw(false);
    EXPECT_EQ(sw.frame(0).knobOffset, 1.5);
    sw.setOn(true, TWKitMotionMode::full, 0);
    EXPECT_EQ(sw.frame(1000).knobOffset, 14.5);
    // Pressed while on, the knob widens to 20 and its offset falls by 4, from 14.5 to 10.5, so it
    // grows inwards and its far edge lies at 10.5 + 20 = 30.5. The exact comparisons need the
    // motion to land on its target, not merely near it.
    sw.setPressed(true, TWKitMotionMode::full, 1000);
    EXPECT_EQ(sw.frame(2000).knobWidth, 20);
    EXPECT_EQ(sw.frame(2000).knobOffset, 10.5);
    SpringSwitchMotion reduced(false);
    reduced.setOn(true, TWKitMotionMode::reduced, 0);
    EXPECT_EQ(reduced.frame(0).knobOffset, 14.5);  // the knob jumps
    EXPECT_LT(reduced.frame(80).trackOn, 1);        // the track colour fades
    // The second argument switches the press effect off: the scale stays 1 by 1 although the first
    // argument says pressed.
    EXPECT_EQ(pressedScale(true, true, false), (PressScale{1, 1}));
    EXPECT_EQ(pressedScale(true, false, false), (PressScale{0.95, 0.93}));
}

// The presence container's forms, as frames on a clock in milliseconds.
TEST(KitPresenceTest, FullReducedAndStillForms) {
    // In the full form the height itself opens, so partway through, at 80 ms, the content is
    // already mounted at a fraction of its height.
    PresenceMotion full(false, PresencePlan{});
    EXPECT_EQ(full.frame(0), (PresenceFrame{0, 0, false}));
    full.setShown(true, TWKitMotionMode::full, 0);
    PresenceFrame half = full.frame(80);
    EXPECT_TRUE(half.mounted);
    EXPECT_GT(half.height, 0);
    EXPECT_LT(half.height, 1);
    EXPECT_EQ(full.frame(2000), (PresenceFrame{1, 1, true}));

    PresenceMotion reduced(false, PresencePlan{});
    // In the reduced form the height jumps to 1 at once and only the opacity moves, eased over 160
    // ms. Hiding runs the other way round: height 1 is held until the fade ends, then height,
    // opacity and mounting all go in the same frame, 1000 + 160.
    reduced.setShown(true, TWKitMotionMode::reduced, 0);
    EXPECT_EQ(reduced.frame(0).height, 1);
    EXPECT_NEAR(reduced.frame(80).opacity, easedProgress(TWKitCurve::inOut, 80, 160), 1e-12);
    reduced.setShown(false, TWKitMotionMode::reduced, 1000);
    EXPECT_EQ(reduced.frame(1100).height, 1);  // the height waits for the fade
    EXPECT_EQ(reduced.frame(1160), (PresenceFrame{0, 0, false}));

    PresenceMotion still(true, PresencePlan::hint());
    // Still has no closing phase: the content is unmounted in the very frame it is hidden.
    still.setShown(false, TWKitMotionMode::still, 0);
    EXPECT_EQ(still.frame(0), (PresenceFrame{0, 0, false}));
}

TEST(KitPresenceTest, HideThenShowBeforeTheCloseCompletesKeepsTheContent) {
    PresenceMotion hint(true, PresencePlan::hint());
    hint.setShown(false, TWKitMotionMode::full, 0);
    // The second call lands while the close is under way. It must cancel the pending unmount, or
    // the old close would finish later and remove content that has just been shown again.
    hint.setShown(true, TWKitMotionMode::full, 100);
    EXPECT_EQ(hint.frame(1000), (PresenceFrame{1, 1, true}));
    // A spring's fraction can leave 0 to 1, but a laid out height must not: 1.5 of 40 gives 40
    // rather than 60, and -0.2 gives 0 rather than -8.
    EXPECT_EQ(fractionHeight(1.5, 40), 40);
    EXPECT_EQ(fractionHeight(-0.2, 40), 0);
}

TEST(KitLayoutTest, FlowLines) {
    FlowLayout flow{10, 3};
    std::vector<KitSize> three(3, KitSize{40, 20});
    // Items are 40 wide with gaps of 10: two take 40 + 10 + 40 = 90 and fit in 100, while a third
    // would need 140. At a width of exactly 140 all three share a line, so the fit test includes
    // the limit.
    auto at100 = flow.lines(three, 100);
    ASSERT_EQ(at100.size(), 2u);
    EXPECT_EQ(at100[0], (FlowLayout::Line{{0, 1}, 90, 20}));
    EXPECT_EQ(at100[1].indices, std::vector<size_t>{2});
    auto at140 = flow.lines(three, 140);
    ASSERT_EQ(at140.size(), 1u);
    EXPECT_EQ(at140[0].width, 140);
    // With nothing to place, an open width gives 0 and a given width is taken whole.
    EXPECT_EQ(flow.size({}, std::nullopt), (KitSize{0, 0}));
    EXPECT_EQ(flow.size({}, 80), (KitSize{80, 0}));
    // An item wider than the limit gets a line of its own at its natural 150, yet the size
    // reported to the parent is held at 100.
    auto wide = flow.lines({KitSize{150, 10}}, 100);
    EXPECT_EQ(wide[0].width, 150);
    EXPECT_EQ(flow.size({KitSize{150, 10}}, 100).width, 100);
    // Two lines of 20 and one gap of 3 between them.
    EXPECT_EQ(flow.size(three, 100).height, 43);
}

TEST(KitLayoutTest, KeysSentenceTokensAndLabel) {
    using W = KeysToken::Word;
    using K = KeysToken::Keys;
    // A run of spaces yields no empty word. The keys token carries whatever touches the
    // placeholder, so brackets stay attached to the caps and cannot wrap onto another line without
    // them.
    auto tokens = keysSentenceTokens("Press %{keys} to  switch");
    std::vector<KeysToken> expected{{W{"Press"}}, {K{"", ""}}, {W{"to"}}, {W{"switch"}}};
    EXPECT_EQ(tokens, expected);
    std::vector<KeysToken> bracketed{{K{"(", ")"}}};
    EXPECT_EQ(keysSentenceTokens("(%{keys})"), bracketed);
    EXPECT_EQ(keysSentenceLabel("Press %{keys} to switch", {"⌘", "K"}), "Press ⌘ K to switch");
}

TEST(KitLayoutTest, BalancedLineBreaks) {
    // A fake engine: fixed 10-point characters, breaking after the last space that fits.
    std::u16string text = u"aaaa bbbb cccc dd";
    // The lambda reads text by reference, not the string handed to balancedLineBreaks, so the two
    // must hold the same words at every call.
    LineStarts starts = [&](double width) {
        std::vector<size_t> out{0};
        size_t lineStart = 0;
        while (text.size() - lineStart > static_cast<size_t>(width / 10)) {
            size_t fit = lineStart + static_cast<size_t>(width / 10);
            // The search includes the position just past the last character that fits, so a space
            // there may hang over the edge. At 150, fit is 15, the space found is at 14, and the
            // next line starts at 15 with "dd".
            size_t space = text.rfind(u' ', fit);
            size_t next = (space == std::u16string::npos || space < lineStart) ? fit : space + 1;
            // Forces progress of at least one character. With a width under 10 nothing fits, next
            // would equal lineStart, and the loop would never end.
            if (next <= lineStart) next = lineStart + 1;
            out.push_back(next);
            lineStart = next;
        }
        return out;
    };
    // At 150 the greedy break leaves "dd" alone; balanced, the second line starts at "cccc".
    std::u16string balanced = balancedLineBreaks(text, 150, starts);
    // The newline takes the place of the space, so the length is unchanged and character positions
    // still match the source text.
    EXPECT_EQ(balanced, u"aaaa bbbb\ncccc dd");
    EXPECT_EQ(balanced.size(), text.size());
    EXPECT_EQ(balancedLineBreaks(text, 1000, starts), text);
    std::u16string word = u"abcdefghij";
    // Must be assigned before the call below, because the engine measures text. Ten characters at
    // 60 need two lines and there is no space to replace, so a newline is inserted and the length
    // becomes 11.
    text = word;
    EXPECT_EQ(balancedLineBreaks(word, 60, starts).size(), word.size() + 1);  // split inside a word
}

TEST(KitLayoutTest, TextStyleMeterPillAndGlyphs) {
    // The weight steps lie exactly at 450 and 670, and the lower bound belongs to the heavier
    // weight: 449.9 is still regular and 669 still semibold.
    EXPECT_EQ((TarnTextStyle{13, 449.9, 100, 0, std::nullopt, false}).fontWeight(), KitFonts::Weight::regular);
    EXPECT_EQ((TarnTextStyle{13, 450, 100, 0, std::nullopt, false}).fontWeight(), KitFonts::Weight::medium);
    EXPECT_EQ((TarnTextStyle{13, 669, 100, 0, std::nullopt, false}).fontWeight(), KitFonts::Weight::semibold);
    EXPECT_EQ((TarnTextStyle{13, 670, 100, 0, std::nullopt, false}).fontWeight(), KitFonts::Weight::bold);
    // At size 13 a line height of 19 leaves 3.53 to add, so the line takes 15.47 without it. A
    // line height of 12 is less than that, and the negative remainder is held at 0.
    EXPECT_NEAR((TarnTextStyle{13, 600, 100, 0, 19, false}).lineSpacing(), 3.53, 1e-9);
    EXPECT_EQ((TarnTextStyle{13, 600, 100, 0, 12, false}).lineSpacing(), 0);
    struct Meter {
        double fill, width;
    };
    // NaN fills the meter completely, just as 1.7 does. That depends on how the clamp is written:
    // std::clamp would hand the NaN back and the width would be NaN too.
    for (Meter m : {Meter{-0.2, 0}, {0.5, 60}, {1.7, 120}, {std::nan(""), 120}}) {
        EXPECT_EQ(MeterGeometry::fillWidth(m.fill), m.width) << m.fill;
    }
    // The marker is centred on its place, 0.75 to the left of it, and the fraction is held at 1: a
    // value of 3 gives 120 - 0.75 = 119.25.
    EXPECT_EQ(MeterGeometry::markerX(0), -0.75);
    EXPECT_EQ(MeterGeometry::markerX(3), 119.25);
    EXPECT_EQ(statusPillText("Live", true), "\u2713 Live");
    EXPECT_EQ(statusPillText("Live", false), "Live");
    EXPECT_EQ(twGlyphFromString("camera"), TWGlyph::camera);
    // Lookup takes the bare name in exact case; the "glyph-" prefix belongs to image names only.
    for (const char* bad : {"Camera", "", "glyph-camera"}) EXPECT_FALSE(twGlyphFromString(bad)) << bad;
    EXPECT_EQ(imageName(TWGlyph::sliders2), "glyph-sliders2");
    EXPECT_EQ(tarnGlyphFromString("fine-tune"), TarnGlyph::fineTune);
    EXPECT_FALSE(tarnGlyphFromString("fineTune"));
    EXPECT_EQ(kitGlyph(TarnGlyph::fineTune), TWGlyph::sliders2);
    EXPECT_FALSE(kitGlyph(TarnGlyph::usbA));
    EXPECT_EQ(unfiledGlyphLineWidth(16), 1);
    EXPECT_EQ(unfiledGlyphLineWidth(48), 3);
    // The glyph is scaled by the shorter side and centred on the longer one: in 48 by 24 the scale
    // is 1, and the spare 24 is split into 12 on each side.
    GridPlacement place = unfiledGlyphPlacement(0, 0, 48, 24);
    EXPECT_EQ(place.scale, 1);
    EXPECT_EQ(place.dx, 12);
    EXPECT_EQ(place.dy, 0);
}

TEST(KitPolicyTest, ModeGlassLoopsAndStreamedWindow) {
    EXPECT_EQ(motionMode(true, false), TWKitMotionMode::still);
    EXPECT_EQ(motionMode(false, true), TWKitMotionMode::reduced);
    EXPECT_EQ(motionMode(false, false), TWKitMotionMode::full);
    // Screen 0 is dropped as no screen at all, and the set removes repeats. Keeping 0 would make
    // it count as a streamed screen.
    std::set<uint32_t> streamed = MotionDecisions::streamedScreens({0, 7, 0});
    EXPECT_EQ(streamed, std::set<uint32_t>{7});
    EXPECT_FALSE(MotionDecisions::glassWindow(true, 7u, streamed));
    EXPECT_TRUE(MotionDecisions::glassWindow(true, 7u, {}));
    // An unknown screen is treated differently by the two rules: glass is still allowed there, but
    // loops, below, need a known screen.
    EXPECT_TRUE(MotionDecisions::glassWindow(true, std::nullopt, streamed));
    EXPECT_FALSE(MotionDecisions::glassWindow(false, 1u, {}));
    EXPECT_FALSE(liquidGlassEnabled());
    EXPECT_TRUE(MotionDecisions::streamedWindow(7u, streamed));
    EXPECT_FALSE(MotionDecisions::streamedWindow(std::nullopt, streamed));
    EXPECT_FALSE(MotionDecisions::loopsAllowed(false, std::nullopt));
    EXPECT_FALSE(MotionDecisions::loopsAllowed(true, 1u));
    EXPECT_TRUE(MotionDecisions::loopsAllowed(false, 1u));
    EXPECT_EQ(linkTypeFromString("thunderbolt"), LinkType::thunderbolt);
    EXPECT_FALSE(linkTypeFromString("USB"));
    EXPECT_EQ(tarnPaletteFromString("native"), TarnPalette::native);
    EXPECT_FALSE(tarnPaletteFromString("Native"));
}

TEST(KitPolicyTest, BandwidthTrackerWindow) {
    MotionPolicy::USBBandwidthTracker tracker(LinkType::thunderbolt, 250'000'000, 2.8e9, 3.0e9);
    tracker.record(1'000'000, 1'000'000'000);
    // The window is 250,000,000 ns, a quarter of a second, so 1,000,000 bytes make 8,000,000 bits
    // / 0.25 s = 32,000,000 bits per second.
    EXPECT_EQ(tracker.bitsPerSecond(1'000'000'000), 32'000'000);
    EXPECT_EQ(tracker.bitsPerSecond(1'250'000'000), 32'000'000);  // stamped exactly at the cutoff: kept
    EXPECT_EQ(tracker.bitsPerSecond(1'250'000'001), 0);
    tracker.record(500, 10);  // before the window's length: cutoff 0, nothing pruned
    tracker.record(500, 20);
    // The divisor is the whole window even when the samples span only a few nanoseconds; dividing
    // by the time elapsed would report an absurd rate just after the start.
    EXPECT_EQ(tracker.bitsPerSecond(30), 8.0 * 1000 / 0.25);
    tracker.reset();
    EXPECT_EQ(tracker.bitsPerSecond(30), 0);
}

TEST(KitConnectMotionTest, BloomRollAndHeaderPicture) {
    EXPECT_EQ(liveBloomScale(0.5, TWKitMotionMode::reduced), 1);
    double peak = 1;
    // The peak is sought in steps of 0.001, which is why it is compared with a tolerance and not
    // exactly.
    for (double p = 0.001; p < 1; p += 0.001) peak = std::max(peak, liveBloomScale(p, TWKitMotionMode::full));
    EXPECT_NEAR(peak, 1.35, 1e-3);
    EXPECT_EQ(rolledText("12.5 ms", 0.5), "6.2 ms");  // the formatter rounds half to even
    // A rolled figure keeps its unit and its own number of decimals, so 98 rolls through whole
    // numbers and 12.5 through tenths. A text with no number comes back unchanged.
    EXPECT_EQ(rolledText("98 %", 0.5), "49 %");
    EXPECT_EQ(rolledText("12.5 ms", 0), "0.0 ms");
    EXPECT_EQ(rolledText("no figure", 0.3), "no figure");
    // The third argument reverses the order of the rows. When true the last of four goes first and
    // the top one waits 75 ms; when false the top one goes first, at 90, and the last follows at
    // 204.
    EXPECT_EQ(sidebarRowUnfold(3, 4, true, TWKitMotionMode::full).opacityAnimation->delayMs, 0);
    EXPECT_EQ(sidebarRowUnfold(0, 4, true, TWKitMotionMode::full).opacityAnimation->delayMs, 75);
    EXPECT_EQ(sidebarRowUnfold(0, 4, false, TWKitMotionMode::full).opacityAnimation->delayMs, 90);
    EXPECT_EQ(sidebarRowUnfold(3, 4, false, TWKitMotionMode::full).opacityAnimation->delayMs, 204);
    EXPECT_EQ(liveHeaderTransition(TWKitMotionMode::full).insertionOpacity->delayMs, 600);
    EXPECT_EQ(liveHeaderTransition(TWKitMotionMode::full).insertionScaleFrom, 0.86);
    EXPECT_DOUBLE_EQ(liveHeaderTransition(TWKitMotionMode::reduced).removalOpacity->durationMs, 240);
    EXPECT_FALSE(liveHeaderTransition(TWKitMotionMode::still).insertionOpacity);
    EXPECT_EQ(headerPictureMove(true, false, TWKitMotionMode::full), TWHeaderPictureMove::fadeIn);
    EXPECT_FALSE(headerPictureMove(true, true, TWKitMotionMode::still));
    struct Sun {
        double t, opacity;
    };
    for (Sun s : {Sun{0, 0}, {375, 1}, {1500, 0}}) {
        EXPECT_DOUBLE_EQ(headerPictureFrame(TWHeaderPictureMove::sunrise, s.t).sunOpacity, s.opacity) << s.t;
    }
    TWHeaderPictureFrame early = headerPictureFrame(TWHeaderPictureMove::sunrise, 1000);
    EXPECT_EQ(early.firstWindow, 0);
    EXPECT_EQ(early.firstLand, 1);
    EXPECT_EQ(headerPictureFrame(TWHeaderPictureMove::sunrise, 1100 + 740).firstLand, 1);
}

TEST(KitIllustrationTest, WindowGlideAndCableDip) {
    UseAsMove move{windowLayout(PreviewArrangement::extend), windowLayout(PreviewArrangement::mirror), 0.0};
    UseAsPicture::Windows at20 = move.at(20, TWKitMotionMode::full);
    // The two windows run on different schedules. At 20 ms the first is already fading while the
    // second has not moved; at 340 the fade is done but the second is still gliding; at 360 the
    // result equals the target exactly.
    EXPECT_GT(at20.firstOpacity, 0);  // the first window only fades in between these layouts
    EXPECT_LT(at20.firstOpacity, 1);
    EXPECT_EQ(at20.second, move.from.second);
    UseAsPicture::Windows at340 = move.at(340, TWKitMotionMode::full);
    EXPECT_EQ(at340.firstOpacity, move.to.firstOpacity);
    EXPECT_NE(at340.second, move.to.second);
    EXPECT_EQ(move.at(360, TWKitMotionMode::full), move.to);
    EXPECT_EQ(move.at(10, TWKitMotionMode::reduced).second, move.to.second);
    // Without a start time there is no move in progress, so any clock time gives the target
    // layout.
    EXPECT_EQ((UseAsMove{move.from, move.to, std::nullopt}).atTime(5, TWKitMotionMode::full), move.to);
    EXPECT_EQ(cableTileOpacity(false, 120, TWKitMotionMode::full), 1);
    EXPECT_NEAR(cableTileOpacity(true, 120, TWKitMotionMode::reduced), 0, 1e-9);
    EXPECT_EQ(cableTileOpacity(true, 120, TWKitMotionMode::still), 1);
}

TEST(KitIllustrationTest, DisplayPreviewPlaysMovesAndGlidesFromWhereItIs) {
    MotionContext full;
    DisplayPreviewModel preview({false, true, PreviewArrangement::extend}, false, [] { return false; });
    EXPECT_EQ(preview.picture(0, full).frame.sky, 0);
    preview.setLive(true, full, 1000);
    EXPECT_EQ(preview.move(), TWHeaderPictureMove::sunrise);
    struct Sun {
        double t, opacity;
    };
    for (Sun s : {Sun{0, 0}, {375, 1}, {1500, 0}}) {
        // The preview takes times on the caller's clock and subtracts the moment setLive was
        // called, so 1375 here is 375 ms into the sunrise.
        EXPECT_DOUBLE_EQ(preview.picture(1000 + s.t, full).frame.sunOpacity, s.opacity) << s.t;
    }
    EXPECT_TRUE(preview.isMoving(1000 + 1979));
    EXPECT_FALSE(preview.isMoving(1000 + 1980));
    preview.setLive(false, full, 5000);
    EXPECT_EQ(preview.move(), TWHeaderPictureMove::sunset);
    EXPECT_FALSE(preview.isMoving(5000 + 1400));

    preview.setArrangement(PreviewArrangement::mirror, full, 10000);
    UseAsPicture::Windows midway = preview.picture(10100, full).windows;
    // The new glide starts from the picture on show at 10100, not from the mirror layout it never
    // reached; otherwise the windows would jump. Its 360 ms are counted afresh from this call.
    preview.setArrangement(PreviewArrangement::extend, full, 10100);
    EXPECT_EQ(preview.useAs().from, midway);
    EXPECT_EQ(preview.picture(10100 + 360, full).windows, windowLayout(PreviewArrangement::extend));

    MotionContext streamed;
    // In a streamed window the change plays no move: the finished picture is there in the same
    // frame.
    streamed.streamedWindow = true;
    preview.setLive(true, streamed, 20000);
    EXPECT_FALSE(preview.move());
    EXPECT_EQ(preview.picture(20000, streamed).frame.sky, 1);
}

// Going from 600 down to 400, no sample may rise above the one before or fall below the target.
// The 1e-9 only absorbs rounding where neighbouring heights are almost equal.
TEST(KitHeightSpringTest, NeverOvershootsAndEndsOnTheTarget) {
    double previous = 600;
    for (double tau = 0; tau < HeightSpring::endSeconds; tau += 1.0 / 60) {
        double h = HeightSpring::height(600, 400, 0, tau);
        EXPECT_LE(h, previous + 1e-9);
        EXPECT_GE(h, 400);
        previous = h;
    }
    EXPECT_EQ(HeightSpring::height(600, 400, 0, 0), 600);
    EXPECT_EQ(HeightSpring::speed(600, 400, 0, 0), 0);
}

}  // namespace
}  // namespace tarnwick

#include "kit/AppearanceSettings.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {
namespace {

TEST(KitAppearanceTest, PortalAnswerFirstThenPaletteAndPreference) {
    // A definite light or dark answer beats the palette, even a contrary one: 0.9 is a light
    // palette, yet the result is dark. No preference and no answer both fall through to the
    // palette's lightness.
    EXPECT_EQ(resolveAppearance(ColorSchemePreference::dark, 0.9), KitAppearance::dark);
    EXPECT_EQ(resolveAppearance(ColorSchemePreference::light, 0.1), KitAppearance::light);
    EXPECT_EQ(resolveAppearance(ColorSchemePreference::noPreference, 0.1), KitAppearance::dark);
    EXPECT_EQ(resolveAppearance(std::nullopt, 0.95), KitAppearance::light);
    // The first argument says whether animations are enabled, so false means reduce. It also
    // overrides the stored preference in the second, which counts only when there is no answer.
    EXPECT_TRUE(resolveReduceMotion(false, false));
    EXPECT_FALSE(resolveReduceMotion(true, true));
    EXPECT_TRUE(resolveReduceMotion(std::nullopt, true));
    auto defaults = UserDefaults::ephemeral();
    AppearanceSettings gnome = fixedAppearanceSettings(ColorSchemePreference::dark, true);
    EXPECT_EQ(appearanceSource(gnome)(), KitAppearance::dark);
    EXPECT_FALSE(reduceMotionSource(gnome, defaults)());
    AppearanceSettings bare = fixedAppearanceSettings(std::nullopt, std::nullopt);
    // With no answer the source returns nullopt instead of choosing, and colour tokens then
    // resolve as light.
    EXPECT_EQ(appearanceSource(bare)(), std::nullopt);
    defaults->set(reduceMotionPreferenceKey, true);
    EXPECT_TRUE(reduceMotionSource(bare, defaults)());
    // Under the test host the desktop stand-in knows nothing.
    AppearanceSettings desktop = desktopAppearanceSettings();
    EXPECT_EQ(desktop.colorScheme(), std::nullopt);
    EXPECT_EQ(desktop.animationsEnabled(), std::nullopt);
}

}  // namespace
}  // namespace tarnwick
