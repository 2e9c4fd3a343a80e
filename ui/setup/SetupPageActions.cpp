/*
 * Turns a pressed setup button into calls on the walk and on the ports supplied by its owner.
 * perform() dispatches on the button's action: cases that alter the walk end in done(), which
 * reports the change, while those that hand over to a port return without it. finish() and
 * answerHalvaneOffer() share the ending, so that complete is reported after an offer is answered,
 * or at once when there is none. A port may be left empty; its call is then skipped.
 */
#include "ui/setup/SetupPageActions.hpp"

#include <cstdio>

#include "platform/Log.hpp"
#include "ui/setup/SetupStepNumbers.hpp"

namespace tarnwick {
namespace {

const Log kLog("setup");

// Percent-encodes byte by byte, so a UTF-8 character becomes several escapes. A comma turns into
// %2C and a space into %20.
std::string queryEscaped(const std::string& text) {
    std::string out;
    // Unsigned, because a byte above 127 in a signed char would reach the format as a negative int
    // and print more than two digits.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            // Room for the percent sign, two digits and the terminating null.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace

SetupPageActions::SetupPageActions(SetupAssistant& walk, Ports ports) : walk_(walk), ports_(std::move(ports)) {}

void SetupPageActions::done() const {
    if (ports_.changed) ports_.changed();
}

std::string SetupPageActions::cablesHelpLink() const {
    // Falls back from the model to the iMac's ID and then to an empty value, so the link can be
    // built before an iMac is known.
    const std::string model = walk_.imacModel ? *walk_.imacModel : walk_.imacID.value_or("");
    return "https://tarnwick.app/cables?imac=" + queryEscaped(model) + "&source=setup";
}

void SetupPageActions::perform(const SetupPageButton& button, int shownStep) {
    using A = SetupPageAction;
    // A disabled button does nothing, even if a press still gets through.
    if (!button.enabled) return;
    switch (button.action) {
    case A::none: return;
    case A::acceptWelcome:
        walk_.acceptTerms(ports_.today ? ports_.today() : std::string());
        walk_.goTo(1);
        break;
    case A::requestScreenRecording:
        // X11 has no settings pane to open: the step watch carries on from here.
        walk_.askedForScreenRecording = true;
        // Both flags are set before the refresh, so it runs with the request already on record.
        walk_.returnedFromSettings = false;
        walk_.refresh();
        break;
    case A::requestKeyboardPermission:
        // X11 asks no one for these: a fresh look is all there is to do.
        walk_.refresh();
        break;
    case A::relaunch:
        if (ports_.relaunch) ports_.relaunch();
        return;
    // Here the target is the step to open; in the next case it is the step being left, and the
    // walk works out what follows.
    case A::goToNext: walk_.goTo(button.target); break;
    case A::continueFrom: walk_.goTo(walk_.stepAfter(button.target)); break;
    case A::openVPNSettings:
        if (ports_.openVPNSettings) ports_.openVPNSettings();
        return;
    case A::retryConnection:
        kLog.notice("[setup] the person asks to dial the iMac again");
        walk_.retryConnection();
        break;
    case A::cableCodeBack: walk_.cableCodeAsked = false; break;
    case A::openCablesHelp:
        if (ports_.openWeb) ports_.openWeb(cablesHelpLink());
        return;
    case A::askCableCode:
        // Checked again at the press, since the cable may have moved on from waiting while the
        // button was on screen.
        if (walk_.step == kCable && walk_.cableStep() == SetupAssistant::CableStep::waiting) walk_.cableCodeAsked = true;
        break;
    case A::codesDiffer:
        kLog.notice("[setup] the person says the codes differ");
        walk_.answerCodesDiffer();
        // The count starts over along with the refused code.
        pairingElapsed = 0;
        break;
    case A::codesMatch:
        kLog.notice("[setup] the person says the codes match");
        walk_.answerCodesMatch();
        break;
    case A::cancelPairing: cancelPairingStepBack(); return;
    case A::continueFromDisplayMode:
        // While the walk is held at pairing, neither the display mode nor the picture request goes
        // out, and no change is reported.
        if (walk_.heldAtPairing()) return;
        if (ports_.applyDisplayMode) ports_.applyDisplayMode();
        // Comes after the display mode is applied, so the picture is asked for with the chosen
        // mode in place.
        walk_.requestPicture();
        if (walk_.pictureState == SetupAssistant::PictureState::connecting)
            kLog.notice("[setup] the walk waits for the picture");
        break;
    case A::finish: finish(); return;
    case A::pageLink: performPageLink(button.key); return;
    case A::passEntry:
        walk_.refresh();
        walk_.entryPassed = true;
        break;
    case A::dismissWalk:
        if (ports_.dismiss) ports_.dismiss();
        return;
    case A::declineHalvane:
    case A::acceptHalvane: answerHalvaneOffer(button.action == A::acceptHalvane); return;
    }
    (void)shownStep;
    // Reached by the cases that break, whether or not they altered anything.
    done();
}

// Links are told apart by their text key, so renaming a key elsewhere must be matched here. An
// unknown key does nothing and reports no change.
void SetupPageActions::performPageLink(const std::string& key) {
    if (key == "sender.setup.action.settings") {
        walk_.askedForScreenRecording = true;
        walk_.returnedFromSettings = false;
        walk_.refresh();
    } else if (key == "sender.setup.action.discovery") {
        if (ports_.openWeb) ports_.openWeb(imacAppPage);
        return;
    } else if (key == "sender.setup.v2.get_right_cable") {
        if (ports_.openWeb) ports_.openWeb(cablesHelpLink());
        return;
    } else if (key == "sender.setup.v2.pair_new_code" || key == "sender.setup.action.retry") {
        // Clears the old attempt's count and problem before pairing restarts, so the refresh does
        // not run with the previous failure still set.
        pairingElapsed = 0;
        walk_.clearProblem();
        walk_.restartPairingIfMandatory();
        walk_.refresh();
    } else {
        return;
    }
    done();
}

// Abandons the pairing first, then looks for a place to go back to: the cable step in a full walk,
// or an earlier step of the plan in a resumed one.
void SetupPageActions::cancelPairingStepBack() {
    walk_.abandonPairing();
    int target = kCable;
    if (const auto& plan = walk_.resumePlan()) {
        std::optional<int> found;
        // Searches from the end, so the hit is the last planned step that is not beyond the cable
        // step.
        for (auto it = plan->steps.rbegin(); it != plan->steps.rend(); ++it) {
            if (static_cast<int>(*it) <= kCable) {
                found = static_cast<int>(*it);
                break;
            }
        }
        // The plan has nothing before pairing to return to, so the walk is put away instead of
        // opening a step outside the plan.
        if (!found) {
            if (ports_.dismiss) ports_.dismiss();
            return;
        }
        target = *found;
    }
    walk_.goTo(target);
    done();
}

void SetupPageActions::answerHalvaneOffer(bool accept) {
    if (!walk_.showingHalvaneOffer) return;  // answered already
    kLog.info("[setup] the companion colour app's offer is {}", accept ? "taken" : "put off");
    walk_.answerHalvaneOffer(accept);
    // Either answer ends the walk; finish() left this call out while the offer was showing.
    if (ports_.complete) ports_.complete();
}

void SetupPageActions::finish() {
    // Sends the walk back to pairing instead of finishing it, and complete is not reported.
    if (walk_.heldAtPairing()) {
        kLog.info("[setup] the walk cannot finish before its link is encrypted: back to pairing");
        walk_.goTo(kPairing);
        done();
        return;
    }
    walk_.finish();
    // Read after the walk's own finish, which may have put the offer up. The page must then be
    // redrawn, and complete waits for the answer.
    if (walk_.showingHalvaneOffer) {
        done();
        return;
    }
    if (ports_.complete) ports_.complete();
}

}  // namespace tarnwick
