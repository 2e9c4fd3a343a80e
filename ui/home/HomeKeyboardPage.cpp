/*
 * Turns what the session publishes into what the keyboard page draws. homeKeyboardFacts() merges
 * the live values with the presentation's, and homeKeyboardLayout() turns the result into rows,
 * text keys and flags, using the device row, check hint and slider helpers. The two speed
 * functions convert between a mouse gain and a slider position.
 */
#include "ui/home/HomeKeyboardPage.hpp"

#include <cmath>

#include "platform/ModifierKeyNames.hpp"
#include "ui/home/HomeInputChecks.hpp"

namespace tarnwick {

const std::array<HomeKeyboardSwipeKey, 3>& homeKeyboardSwipeKeys() {
    // Built on the first call and kept, so the returned reference stays valid.
    static const std::array<HomeKeyboardSwipeKey, 3> keys{{
        {"option", swipeKeyCap("option")},
        {"control", swipeKeyCap("control")},
        {"command", swipeKeyCap("command")},
    }};
    return keys;
}

HomeMouseState homeMouseState(bool speedSupported, bool instantSupported, std::optional<double> chosenGain,
                              double reportedGain, std::optional<bool> instantChoice, bool reportedInstant, bool paused) {
    HomeMouseState mouse;
    mouse.speedSupported = speedSupported;
    mouse.instantSupported = instantSupported;
    mouse.gain = chosenGain.value_or(reportedGain);
    // Only a missing choice falls back to the report: a chosen false wins over a reported true.
    mouse.instant = instantChoice.value_or(reportedInstant);
    mouse.paused = paused;
    return mouse;
}

HomeKeyboardFacts homeKeyboardFacts(const HomeKeyboardLive& live, const HomePresentation* presentation) {
    HomeKeyboardFacts facts;
    // Copies just the settings both types inherit; `connected` and `inputChecks` are filled
    // separately on each path below.
    static_cast<HomeKeyboardSettings&>(facts) = live;
    if (!presentation) {
        facts.connected = live.isConnected;
        facts.inputChecks = inputChecksNeedingAttention(live.checks, live.role);
        return facts;
    }
    facts.connected = presentation->phase == PanelRowPhase::live;
    if (presentation->mouse) facts.mouse = *presentation->mouse;
    // Assigned without a test, unlike the mouse and follow facts, so that an empty nudge clears
    // the device copied from `live`.
    facts.nudgeDevice = presentation->nudge;
    if (presentation->trackpadFollow) facts.follow = presentation->trackpadFollow;
    // An empty list in the presentation counts as an answer; only a missing one falls back to
    // filtering the live checks.
    facts.inputChecks = presentation->inputChecks ? *presentation->inputChecks
                                                  : inputChecksNeedingAttention(live.checks, live.role);
    return facts;
}

HomeKeyboardDeviceRow homeKeyboardDeviceRow(std::optional<PointerHomeNudge::Device> nudgeDevice) {
    using Tone = HomeKeyboardDeviceRow::Tone;
    if (!nudgeDevice)
        return {TarnGlyph::trackpad, "sender.home.device_trackpad", "sender.home.device_on_mac", Tone::ok, false};
    if (*nudgeDevice == PointerHomeNudge::Device::mouse)
        return {TarnGlyph::mouse, "sender.home.device_mouse", "sender.home.device_on_imac", Tone::off, true};
    return {TarnGlyph::trackpad, "sender.home.device_trackpad", "sender.home.device_on_imac", Tone::off, true};
}

HomeInputCheckHint homeInputCheckHint(const ConfigurationCheck& check) {
    using Action = HomeInputCheckHint::Action;
    HomeInputCheckHint hint;
    hint.id = check.id;
    hint.boldKey = check.titleKey;
    hint.textKey = check.detailKey;
    hint.values = check.values;
    hint.permission = check.permission;
    if (check.permission) hint.action = check.onIMac ? Action::openOnIMac : Action::openSystemSettings;
    // The action is set for any check with a permission, but the button needs the attention state
    // too, and on the iMac also `canOpenOnIMac`. A hint can therefore carry an action and show no
    // button.
    if (check.state == ConfigurationCheckState::attention && check.permission) {
        if (!check.onIMac)
            hint.buttonKey = "sender.v4.open_system_settings";
        else if (check.canOpenOnIMac)
            hint.buttonKey = "sender.permission.imac.open";
    }
    return hint;
}

HomeKeyboardLayout homeKeyboardLayout(const HomeKeyboardFacts& facts) {
    HomeKeyboardLayout layout;
    const bool receiverMaster = facts.role == InputControlRole::receiverMaster;
    layout.notice = facts.nudgeDevice.has_value();
    layout.followRow = facts.canFollow();
    layout.device = homeKeyboardDeviceRow(facts.nudgeDevice);
    if (receiverMaster) layout.devicesFooter = "sender.home.devices_keyboard_note";
    if (!facts.connected) layout.shareFooter = "sender.v4.apply_on_connect";
    layout.shareSelected = normalized(facts.role);
    // The role is tested again here because a presentation's list is taken over whatever the role.
    if (receiverMaster)
        for (const auto& check : facts.inputChecks) layout.checkHints.push_back(homeInputCheckHint(check));
    layout.speedRow = facts.mouse.speedSupported;
    layout.speedNoteKey = facts.connected ? "sender.home.mouse_speed_detail" : "sender.home.mouse_speed_disconnected";
    layout.speedEnabled = facts.connected;
    // Worked out even when disconnected, so the disabled slider still shows the gain.
    layout.speedPosition = mouseSpeedPosition(facts.mouse.gain);
    layout.instantRow = facts.mouse.instantSupported;
    layout.instantFirst = !facts.mouse.speedSupported;
    layout.pausedPill = facts.mouse.instantSupported && facts.mouse.paused;
    layout.smoothingRow = facts.supportsSmoothing;
    return layout;
}

double mouseSpeedPosition(double gain) {
    // Written as a negated comparison because every comparison with NaN is false. It also keeps
    // zero and negative gains away from the logarithm.
    if (!(gain >= 0.25)) return 0;  // a value that is not a number too
    if (gain >= 2) return 1;
    // The left half covers two doublings and the right half one, hence the two slopes. A gain of
    // 0.5 has logarithm -1 and lands at 0.25; a gain of 1 gives 0.5 by either formula, so there is
    // no jump.
    if (gain <= 1) return (std::log2(gain) + 2) * 0.25;
    return (std::log2(gain) + 1) * 0.5;
}

// Inverse of mouseSpeedPosition() for gains from 0.25 to 2. Position 0.25 gives exponent -1 and
// gain 0.5; position 0.75 gives exponent 0.5 and a gain of about 1.41. Gains beyond the ends do
// not come back: 4 maps to position 1, which returns 2.
double mouseGainForPosition(double position) {
    double exponent;
    // NaN has to be caught here, since it would fail the comparisons below and reach the last
    // formula.
    if (std::isnan(position) || position < 0)
        exponent = -2;
    else if (position >= 1)
        exponent = 1;
    else if (position <= 0.5)
        exponent = 4 * position - 2;
    else
        exponent = 2 * position - 1;
    return std::exp2(exponent);
}

}  // namespace tarnwick
