#pragma once
// The maths of the panel's own controls, without a widget: the level
// slider's travel, drag and arrow steps, the round toggle's disc at a moment
// of its fill or empty, the header dot's bloom, and what the controls under a
// live session show (the four quick toggles, their glyphs, captions and
// reveal delays, and the brightness modes on offer).

#include <optional>
#include <string>
#include <vector>

#include "kit/KitLayout.hpp"
#include "kit/KitTokens.hpp"
#include "kit/MotionPolicy.hpp"
#include "ui/panel/PanelCopy.hpp"
#include "ui/panel/PanelModel.hpp"

namespace tarnwick {

// The level slider, laid out in `width` points: an 18-point knob on a track.
struct PanelSliderGeometry {
    static constexpr double kKnob = 18;
    double width = 0;
    double travel() const;
    // The knob's offset from the leading edge for a level (drawn clamped).
    double knobOffset(double value) const;
    // The level a drag writes: where it began plus the pointer's way across.
    double dragValue(double start, double translation) const;
};
// One arrow press or accessibility step: up (+1) or down (−1), kept in 0...1.
double panelSliderStep(double value, double step, int direction);

// The timings of a round toggle's disc.
struct PanelDiscPlan {
    TWKitTiming fill;
    TWKitTiming empty;
    int glyphSwapOnMilliseconds = 0;
    int glyphSwapOffMilliseconds = 0;
    bool operator==(const PanelDiscPlan&) const = default;
};
// The session's quick toggles (34 points, icon 17) and the device row's disc (28 points, icon 16).
inline const PanelDiscPlan kPanelToggleDiscPlan{{TWKitCurve::out, 260}, {TWKitCurve::in, 220}, 120, 110};
inline const PanelDiscPlan kPanelRowDiscPlan{{TWKitCurve::out, 300}, {TWKitCurve::in, 240}, 140, 120};

// A fixed moment of one disc's motion, drawn instead of animating.
struct PanelDiscFrame {
    TarnGlyph glyph = TarnGlyph::settings;
    double milliseconds = 0;
    bool operator==(const PanelDiscFrame&) const = default;
};

// How the disc looks: the accent disc's scale and opacity, and how much of
// the glyph is in the on colour.
struct PanelDiscPose {
    double scale = 0;
    double opacity = 1;
    double glyphOn = 0;
    bool operator==(const PanelDiscPose&) const = default;
};
// The disc `elapsed` ms after it turned to `isOn` in `mode`.
PanelDiscPose panelDiscPose(const PanelDiscPlan& plan, bool isOn, TWKitMotionMode mode, double elapsed);
// The disc drawn at a still frame's moment of its current direction.
PanelDiscPose panelDiscStillPose(const PanelDiscPlan& plan, bool isOn, double milliseconds);
// How long the disc moves after a change, in ms.
double panelDiscMilliseconds(const PanelDiscPlan& plan, bool isOn, TWKitMotionMode mode);

// The header dot's swell when its tone turns live, for a phase in [0, 1) of
// its 560 ms: up to 1.35 and back to 1.
inline constexpr double kPanelBloomMilliseconds = 560;
double panelBloomScale(double phase);

// The four quick toggles under a live session, in their order.
std::vector<PanelToggle> panelQuickToggles(const PanelSession& session, const PanelCopy& copy);
TarnGlyph panelToggleGlyph(const PanelToggle& toggle);
std::string panelToggleCaption(const PanelToggle& toggle, const PanelCopy& copy);
bool isKeyboardToggle(const std::string& id);
// When the toggle at `index` starts to show in an unfolding block, in ms.
int panelToggleRevealDelay(int index);
// The brightness modes the unfolded session can follow.
std::vector<LightMode> panelBrightnessModes(const PanelSession& session);
std::string panelBrightnessModeTitle(LightMode mode, const PanelCopy& copy);

}  // namespace tarnwick
