/*
 * Does the arithmetic and the choices behind the panel's controls: slider positions and steps, the
 * look of a toggle's disc at a given moment, and which quick toggles and brightness modes are
 * offered. Slider values are fractions from 0 to 1, and animation times are in milliseconds. The
 * disc functions keep no clock: the caller passes the elapsed time to panelDiscPose and learns
 * from panelDiscMilliseconds how long the change lasts. Those two must treat the plan and the
 * motion mode alike, or an animation would be cut short.
 */
#include "ui/panel/PanelControls.hpp"

#include <algorithm>

#include "ui/panel/PanelReveal.hpp"

namespace tarnwick {
namespace {

double clamp01(double v) { return std::min(std::max(v, 0.0), 1.0); }

}  // namespace

// The floor of 1 keeps the division in dragValue valid when the slider is no wider than its knob.
double PanelSliderGeometry::travel() const { return std::max(width - kKnob, 1.0); }

double PanelSliderGeometry::knobOffset(double value) const { return clamp01(value) * travel(); }

// `translation` is the whole movement since `start`, not the last bit of it. With a travel of 200
// and a start of 0.5, moving 50 gives 0.75, and moving 150 gives 1.25, which is held at 1.
double PanelSliderGeometry::dragValue(double start, double translation) const {
    return clamp01(start + translation / travel());
}

// Only the sign of `direction` matters. A step past the end stops there: 0.95 plus 0.1 gives 1.
double panelSliderStep(double value, double step, int direction) {
    if (direction > 0) return std::min(value + step, 1.0);
    if (direction < 0) return std::max(value - step, 0.0);
    return value;
}

PanelDiscPose panelDiscPose(const PanelDiscPlan& plan, bool isOn, TWKitMotionMode mode, double elapsed) {
    const TWKitTiming& timing = isOn ? plan.fill : plan.empty;
    const double target = isOn ? 1 : 0;
    switch (mode) {
        case TWKitMotionMode::full: {
            const double p = panelTimingProgress(timing, elapsed);
            const double swap = isOn ? plan.glyphSwapOnMilliseconds : plan.glyphSwapOffMilliseconds;
            const bool swapped = elapsed >= swap;
            // The first value follows the curve, while the third jumps at the swap time. Turning
            // on with a swap at 120, it is 0 at 100 and 1 from 120 on.
            return {isOn ? p : 1 - p, 1, swapped ? target : 1 - target};
        }
        case TWKitMotionMode::reduced: {
            const double p = easedProgress(TWKitCurve::inOut, elapsed, std::min(timing.milliseconds, 240));
            const double v = isOn ? p : 1 - p;
            // With reduced motion the first value rests at 1 and the other two fade together, for
            // at most 240 milliseconds. Turning off therefore ends at 1, 0, 0, where the `still`
            // pose for off is 0, 1, 0.
            return {1, v, v};
        }
        case TWKitMotionMode::still: break;
    }
    return {target, 1, target};
}

PanelDiscPose panelDiscStillPose(const PanelDiscPlan& plan, bool isOn, double t) {
    // Time 0 always shows the glyph value from before the change, even when the plan's swap time
    // is 0. panelDiscPose would already have swapped then. The off line mirrors this.
    if (isOn) return {panelTimingProgress(plan.fill, t), 1, t > 0 && t >= plan.glyphSwapOnMilliseconds ? 1.0 : 0.0};
    return {1 - panelTimingProgress(plan.empty, t), 1, t <= 0 || t < plan.glyphSwapOffMilliseconds ? 1.0 : 0.0};
}

double panelDiscMilliseconds(const PanelDiscPlan& plan, bool isOn, TWKitMotionMode mode) {
    const TWKitTiming& timing = isOn ? plan.fill : plan.empty;
    const double swap = isOn ? plan.glyphSwapOnMilliseconds : plan.glyphSwapOffMilliseconds;
    switch (mode) {
        case TWKitMotionMode::full:
            // Lasts until both the curve and the glyph swap are done. A spring counts as at least
            // 740, so one of 400 with a swap at 120 takes 740, while another curve of 300 takes
            // 300.
            return std::max(swap, timing.curve == TWKitCurve::spring ? std::max(timing.milliseconds, 740)
                                                                      : static_cast<double>(timing.milliseconds));
        case TWKitMotionMode::reduced: return std::min(timing.milliseconds, 240);
        case TWKitMotionMode::still: break;
    }
    return 0;
}

// Swells from 1 to 1.35 and returns to 1. The turn is at 0.3 of the eased progress, not of
// `phase`; both formulas give 1.35 there, so the scale does not jump. At a progress of 0.65 it is
// 1.175.
double panelBloomScale(double phase) {
    const double x = kPanelBloomMilliseconds * phase;
    const double a = easedProgress(TWKitCurve::out, x, kPanelBloomMilliseconds);
    if (a < 0.3) return 1 + 0.35 * a / 0.3;
    return 1.35 - 0.35 * (a - 0.3) / 0.7;
}

// Two ids stand for the same toggle, so compare through this function and not with one of them.
bool isKeyboardToggle(const std::string& id) { return id == "keyboard" || id == "input"; }

// Gives the same four toggles in the same order, whatever the session lists. A listed entry
// supplies only its on state, so one with the id "input" comes out as "keyboard" with this
// function's title and symbol. Without an entry the session's own flag decides, and sound counts
// as off.
std::vector<PanelToggle> panelQuickToggles(const PanelSession& session, const PanelCopy& copy) {
    auto listed = [&](auto matches) -> std::optional<PanelToggle> {
        for (const auto& t : session.toggles)
            if (matches(t.id)) return t;
        return std::nullopt;
    };
    auto make = [&](std::string id, const std::string& title, std::string symbol, bool fallback, auto matches) {
        PanelToggle t{std::move(id), title, std::move(symbol), fallback};
        if (auto entry = listed(matches)) t.isOn = entry->isOn;
        return t;
    };
    auto is = [](const char* id) { return [id](const std::string& other) { return other == id; }; };
    return {make("follow", copy.shortNightShift, "moon", session.nightShift, is("follow")),
            make("pink", copy.shortEdges, "square.dashed", session.halvane, is("pink")),
            make("sound", copy.shortSound, "speaker.wave.2", false, is("sound")),
            make("keyboard", copy.shortKeyboard, "keyboard", session.isInputRelayActive, isKeyboardToggle)};
}

TarnGlyph panelToggleGlyph(const PanelToggle& toggle) {
    if (toggle.id == "follow") return TarnGlyph::night;
    if (toggle.id == "pink") return TarnGlyph::edges;
    if (toggle.id == "sound") return TarnGlyph::sound;
    if (isKeyboardToggle(toggle.id)) return TarnGlyph::keyboard;
    // The symbol matters only for ids not handled above, and one that names no glyph falls back to
    // the settings glyph.
    return tarnGlyphFromString(toggle.symbol).value_or(TarnGlyph::settings);
}

std::string panelToggleCaption(const PanelToggle& toggle, const PanelCopy& copy) {
    if (toggle.id == "follow") return copy.shortNightShift;
    if (toggle.id == "pink") return copy.shortEdges;
    if (toggle.id == "sound") return copy.shortSound;
    if (isKeyboardToggle(toggle.id)) return copy.shortKeyboard;
    return toggle.title;
}

// Each toggle starts 45 after the one before it: index 0 gives 300 and index 3 gives 435.
int panelToggleRevealDelay(int index) { return 300 + 45 * index; }

// Automatic is offered only when the session supports it, and then comes first.
std::vector<LightMode> panelBrightnessModes(const PanelSession& session) {
    if (session.supportsAutoBrightness) return {LightMode::automatic, LightMode::match, LightMode::manual};
    return {LightMode::match, LightMode::manual};
}

std::string panelBrightnessModeTitle(LightMode mode, const PanelCopy& copy) {
    switch (mode) {
        case LightMode::automatic: return copy.automatic;
        case LightMode::match: return copy.match;
        case LightMode::manual: break;
    }
    return copy.manual;
}

}  // namespace tarnwick
