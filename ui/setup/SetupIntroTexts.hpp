#pragma once
// What the pages that open or end a reopened walk say and offer: the
// plugged-in and finish intros (title, body, the finish checklist's rows and
// the intro's two buttons), the title a finishing plan's first step carries,
// and the companion colour app's offer once the walk finished. Keys and
// arguments only; the walk page draws them.

#include <optional>
#include <string>
#include <vector>

#include "ui/setup/SetupPageModel.hpp"
#include "ui/setup/SetupResume.hpp"
#include "ui/setup/SetupStepMarks.hpp"

namespace tarnwick {

// The walk's view of the two input permissions; none: not known.
struct SetupInputPermissions {
    std::optional<bool> accessibility;
    std::optional<bool> inputMonitoring;
    bool operator==(const SetupInputPermissions&) const = default;
};

struct SetupFinishRow {
    SetupPageText title;
    std::optional<SetupPageText> detail;
    SetupMark mark = SetupMark::pending;
    bool operator==(const SetupFinishRow&) const = default;
};

struct SetupIntroTexts {
    SetupPageText title;
    SetupPageText body;
    std::vector<SetupFinishRow> rows;  // the finish intro's checklist; none for plugged-in
    bool operator==(const SetupIntroTexts&) const = default;
};

// The intro's name trimmed, else the walk's iMac name.
std::string setupIntroName(const std::string& name, const std::string& imacDisplayName);

// One row of the finish checklist: the first is current, the rest pending.
SetupFinishRow setupFinishRow(int index, OnboardingStep step, const SetupInputPermissions& permissions,
                              const std::string& name);
// The plan's steps without welcome and ready, in plan order.
std::vector<SetupFinishRow> setupFinishRows(const std::vector<OnboardingStep>& steps, const std::string& name,
                                            const SetupInputPermissions& permissions);
std::string setupPluggedInBodyKey(const std::vector<OnboardingStep>& steps, bool onCable);
SetupPageText setupFinishBody(const std::vector<OnboardingStep>& steps);
SetupIntroTexts setupIntroTexts(const SetupResume::Intro& intro, const std::vector<OnboardingStep>& steps,
                                const std::string& imacDisplayName, const SetupInputPermissions& permissions);

// The title that replaces the step title on a finishing plan's first step
// (no intro shown); none elsewhere.
std::optional<SetupPageText> setupFinishingTitle(const std::optional<SetupResume::Plan>& plan, int shownStep,
                                                 bool introShown);

// The intro's buttons: the ghost puts the walk away unfinished, the primary
// passes the intro.
std::vector<SetupPageButton> setupIntroButtons(bool finish);

// The companion colour app's offer.
inline constexpr const char* kSetupHalvaneTitle = "sender.setup.v2.halvane_title";
inline constexpr const char* kSetupHalvaneBody = "sender.setup.v2.halvane_body";
std::vector<SetupPageButton> setupHalvaneOfferButtons();

}  // namespace tarnwick
