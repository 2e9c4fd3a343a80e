// The panel controls' maths: the slider's travel, drag and steps, the disc
// at moments of its motion, the header dot's bloom, and what the block
// under a live session offers.

#include <gtest/gtest.h>

#include <cmath>

#include "ui/panel/PanelControls.hpp"

namespace tarnwick {
namespace {

TEST(PanelSliderTest, DragsRelativeToWhereTheyBeganAndStayInRange) {
    const PanelSliderGeometry wide{218};  // travel 200
    struct Case {
        double start, translation, written;
    } cases[] = {
        {0.3, 100, 0.8},   // half the travel to the right
        {0.3, 0, 0.3},     // back at the start point
        {0.3, -100, 0.0},  // past the leading end
        {1.4, 10, 1.0},    // a value held out of range writes a clamped one
        {0.9, 50, 1.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(wide.dragValue(c.start, c.translation), c.written, 1e-12) << c.start << " + " << c.translation;
    EXPECT_DOUBLE_EQ(wide.knobOffset(1.4), 200) << "drawn clamped at the end";
    EXPECT_DOUBLE_EQ(wide.knobOffset(-0.2), 0);

    // Eighteen points or less: one point of travel, any drag drives to an end.
    for (double width : {18.0, 10.0}) {
        const PanelSliderGeometry narrow{width};
        EXPECT_DOUBLE_EQ(narrow.travel(), 1);
        EXPECT_DOUBLE_EQ(narrow.dragValue(0.5, 2), 1);
        EXPECT_DOUBLE_EQ(narrow.dragValue(0.5, -2), 0);
    }
}

TEST(PanelSliderTest, ArrowStepsStopAtTheEnds) {
    struct Case {
        double value;
        int direction;
        double written;
    } cases[] = {{0.97, +1, 1.0}, {0.03, -1, 0.0}, {0.5, +1, 0.5625}, {0.5, -1, 0.4375}, {0.5, 0, 0.5}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(panelSliderStep(c.value, 0.0625, c.direction), c.written) << c.value << " " << c.direction;
}

TEST(PanelDiscTest, FullMotionGrowsAndSwapsTheGlyphAtItsMoment) {
    const PanelDiscPlan& plan = kPanelRowDiscPlan;
    struct Case {
        bool on;
        double t;
        PanelDiscPose pose;
    } cases[] = {
        {true, 0, {0, 1, 0}},
        {true, 139, {easedProgress(TWKitCurve::out, 139, 300), 1, 0}},
        {true, 140, {easedProgress(TWKitCurve::out, 140, 300), 1, 1}},
        {true, 300, {1, 1, 1}},
        {false, 119, {1 - easedProgress(TWKitCurve::in, 119, 240), 1, 1}},
        {false, 120, {1 - easedProgress(TWKitCurve::in, 120, 240), 1, 0}},
        {false, 240, {0, 1, 0}},
    };
    for (const auto& c : cases) {
        const PanelDiscPose pose = panelDiscPose(plan, c.on, TWKitMotionMode::full, c.t);
        EXPECT_NEAR(pose.scale, c.pose.scale, 1e-9) << c.on << " at " << c.t;
        EXPECT_EQ(pose.glyphOn, c.pose.glyphOn) << c.on << " at " << c.t;
    }
    EXPECT_DOUBLE_EQ(panelDiscMilliseconds(kPanelToggleDiscPlan, true, TWKitMotionMode::full), 260);
    EXPECT_DOUBLE_EQ(panelDiscMilliseconds(kPanelToggleDiscPlan, false, TWKitMotionMode::full), 220);
}

TEST(PanelDiscTest, ReducedCrossFadesAtFullSizeAndStillJumps) {
    const PanelDiscPlan& plan = kPanelRowDiscPlan;
    const PanelDiscPose half = panelDiscPose(plan, true, TWKitMotionMode::reduced, 120);
    EXPECT_EQ(half.scale, 1) << "the accent disc keeps full size";
    EXPECT_NEAR(half.opacity, easedProgress(TWKitCurve::inOut, 120, 240), 1e-12);
    EXPECT_EQ(panelDiscMilliseconds(plan, true, TWKitMotionMode::reduced), 240);
    EXPECT_EQ(panelDiscPose(plan, false, TWKitMotionMode::reduced, 240).opacity, 0);
    EXPECT_EQ(panelDiscPose(plan, true, TWKitMotionMode::still, 0), (PanelDiscPose{1, 1, 1}));
    EXPECT_EQ(panelDiscPose(plan, false, TWKitMotionMode::still, 0), (PanelDiscPose{0, 1, 0}));
    EXPECT_EQ(panelDiscMilliseconds(plan, true, TWKitMotionMode::still), 0);
}

TEST(PanelDiscTest, AStillFrameDrawsItsMomentOfTheCurrentDirection) {
    const PanelDiscPlan& plan = kPanelRowDiscPlan;
    EXPECT_EQ(panelDiscStillPose(plan, true, 0), (PanelDiscPose{0, 1, 0})) << "turning on starts empty and plain";
    EXPECT_EQ(panelDiscStillPose(plan, false, 0), (PanelDiscPose{1, 1, 1})) << "turning off starts full";
    EXPECT_EQ(panelDiscStillPose(plan, true, 140).glyphOn, 1);
    EXPECT_EQ(panelDiscStillPose(plan, false, 120).glyphOn, 0);
    EXPECT_NEAR(panelDiscStillPose(plan, true, 150).scale, easedProgress(TWKitCurve::out, 150, 300), 1e-12);
}

TEST(PanelBloomTest, SwellsTo135AndBack) {
    EXPECT_DOUBLE_EQ(panelBloomScale(0), 1);
    double peak = 0;
    for (int i = 0; i < 1000; ++i) peak = std::max(peak, panelBloomScale(i / 1000.0));
    EXPECT_NEAR(peak, 1.35, 1e-3);
    EXPECT_NEAR(panelBloomScale(0.999), 1, 1e-3);
}

TEST(PanelLiveBlockTest, FourTogglesInOrderFromTheListElseTheSession) {
    const PanelCopy copy(DisplaySenderLanguage::english);
    PanelSession s;
    s.nightShift = true;
    s.halvane = false;
    s.isInputRelayActive = false;
    s.toggles = {{"input", "Keyboard", "keyboard", true}, {"pink", "Edges", "square.dashed", true},
                 {"pink", "Edges again", "square.dashed", false}};
    const auto toggles = panelQuickToggles(s, copy);
    ASSERT_EQ(toggles.size(), 4u);
    struct Expect {
        const char* id;
        bool on;
        TarnGlyph glyph;
        std::string caption;
    } expect[] = {{"follow", true, TarnGlyph::night, copy.shortNightShift},
                  {"pink", true, TarnGlyph::edges, copy.shortEdges},  // the first entry wins
                  {"sound", false, TarnGlyph::sound, copy.shortSound},
                  {"keyboard", true, TarnGlyph::keyboard, copy.shortKeyboard}};  // "input" counts
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(toggles[i].id, expect[i].id);
        EXPECT_EQ(toggles[i].isOn, expect[i].on) << expect[i].id;
        EXPECT_EQ(panelToggleGlyph(toggles[i]), expect[i].glyph) << expect[i].id;
        EXPECT_EQ(panelToggleCaption(toggles[i], copy), expect[i].caption) << expect[i].id;
    }
    EXPECT_EQ(panelToggleRevealDelay(3), 435);
    EXPECT_EQ(panelToggleGlyph({"other", "Other", "lock", false}), TarnGlyph::lock);
    EXPECT_EQ(panelToggleGlyph({"other", "Other", "no.such", false}), TarnGlyph::settings);
    EXPECT_EQ(panelToggleCaption({"other", "Other", "", false}, copy), "Other");
}

TEST(PanelLiveBlockTest, BrightnessModesFollowTheUnfoldedSession) {
    PanelSession follows;
    follows.supportsAutoBrightness = true;
    EXPECT_EQ(panelBrightnessModes(follows),
              (std::vector<LightMode>{LightMode::automatic, LightMode::match, LightMode::manual}));
    EXPECT_EQ(panelBrightnessModes(PanelSession{}), (std::vector<LightMode>{LightMode::match, LightMode::manual}));
}

}  // namespace
}  // namespace tarnwick
