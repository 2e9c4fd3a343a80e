/*
 * Drives the setup walk by polling: refresh copies the hooks' answers into the public state, and
 * cableStep, pairPage and pairedLine derive from that state what a page shows. The one-second
 * ticks refresh first, then decide whether to stop, keep counting or raise a problem. Step changes
 * after construction go through goTo, apart from the reset in markDone; goTo stores the step and
 * clears the problem. While pairing is mandatory and the link is not encrypted, the walk is kept
 * from passing the pairing step, which the constructor, goTo, refresh, finish and markDone each
 * check for themselves.
 */
#include "ui/setup/SetupAssistant.hpp"

#include <algorithm>

#include "platform/UserDefaults.hpp"
#include "ui/setup/SetupStepNumbers.hpp"

namespace tarnwick {
namespace {

using Step = OnboardingStep;
constexpr int kDiscoverySeconds = 20;
constexpr int kPairingSeconds = 120;
// The cancel reason a pairing cancelled here carries when its code ran out of time.
constexpr uint8_t kCancelReasonTimedOut = 2;

// The hook is called anew at each use, so two asks within one method may get different answers.
template <class T>
T ask(const std::function<T()>& hook, T fallback) {
    return hook ? hook() : fallback;
}

// Text of nothing but blanks counts as no text, so refresh never keeps a blank receiver name. For
// example, two spaces, "Studio" and a newline give first 2 and last 7, so 6 characters are kept.
std::optional<std::string> trimmedOrNone(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const auto first = text->find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::nullopt;
    const auto last = text->find_last_not_of(" \t\r\n");
    return text->substr(first, last - first + 1);
}

bool isCode(const SecureEnrolmentStatus& e) { return e.kind == SecureEnrolmentStatus::Case::code; }

// A code shown, or confirmed here and waiting for the iMac: the link reached
// the iMac, so a failure saying it could not be reached no longer holds.
bool reachedTheIMac(const SecureEnrolmentStatus& e) {
    return isCode(e) || e.kind == SecureEnrolmentStatus::Case::confirmed;
}

}  // namespace

SetupAssistant::SetupAssistant(Hooks hooks, std::optional<SetupResume::Plan> resumePlan)
    : hooks_(std::move(hooks)), plan_(std::move(resumePlan)) {
    // Later methods use the defaults without a null check, so a store has to be in place from here
    // on.
    if (!hooks_.defaults) hooks_.defaults = UserDefaults::ephemeral();
    const int64_t stored = hooks_.defaults->integerForKey(SetupKeys::firstRunStep);
    // Clamped while still 64 bits wide, so a stored value too large for an int becomes kReady
    // instead of wrapping, and a negative one becomes 0.
    step = static_cast<int>(std::clamp<int64_t>(stored, 0, kReady));
    // The walk may have been left further on with a link that is no longer encrypted. Only the
    // step in memory moves back here; the stored one stays until goTo or markDone writes it.
    if (step > kPairing && heldAtPairing()) step = kPairing;
}

bool SetupAssistant::mandatory() const {
    return ask<PairingPolicy>(hooks_.pairingPolicy, PairingPolicy::mandatory) == PairingPolicy::mandatory;
}
bool SetupAssistant::encrypted() const { return ask<bool>(hooks_.isEncrypted, false); }
bool SetupAssistant::heldAtPairing() const { return mandatory() && !encrypted(); }
SetupKeyboardPage SetupAssistant::keyboardPage() const {
    if (keyboardAndMouseAllowed()) return SetupKeyboardPage::bothAllowed;
    // Input monitoring granted without accessibility still gives neither, although
    // keyboardChecklist marks its row done.
    return accessibilityAllowed() ? SetupKeyboardPage::accessibilityDone : SetupKeyboardPage::neither;
}

std::vector<SetupAssistant::ChecklistRow> SetupAssistant::keyboardChecklist() const {
    const bool accessibility = accessibilityAllowed();
    const SetupMark monitoring = inputMonitoringAllowed() ? SetupMark::done
                                 : accessibility               ? SetupMark::current
                                                               : SetupMark::pending;
    return {{TarnPermission::accessibility, accessibility ? SetupMark::done : SetupMark::current},
            {TarnPermission::inputMonitoring, monitoring}};
}

bool SetupAssistant::streaming() const { return ask<bool>(hooks_.streaming, false); }
bool SetupAssistant::keyringRefused() const { return ask<bool>(hooks_.keyringRefused, false); }
bool SetupAssistant::pairingNotKept() const { return ask<bool>(hooks_.pairingNotKept, false); }
// Under mandatory pairing only an encrypted link counts; the isPaired flag read from the hook is
// not enough.
bool SetupAssistant::paired() const { return mandatory() ? encrypted() : isPaired; }

SetupAssistant::CableStep SetupAssistant::cableStep() const {
    // The first match wins: a reported issue outranks a cable that reads as connected, and any
    // issue other than the two named ones is shown as a bad cable.
    if (cableIssue == CableGuide::Issue::vpnBlocked) return CableStep::vpnBlocked;
    if (cableIssue == CableGuide::Issue::localNetworkDenied) return CableStep::localNetworkDenied;
    if (cableIssue) return CableStep::badCable;
    if (problem && problem->is(SetupProblemState::Simple::cableCannotCarryPicture)) return CableStep::badCable;
    return cableConnected ? CableStep::connected : CableStep::waiting;
}

// Checked from the strongest state to the weakest. A paired link hides an older failure, and a
// failure hides a code that may still be standing.
SetupAssistant::PairPage SetupAssistant::pairPage() const {
    using C = PairPage::Case;
    if (paired()) return {C::paired, {}, {}};
    if (pairingFailure) return {C::failed, {}, pairingFailure};
    // updateProblem raises this problem without setting pairingFailure, so the failure page needs
    // a cause of its own here.
    if (problem && problem->isReceiverDidNotConfirm()) return {C::failed, {}, PairingFailure::timedOut};
    if (mandatory()) {
        if (enrolment.kind == SecureEnrolmentStatus::Case::code) return {C::code, enrolment.codeText, {}};
        if (enrolment.kind == SecureEnrolmentStatus::Case::confirmed) return {C::waitingForIMac, enrolment.codeText, {}};
        return {C::connecting, {}, {}};
    }
    if (!pairingCode.empty()) return {C::code, pairingCode, {}};
    return {C::connecting, {}, {}};
}

std::optional<SetupResume::Intro> SetupAssistant::intro() const {
    // The intro belongs to the opening step alone. Once goTo has left that step, entryPassed keeps
    // the intro from returning when the person walks back.
    if (entryPassed || !plan_ || !plan_->intro || !openingStep || step != *openingStep) return std::nullopt;
    return plan_->intro;
}

int SetupAssistant::stepAfter(int s) const {
    if (plan_) {
        if (s == kPairing && heldAtPairing()) return kPairing;
        // The first match is the next step only because the planned steps are in ascending order.
        // With steps 1 and 3 planned and nothing held at pairing, 1 leads to 3.
        for (Step planned : plan_->steps) {
            if (static_cast<int>(planned) >= s + 1) return static_cast<int>(planned);
        }
        return kReady;
    }
    if (s == kPairing) return heldAtPairing() ? kPairing : kDisplayMode;
    if (s == static_cast<int>(Step::cable)) {
        // discoveryTick sent the walk ahead to the cable step over a refused network, so while no
        // iMac has a name the search page comes next again.
        if (cameForLocalNetwork && !imacName) return static_cast<int>(Step::imacApp);
        if (!mandatory() && !pairingCanStart) return kDisplayMode;
        return kPairing;
    }
    return std::min(s + 1, kReady);
}

int SetupAssistant::stepBefore(int s) const {
    if (plan_) {
        for (auto it = plan_->steps.rbegin(); it != plan_->steps.rend(); ++it) {
            if (static_cast<int>(*it) < s) return static_cast<int>(*it);
        }
        return s;
    }
    // Mirrors stepAfter, which skips pairing in this case, so Back does not land on a page that
    // Continue passed over.
    if (s == kDisplayMode && !mandatory() && !pairingCanStart) return static_cast<int>(Step::cable);
    return std::max(s - 1, 0);
}

bool SetupAssistant::hasStepBefore(int s) const {
    if (plan_) {
        return std::any_of(plan_->steps.begin(), plan_->steps.end(),
                           [s](Step planned) { return static_cast<int>(planned) < s; });
    }
    return s > 0;
}

void SetupAssistant::chooseReceiver() {
    const auto receivers = ask<std::vector<WalkReceiver>>(hooks_.receivers, {});
    std::optional<WalkReceiver> chosen;
    bool identityStays = false;
    if (imacID) {
        auto match = std::find_if(receivers.begin(), receivers.end(), [&](const auto& r) { return r.id == *imacID; });
        // A receiver that drops out of the list keeps its identity while a picture streams or the
        // link is encrypted. Otherwise the walk would switch to the first other iMac listed in the
        // middle of its session.
        if (match != receivers.end()) chosen = *match;
        else identityStays = ask<bool>(hooks_.streaming, false) || encrypted();
    }
    if (!chosen && !identityStays && !receivers.empty()) chosen = receivers.front();
    if (chosen) {
        imacName = chosen->name;
        imacModel = chosen->model;
        imacID = chosen->id;
    } else if (!identityStays) {
        // A sighting supplies only a name and a model. The id is cleared, so a picture started now
        // names no particular receiver.
        const auto sightings = ask<std::vector<WalkReceiver>>(hooks_.sightings, {});
        imacName = sightings.empty() ? std::nullopt : sightings.front().name;
        imacModel = sightings.empty() ? std::nullopt : std::optional<std::string>(sightings.front().model);
        imacID.reset();
    }
    readCable(chosen.has_value() || identityStays);
}

void SetupAssistant::readCable(bool receiverKnown) {
    const auto snapshot = ask<std::optional<WalkCable>>(hooks_.cable, std::nullopt);
    cableIsUSB = snapshot && snapshot->usb;
    cableIssue = snapshot ? snapshot->issue : std::nullopt;
    if (!cableIssue) cableIssue = ask<std::optional<CableGuide::Issue>>(hooks_.browseRefused, std::nullopt);
    // Without a cable reading, a known receiver stands in as proof of a connection.
    cableConnected = snapshot ? snapshot->connected : receiverKnown;
    // The request for the cable code lapses as soon as the cable step has anything else to tell
    // than waiting.
    if (cableCodeAsked && cableStep() != CableStep::waiting) cableCodeAsked = false;
}

void SetupAssistant::refresh() {
    hasReadTheWorld = true;
    // Runs first because it settles the iMac and the cable, on which the steps below and the
    // callers' checks rely.
    chooseReceiver();
    isPaired = ask<bool>(hooks_.isPaired, false);
    pairedReceiverName = trimmedOrNone(ask<std::optional<std::string>>(hooks_.pairedReceiverName, std::nullopt));
    pairingCode = ask<std::string>(hooks_.pairingCode, "");
    pairingCanStart = ask<bool>(hooks_.pairingCanStart, false);
    // Without mandatory pairing, enrolment keeps its last value; pairPage then goes by
    // pairingCode.
    if (!mandatory()) return;
    enrolment = ask<SecureEnrolmentStatus>(hooks_.enrolment, SecureEnrolmentStatus::notEnrolling());
    if (enrolment.kind != SecureEnrolmentStatus::Case::ended) endedLinkBehind_ = false;  // the new link began
    if (pairingFailure == PairingFailure::unreachable && reachedTheIMac(enrolment)) clearProblem();
    // A code is waiting for an answer, so the walk jumps to the page that shows it, even from the
    // first steps.
    if (isCode(enrolment) && step <= static_cast<int>(Step::cable)) goTo(kPairing);
    // Encryption can be lost after pairing was passed, and the walk then falls back to the pairing
    // step.
    if (step >= kDisplayMode && heldAtPairing()) goTo(kPairing);
}

void SetupAssistant::goTo(int target) {
    int result = std::clamp(target, 0, kReady);
    // Snapping to the plan comes before the pairing limit, so a planned step past pairing cannot
    // carry the walk over it.
    if (plan_) result = SetupResume::snapStep(result, step, plan_->steps);
    if (result > kPairing && heldAtPairing()) result = kPairing;
    // Has to compare with the old step, so it runs before step is assigned.
    if (openingStep && result != step) entryPassed = true;
    result = std::clamp(result, 0, kReady);
    hooks_.defaults->set(SetupKeys::firstRunStep, result);
    step = result;
    cableCodeAsked = false;
    // A problem belongs to the step it was raised on. This also runs when the target equals the
    // current step, so callers that want a problem shown set it after any goTo or refresh.
    clearProblem();
}

std::string SetupAssistant::pairedTextKey(PairedLinkKind kind) {
    switch (kind) {
    case PairedLinkKind::thunderbolt: return "sender.setup.v2.paired_thunderbolt";
    case PairedLinkKind::usb: return "sender.setup.v2.paired_usb";
    case PairedLinkKind::plain: break;
    }
    return "sender.setup.v2.paired";
}

std::optional<SetupAssistant::PairedLine> SetupAssistant::pairedLine() const {
    if (!isPaired && !pairedReceiverName) return std::nullopt;
    // The name stored with the pairing goes before the one discovered, which may belong to another
    // iMac nearby.
    const auto name = pairedReceiverName ? pairedReceiverName : imacName;
    if (!name) return std::nullopt;
    PairedLinkKind kind = PairedLinkKind::plain;
    if (cableConnected && !cableIssue) kind = cableIsUSB ? PairedLinkKind::usb : PairedLinkKind::thunderbolt;
    return PairedLine{*name, kind};
}

bool SetupAssistant::finish() {
    if (heldAtPairing()) return false;
    // Returns whether the offer is now showing, not whether the walk was finished: false also
    // comes back when pairing still holds the walk and nothing was stored.
    const bool offer = shouldOfferHalvane();
    markDone();
    showingHalvaneOffer = offer;
    return offer;
}

const std::vector<std::string>& SetupAssistant::halvaneModels() {
    static const std::vector<std::string> models = {"iMac15,1", "iMac17,1", "iMac18,3"};
    return models;
}

bool SetupAssistant::shouldOfferHalvane() const {
    if (hooks_.defaults->boolForKey(SetupKeys::halvaneOffered)) return false;
    std::optional<std::string> model = imacModel;
    // An empty model counts as unknown, so the session's own answer is asked for before giving up.
    // The match below is exact: "iMac17,1" is offered, "iMac17" is not.
    if (!model || model->empty()) model = ask<std::optional<std::string>>(hooks_.receiverModel, std::nullopt);
    if (!model || model->empty()) return false;
    const auto& models = halvaneModels();
    if (std::find(models.begin(), models.end(), *model) == models.end()) return false;
    return ask<bool>(hooks_.canCalibrateHalvane, false);
}

void SetupAssistant::answerHalvaneOffer(bool accept) {
    // Stored for either answer and before the app is opened, so the offer does not depend on how
    // the opening goes.
    hooks_.defaults->set(SetupKeys::halvaneOffered, true);
    showingHalvaneOffer = false;
    if (accept && hooks_.openHalvane) hooks_.openHalvane();
}

void SetupAssistant::markDone() {
    if (heldAtPairing()) return;
    // The stored step returns to 0 along with the done flag, so a later walk starts from the
    // beginning.
    hooks_.defaults->set(SetupKeys::firstRunStep, 0);
    hooks_.defaults->set(SetupKeys::firstRunDone, true);
    step = 0;
}

void SetupAssistant::acceptTerms(const std::string& date) {
    hooks_.defaults->set(SetupKeys::termsVersion, SetupKeys::termsVersionText);
    hooks_.defaults->set(SetupKeys::termsDate, date);
}

bool SetupAssistant::answerCodesMatch() {
    if (!mandatory() || !isCode(enrolment)) return false;
    const bool confirmed = ask<bool>(hooks_.confirmCode, false);
    // Reads the state after the confirmation at once instead of at the next tick. The result is
    // still the hook's own answer, and false when there is no hook.
    refresh();
    return confirmed;
}

void SetupAssistant::answerCodesDiffer() {
    if (!mandatory() || !isCode(enrolment)) return;
    // Copied before the cancel and the refresh, which may replace both the code and the enrolment.
    const std::string shown = pairingCode.empty() ? enrolment.codeText : pairingCode;
    if (hooks_.cancelPairing) hooks_.cancelPairing();
    refresh();
    // Comes after refresh because a goTo in there would clear it. With the problem standing,
    // pairingTick does not put another cause in place of codesDiffer, and beginPairing does not
    // restart an ended pairing by itself.
    showPairingProblem(shown, PairingFailure::codesDiffer);
}

void SetupAssistant::abandonPairing() {
    if (!mandatory()) return;
    using C = SecureEnrolmentStatus::Case;
    // Only a pairing still under way is cancelled; one that ended or never began is just read
    // again.
    if ((enrolment.kind == C::code || enrolment.kind == C::confirmed || enrolment.kind == C::waiting) &&
        hooks_.cancelPairing)
        hooks_.cancelPairing();
    refresh();
}

void SetupAssistant::restartPairingIfMandatory() {
    if (!mandatory() || !hooks_.restartPairing) return;
    hooks_.restartPairing();
    // Until the new link begins, refresh still reads the old ended state. The flag keeps
    // pairingTick from reporting that as a failure, and refresh drops it on the first state other
    // than ended.
    endedLinkBehind_ = true;
}

void SetupAssistant::retryConnection() {
    // The walk's own link, not any session's: another iMac streaming leaves this one to dial.
    if (!ask<bool>(hooks_.connectionActive, false) && hooks_.startPicture) hooks_.startPicture(imacID);
    refresh();
}

void SetupAssistant::requestPicture() {
    if (heldAtPairing()) return;
    // Set even when a picture already streams: pictureTick ignores the idle state, so this is what
    // lets its next call move the walk on.
    pictureState = PictureState::connecting;
    pictureSeconds = 0;
    if (!ask<bool>(hooks_.streaming, false) && hooks_.startPicture) hooks_.startPicture(imacID);
}

void SetupAssistant::beginPairing() {
    using C = SecureEnrolmentStatus::Case;
    if (!heldAtPairing()) return;
    // The switch below needs the enrolment as it is now, not as the last tick left it.
    refresh();
    if (ask<bool>(hooks_.streaming, false)) return;
    switch (enrolment.kind) {
    case C::ended:
        // The ended pairing is the last link's (one that paired, or failed
        // before this walk): a new one is asked for, and only its own end counts.
        if (!problem && !pairingFailure) restartPairingIfMandatory();
        break;
    case C::notEnrolling:
        if (hooks_.startPicture) hooks_.startPicture(imacID);
        break;
    // A pairing already under way is left alone, so arriving on the page again does not disturb
    // its code.
    default: break;
    }
}

bool SetupAssistant::pictureTick() {
    // The page waits for the person's choice: a picture that streams already
    // (the iMac dialled by itself, or paired just now) moves nothing on until
    // Continue asked for it.
    if (pictureState == PictureState::idle) return false;
    // Also reached after a failure, so a picture that arrives late still moves the walk on.
    if (ask<bool>(hooks_.streaming, false)) {
        pictureState = PictureState::idle;
        return true;
    }
    // The count goes up before the comparison, so the 30th tick without a picture turns the state
    // to failed.
    if (pictureState == PictureState::connecting && ++pictureSeconds >= pictureWaitSeconds)
        pictureState = PictureState::failed;
    return false;
}

void SetupAssistant::clearProblem() {
    problem.reset();
    problemAction.reset();
    pairingFailure.reset();
}

void SetupAssistant::checkRestartNeeded(std::optional<bool> fresh, bool grantedHere) {
    // An unknown reading is treated like false: only a definite true from the fresh copy, with
    // nothing granted here, asks for a restart.
    if (fresh != true || grantedHere) return;
    problem = SetupProblemState{SetupProblemState::Simple::restartRequired};
    problemAction = SetupProblemAction{SetupProblemAction::Simple::restartTarnwick};
}

void SetupAssistant::showPairingProblem(std::optional<std::string> code, PairingFailure failure) {
    // Only a missing code falls back to pairingCode; an empty one is shown as given.
    const std::string shown = code.value_or(pairingCode);
    problem = SetupProblemState{SetupProblemState::ReceiverDidNotConfirm{shown}};
    problemAction = SetupProblemAction{SetupProblemAction::TryAgain{shown}};
    pairingFailure = failure;
}

// Reports the first thing in the way, in the order permission, iMac, cable, pairing, and clears
// the problem when nothing is. It leaves pairingFailure alone, so pairingTick sets that itself.
void SetupAssistant::updateProblem(std::optional<double> pairingStart, std::optional<bool> restart, double now,
                                   double since) {
    using PS = SetupProblemState::Simple;
    using PA = SetupProblemAction::Simple;
    // X11 grants screen recording at once and never needs a restart for it.
    const bool restartNeeded = restart.value_or(false);
    // Steps already passed count as settled, so a later page is not stopped by a missing name or a
    // cable issue.
    const bool identityKnown = step > static_cast<int>(Step::imacApp) || imacName.has_value();
    const bool cableOK = step > static_cast<int>(Step::cable) || !cableIssue.has_value();
    if (!hooks_.screenRecordingGranted || restartNeeded) {
        problem = SetupProblemState{restartNeeded ? PS::restartRequired : PS::screenRecordingOff};
        problemAction = SetupProblemAction{restartNeeded ? PA::restartTarnwick : PA::openSystemSettings};
        return;
    }
    const bool early = now - since < kDiscoverySeconds;
    if (!((early || identityKnown) && cableOK)) {
        // A missing iMac outranks a faulty cable. At 25 seconds without a name on the search step
        // receiverNotFound is shown; at 5 seconds only a cable issue could be.
        const bool cable = early || identityKnown;
        problem = SetupProblemState{cable ? PS::cableCannotCarryPicture : PS::receiverNotFound};
        problemAction = SetupProblemAction{cable ? PA::chooseCable : PA::showSetupLink};
        return;
    }
    if (pairingStart && now - *pairingStart >= kPairingSeconds && !paired()) {
        problem = SetupProblemState{SetupProblemState::ReceiverDidNotConfirm{pairingCode}};
        problemAction = SetupProblemAction{SetupProblemAction::TryAgain{pairingCode}};
        return;
    }
    problem.reset();
    problemAction.reset();
}

std::pair<bool, int> SetupAssistant::discoveryTick(int elapsed) {
    // Read before refresh, which can clear the problem through goTo. It is used only once a name
    // is known; without one the search goes on even after the problem is shown.
    const bool stop = elapsed >= kDiscoverySeconds ||
                      (problem && problem->is(SetupProblemState::Simple::receiverNotFound));
    refresh();
    if (imacName) return {stop, elapsed};
    const CableStep cable = cableStep();
    if (cable == CableStep::localNetworkDenied || cable == CableStep::vpnBlocked) {
        // Remembered for stepAfter, which leads from the cable step back to the search while no
        // iMac has a name.
        cameForLocalNetwork = true;
        return {true, elapsed};
    }
    const int sum = elapsed + 1;
    // At elapsed 19 the sum reaches 20. The fixed times 25 and 0 lie past the discovery limit, so
    // updateProblem no longer treats the search as early.
    if (sum >= kDiscoverySeconds) updateProblem(std::nullopt, std::nullopt, 25, 0);
    return {false, sum};
}

SetupAssistant::PairingFailure SetupAssistant::failureOf(const std::optional<SecureSessionEnd>& end) {
    if (!end) return PairingFailure::notConfirmed;
    if (end->event == PairingLink::Event::rejected) return PairingFailure::imacRefused;
    if (end->event == PairingLink::Event::cancelled) {
        // A cancel from the other side counts as a refusal, whatever reason it carries. One made
        // here is a timeout for reason 2 and notConfirmed for any other.
        if (!end->cancelledLocally) return PairingFailure::imacRefused;
        if (end->cancelReason == kCancelReasonTimedOut) return PairingFailure::timedOut;
    }
    return PairingFailure::notConfirmed;
}

std::pair<bool, int> SetupAssistant::pairingTick(int elapsed) {
    using C = SecureEnrolmentStatus::Case;
    refresh();
    if (paired()) return {true, elapsed};
    // Nothing enrols and no link is active or being made, so waiting longer would not bring a
    // code.
    if (mandatory() && enrolment.kind == C::notEnrolling && !ask<bool>(hooks_.connectionActive, false) &&
        !pairingFailure && !problem) {
        showPairingProblem(std::nullopt, PairingFailure::unreachable);
        return {false, elapsed};
    }
    if (mandatory() && enrolment.kind == C::ended && !problem && !endedLinkBehind_) {
        showPairingProblem(std::nullopt, failureOf(ask<std::optional<SecureSessionEnd>>(hooks_.pairingEnd, std::nullopt)));
    }
    // The count stands still while a problem shows, so the time spent reading it does not use up
    // the pairing time.
    if (problem) return {false, elapsed};
    const int sum = elapsed + 1;
    if (sum >= kPairingSeconds) {
        // At elapsed 119 the sum reaches 120. Start 0 and now 125 put updateProblem past its own
        // limit of 120 seconds.
        updateProblem(0, std::nullopt, 125, 0);
        if (problem) pairingFailure = PairingFailure::timedOut;
    }
    return {false, sum};
}

}  // namespace tarnwick
