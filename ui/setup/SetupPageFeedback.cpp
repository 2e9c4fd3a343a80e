/*
 * Derives a page's feedback from its state: whether it waits, fails, swaps its status or shows
 * success. setupWalkPageMotion() joins the success answer with the keys, slots and leave state of
 * SetupPageChanges, and expects a state built for the step those changes show.
 */
#include "ui/setup/SetupPageFeedback.hpp"

namespace tarnwick {
namespace {
using Step = OnboardingStep;
using Cable = SetupAssistant::CableStep;
using Pair = SetupAssistant::PairPage::Case;

Step stepOf(const SetupPageState& s) { return static_cast<Step>(s.step); }
}  // namespace

bool setupWaitingShown(const SetupPageState& s) {
    switch (stepOf(s)) {
    case Step::imacApp: return !s.imacName.has_value();
    case Step::cable: return s.cableAnswerHeld || s.cableStep == Cable::waiting;
    case Step::pairing: return s.pairPage.kind == Pair::waitingForIMac || s.pairPage.kind == Pair::connecting;
    case Step::displayMode: return s.picture == SetupPictureState::connecting;
    default: return false;
    }
}

bool setupFailureShown(const SetupPageState& s) {
    switch (stepOf(s)) {
    case Step::screenRecording: return s.screenRecording == SetupScreenRecordingPage::stillOff;
    // A VPN block or a bad cable is no failure by itself here; it takes a denied local network, a
    // cable issue or a cable that cannot carry the picture.
    case Step::cable: return s.cableStep == Cable::localNetworkDenied || s.cableIssue || s.cableCannotCarryPicture;
    case Step::displayMode: return s.picture == SetupPictureState::failed;
    default: return false;
    }
}

bool setupStatusSwaps(const SetupPageState& s) {
    switch (stepOf(s)) {
    case Step::imacApp: return true;
    case Step::cable: return !s.cableCodeOffered;
    // With a code under the mandatory policy there is no status to swap.
    case Step::pairing: return !(s.pairPage.kind == Pair::code && s.policy == PairingPolicy::mandatory);
    default: return false;
    }
}

bool setupPageShowsSuccess(const SetupPageState& s) {
    switch (stepOf(s)) {
    case Step::screenRecording: return s.screenRecording == SetupScreenRecordingPage::on;
    case Step::imacApp: return s.imacName.has_value();
    case Step::cable:
        // A connected cable is not enough: a problem, a held answer or the offered code each
        // suppress the success.
        return s.cableConnected && !s.cableAnswerHeld && !s.cableIssue && s.cableStep != Cable::localNetworkDenied &&
               !s.cableCannotCarryPicture && !s.cableCodeOffered;
    case Step::pairing: return s.pairPage.kind == Pair::paired;
    default: return false;
    }
}

SetupPageMotion setupWalkPageMotion(const SetupPageChanges& changes, const SetupPageState& state) {
    const auto intro = changes.shownIntro();
    const bool hasLine = setupPageHasLine(state, intro);
    const bool hasExtra = setupPageHasExtra(state, intro);
    SetupPageMotion m;
    m.key = changes.partKey();
    m.artKey = changes.artKey();
    m.leaving = changes.pending();
    m.artLeaving = changes.artLeaving();
    m.lineGone = changes.lineGone(hasLine);
    m.extraGone = changes.extraGone(hasExtra);
    // A part on its way out still counts, so the parts below don't jump early. With a line and an
    // extra the buttons sit at 4; they stay there while lineGone is true and move to 3 afterwards.
    m.indices = SetupPartIndices::of(hasLine || m.lineGone, hasExtra || m.extraGone,
                                     !intro && state.step == static_cast<int>(OnboardingStep::welcome));
    m.active = !state.boardDrawing;
    m.settled = changes.settled();
    m.extraPops = !intro && setupPageShowsSuccess(state);
    m.layoutKey = setupLineKey(state, intro.has_value());
    return m;
}

}  // namespace tarnwick
