/*
 * Chooses the titles, bodies, rows and buttons of the setup intro pages as localization keys with
 * arguments, not as finished wording. An intro is either the plugged-in kind, with a title and a
 * body, or the finish kind, which also lists the steps left as rows. The remaining steps decide
 * the body and the rows, while the input permissions affect just the keyboard row. The functions
 * keep no state, so the same inputs give the same page.
 */
#include "ui/setup/SetupIntroTexts.hpp"

#include <algorithm>
#include <variant>

namespace tarnwick {
namespace {

using Step = OnboardingStep;

SetupPageText key(std::string k, LocalizationArguments args = {}) { return SetupPageText{std::move(k), std::move(args), {}}; }

bool has(const std::vector<Step>& steps, Step step) { return std::find(steps.begin(), steps.end(), step) != steps.end(); }

// A permission whose state is unknown counts as not granted. With exactly one granted the row
// names the other; with both or neither it uses the general keyboard text.
std::string keyboardRowKey(const SetupInputPermissions& p) {
    const bool accessibility = p.accessibility.value_or(false);
    const bool monitoring = p.inputMonitoring.value_or(false);
    if (accessibility && !monitoring) return "sender.setup.v2.finish_row_input_monitoring";
    if (!accessibility && monitoring) return "sender.setup.v2.finish_row_accessibility";
    return "sender.setup.v2.finish_row_keyboard";
}

}  // namespace

// Trims ASCII whitespace at both ends, so "  Studio iMac\n" becomes "Studio iMac". An empty or
// all-blank name falls back to the display name, which is returned untrimmed.
std::string setupIntroName(const std::string& name, const std::string& imacDisplayName) {
    const auto first = name.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) return imacDisplayName;
    return name.substr(first, name.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

SetupFinishRow setupFinishRow(int index, OnboardingStep step, const SetupInputPermissions& permissions,
                              const std::string& name) {
    SetupFinishRow row;
    // Index 0 is the step to do next, so exactly that row is marked current.
    row.mark = index == 0 ? SetupMark::current : SetupMark::pending;
    const LocalizationArguments named{{"name", name}};
    switch (step) {
    case Step::screenRecording: row.title = key("sender.setup.v2.finish_row_screen_recording"); break;
    case Step::keyboardAndMouse: row.title = key(keyboardRowKey(permissions)); break;
    case Step::imacApp: row.title = key("sender.setup.v2.finish_row_imac_app", named); break;
    case Step::cable: row.title = key("sender.setup.v2.cable_title"); break;
    case Step::pairing:
        row.title = key("sender.setup.v2.finish_row_pairing", named);
        row.detail = key("sender.setup.v2.finish_row_pairing_detail");
        break;
    case Step::displayMode: row.title = key("sender.setup.v2.finish_row_display_mode", named); break;
    case Step::welcome:
    case Step::ready: break;  // never a row
    }
    return row;
}

std::vector<SetupFinishRow> setupFinishRows(const std::vector<OnboardingStep>& steps, const std::string& name,
                                            const SetupInputPermissions& permissions) {
    std::vector<SetupFinishRow> rows;
    for (Step step : steps) {
        if (step == Step::welcome || step == Step::ready) continue;
        // The index counts rows kept so far, not the position in `steps`: for welcome, cable,
        // pairing the cable row gets 0 and is current, even though it comes second in the list.
        rows.push_back(setupFinishRow(static_cast<int>(rows.size()), step, permissions, name));
    }
    return rows;
}

// The suffix names the one step left of pairing and display mode; with both or neither left the
// plain key is used. On a cable with only the display mode left, the result is
// "sender.setup.v2.plugged_body_mode". These keys are joined at run time, so renaming one in the
// string tables must be matched here.
std::string setupPluggedInBodyKey(const std::vector<OnboardingStep>& steps, bool onCable) {
    const std::string base = onCable ? "sender.setup.v2.plugged_body" : "sender.setup.v2.held_body";
    const bool pairing = has(steps, Step::pairing);
    const bool mode = has(steps, Step::displayMode);
    if (!pairing && mode) return base + "_mode";
    if (pairing && !mode) return base + "_pair";
    return base;
}

SetupPageText setupFinishBody(const std::vector<OnboardingStep>& steps) {
    // Ready is not counted as work: pairing, displayMode, ready gives 2 and the "two" text. A
    // count of zero takes the default branch and passes "0" as its argument.
    const auto count = std::count_if(steps.begin(), steps.end(), [](Step s) { return s != Step::ready; });
    switch (count) {
    case 1: return key("sender.setup.v2.finish_body_one");
    case 2: return key("sender.setup.v2.finish_body_two");
    case 3: return key("sender.setup.v2.finish_body_three");
    default: return key("sender.setup.v2.finish_body_many", {{"count", std::to_string(count)}});
    }
}

SetupIntroTexts setupIntroTexts(const SetupResume::Intro& intro, const std::vector<OnboardingStep>& steps,
                                const std::string& imacDisplayName, const SetupInputPermissions& permissions) {
    if (const auto* plugged = std::get_if<SetupResume::PluggedIn>(&intro)) {
        const std::string name = setupIntroName(plugged->name, imacDisplayName);
        return {key("sender.setup.v2.plugged_title", {{"name", name}}), key(setupPluggedInBodyKey(steps, plugged->onCable)),
                {}};
    }
    // Reached only when the intro is not PluggedIn; std::get throws if it holds anything but
    // FinishIntro. The cleaned name serves the title and the rows, so both show the same one.
    const std::string name = setupIntroName(std::get<SetupResume::FinishIntro>(intro).name, imacDisplayName);
    return {key("sender.setup.v2.finish_title", {{"name", name}}), setupFinishBody(steps),
            setupFinishRows(steps, name, permissions)};
}

std::optional<SetupPageText> setupFinishingTitle(const std::optional<SetupResume::Plan>& plan, int shownStep,
                                                 bool introShown) {
    if (introShown || !plan || plan->steps.empty() || !plan->finishingName) return std::nullopt;
    // The title applies only while the plan's first step is on screen; later steps get none. The
    // comparison relies on OnboardingStep's numeric values being the same numbers as the shown
    // steps.
    if (static_cast<int>(plan->steps.front()) != shownStep) return std::nullopt;
    return key("sender.setup.v2.finish_title", {{"name", *plan->finishingName}});
}

// Both kinds of intro share the same two actions, dismissWalk and passEntry, and differ only in
// labels. A new intro kind that needs other behaviour therefore needs more than a new label here.
std::vector<SetupPageButton> setupIntroButtons(bool finish) {
    using K = SetupPageButton::Kind;
    using A = SetupPageAction;
    return {SetupPageButton{K::ghost, finish ? "sender.setup.v2.later" : "sender.setup.extra.not_now", true,
                            A::dismissWalk, 0},
            SetupPageButton{K::primary, finish ? "sender.onboarding.continue" : "sender.setup.extra.set_up", true,
                            A::passEntry, 0}};
}

// Uses the same "later" label as the finish intro but its own decline action, so putting off this
// offer does not send dismissWalk.
std::vector<SetupPageButton> setupHalvaneOfferButtons() {
    using K = SetupPageButton::Kind;
    using A = SetupPageAction;
    return {SetupPageButton{K::ghost, "sender.setup.v2.later", true, A::declineHalvane, 0},
            SetupPageButton{K::primary, "sender.setup.v2.calibrate", true, A::acceptHalvane, 0}};
}

}  // namespace tarnwick
