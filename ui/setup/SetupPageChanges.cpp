/*
 * Keeps the page on screen apart from the walk's own page while parts animate out. walkChanged()
 * compares the key of the walk's current page with the drawn key; a difference starts a leave, and
 * commit() then copies whatever page the walk holds into the drawn state and asks for a redraw.
 * The getters answer from the drawn state during a leave and from the walk otherwise. Until a
 * first page is recorded, a move is drawn without a leave. The free functions turn a page state
 * into the keys and slots that the getters and the motion code compare.
 */
#include "ui/setup/SetupPageChanges.hpp"

#include <algorithm>

namespace tarnwick {
namespace {

using Step = OnboardingStep;
using PairCase = SetupAssistant::PairPage::Case;

bool sharesTheDrawing(int step) { return step >= 3 && step <= 6; }

// These names end up in setupLineKey(), so two cases of one enum must keep different names. With
// no default in the switch, a compiler can warn when a new case is left out; the empty string is
// reached only by a value outside the enum.
const char* caseName(SetupScreenRecordingPage page) {
    switch (page) {
    case SetupScreenRecordingPage::ask: return "ask";
    case SetupScreenRecordingPage::inSettings: return "inSettings";
    case SetupScreenRecordingPage::stillOff: return "stillOff";
    case SetupScreenRecordingPage::restart: return "restart";
    case SetupScreenRecordingPage::on: return "on";
    }
    return "";
}

const char* caseName(SetupKeyboardPage page) {
    switch (page) {
    case SetupKeyboardPage::neither: return "neither";
    case SetupKeyboardPage::accessibilityDone: return "accessibilityDone";
    case SetupKeyboardPage::bothAllowed: return "bothAllowed";
    }
    return "";
}

const char* caseName(SetupAssistant::CableStep step) {
    using C = SetupAssistant::CableStep;
    switch (step) {
    case C::vpnBlocked: return "vpnBlocked";
    case C::localNetworkDenied: return "localNetworkDenied";
    case C::badCable: return "badCable";
    case C::connected: return "connected";
    case C::waiting: return "waiting";
    }
    return "";
}

const char* caseName(SetupAssistant::PairingFailure failure) {
    using F = SetupAssistant::PairingFailure;
    switch (failure) {
    case F::codesDiffer: return "codesDiffer";
    case F::timedOut: return "timedOut";
    case F::imacRefused: return "imacRefused";
    case F::notConfirmed: return "notConfirmed";
    case F::unreachable: return "unreachable";
    }
    return "";
}

std::string pairKey(const SetupAssistant::PairPage& page) {
    switch (page.kind) {
    // The code is part of the key, so a new code changes the line key although the kind stays the
    // same: code 1234 gives "code(1234)".
    case PairCase::code: return "code(" + page.code + ")";
    case PairCase::waitingForIMac: return "waitingForIMac(" + page.code + ")";
    case PairCase::failed:
        // A failure without a stored reason reads as notConfirmed, the same fallback the title and
        // body texts use.
        return std::string("failed(") + caseName(page.failure.value_or(SetupAssistant::PairingFailure::notConfirmed)) + ")";
    case PairCase::connecting: return "connecting";
    case PairCase::paired: return "paired";
    }
    return "";
}

}  // namespace

SetupPartIndices SetupPartIndices::of(bool hasLine, bool hasExtra, bool hasTerms) {
    SetupPartIndices i;
    i.hasLine = hasLine;
    i.hasExtra = hasExtra;
    i.hasTerms = hasTerms;
    // A missing part gives up its slot to the next one. With a line and an extra but no terms,
    // extra is 3, terms and buttons are 4 and count is 5; with none of the three, buttons is 2 and
    // count 3. An absent part still has a number, so its has flag must be checked first.
    i.extra = hasLine ? 3 : 2;
    i.terms = 2 + (hasLine ? 1 : 0) + (hasExtra ? 1 : 0);
    i.buttons = i.terms + (hasTerms ? 1 : 0);
    i.count = i.buttons + 1;
    return i;
}

std::string setupPageKey(int step, bool intro) {
    return (intro ? "entry-" : "step-") + std::to_string(std::clamp(step, 0, 7));
}

bool setupPageHasLine(const SetupPageState& s, const std::optional<SetupResume::Intro>& intro) {
    if (intro) return true;
    switch (static_cast<Step>(s.step)) {
    case Step::welcome: return true;
    case Step::screenRecording: return s.screenRecording != SetupScreenRecordingPage::on;
    case Step::keyboardAndMouse: return s.keyboard != SetupKeyboardPage::bothAllowed;
    case Step::imacApp: return !s.imacName.has_value();
    case Step::cable:
        return s.cableAnswerHeld || s.cableStep == SetupAssistant::CableStep::badCable ||
               s.cableStep == SetupAssistant::CableStep::waiting;
    case Step::pairing: return s.pairPage.kind == PairCase::code || s.pairPage.kind == PairCase::failed;
    case Step::displayMode: return true;
    case Step::ready: return false;
    }
    return false;
}

bool setupPageHasExtra(const SetupPageState& s, const std::optional<SetupResume::Intro>& intro) {
    if (intro) return std::holds_alternative<SetupResume::FinishIntro>(*intro);
    switch (static_cast<Step>(s.step)) {
    case Step::welcome: return false;
    case Step::screenRecording:
        return s.screenRecording == SetupScreenRecordingPage::on || s.screenRecording == SetupScreenRecordingPage::stillOff;
    case Step::keyboardAndMouse:
    case Step::imacApp: return true;
    case Step::cable: return !s.cableCodeOffered;
    // A code under the mandatory policy has no extra, as setupStatusPart() returns an empty status
    // there.
    case Step::pairing: return s.pairPage.kind != PairCase::code || s.policy != PairingPolicy::mandatory;
    case Step::displayMode:
    case Step::ready: return true;
    }
    return false;
}

std::string setupLineKey(const SetupPageState& s, bool intro) {
    if (intro) return "entry";
    switch (static_cast<Step>(s.step)) {
    case Step::screenRecording: return std::string("1-") + caseName(s.screenRecording);
    case Step::keyboardAndMouse: return std::string("2-") + caseName(s.keyboard);
    case Step::imacApp: return "3-" + s.imacName.value_or("") + "-" + (s.stillLooking() ? "true" : "false");
    case Step::cable:
        if (s.cableCodeOffered) return "4-code";
        // While the answer is held the key stays "4-waiting", so the cable step can change
        // underneath without changing the line key.
        return std::string("4-") + caseName(s.cableAnswerHeld ? SetupAssistant::CableStep::waiting : s.cableStep);
    case Step::pairing: return "5-" + pairKey(s.pairPage);
    default: return std::to_string(std::clamp(s.step, 0, 7));
    }
}

std::string setupArtKey(int shownStep, const std::string& partKey) {
    return sharesTheDrawing(shownStep) ? std::string("walk-drawing") : partKey;
}

int setupLeaveMilliseconds(int parts, bool reduceMotion) {
    if (reduceMotion) return 140;
    // Five parts take 18 * 5 + 122 = 212 ms. The clamp keeps the result between 140 and 248 ms
    // whatever count comes in.
    return 18 * std::clamp(parts, 1, 7) + 122;
}

SetupPageChanges::SetupPageChanges(Ports ports) : ports_(std::move(ports)) {}

bool SetupPageChanges::pending() const {
    if (immediate() || !drawnKey_) return false;
    return *drawnKey_ != page().key();
}

int SetupPageChanges::shownStep() const { return pending() ? drawnStep_ : std::clamp(page().step, 0, 7); }

std::optional<SetupResume::Intro> SetupPageChanges::shownIntro() const { return pending() ? drawnIntro_ : page().intro; }

bool SetupPageChanges::artLeaving() const {
    if (!pending()) return false;
    const Page now = page();
    // Moving from step 4 to 5 compares "walk-drawing" with itself, so the drawing stays; from step
    // 2 to 3 it compares "step-2" with "walk-drawing", so the drawing leaves.
    const std::string modelArt = sharesTheDrawing(now.step) ? std::string("walk-drawing") : now.key();
    return artKey() != modelArt;
}

bool SetupPageChanges::lineGone(bool hasLine) const {
    // True between the moment the line stops showing and the moment presence() clears its key. A
    // leave rules it out, because then the whole page goes.
    return !hasLine && lineShownKey_ == partKey() && !immediate() && !pending();
}

bool SetupPageChanges::extraGone(bool hasExtra) const {
    return !hasExtra && extraShownKey_ == partKey() && !immediate() && !pending();
}

void SetupPageChanges::record() {
    const Page now = page();
    drawnKey_ = now.key();
    drawnStep_ = std::clamp(now.step, 0, 7);
    drawnIntro_ = now.intro;
    drawnParts_ = now.parts;
}

void SetupPageChanges::beginSettle() {
    // Each new page restarts the settle time. A timer from an earlier page finds a newer
    // generation and leaves settled_ alone.
    const uint64_t generation = ++settleGeneration_;
    settled_ = false;
    if (!ports_.after) return;
    // The block holds a bare this, so the weak pointer tells it whether the object still exists
    // when the timer fires.
    std::weak_ptr<bool> alive = alive_;
    ports_.after(kSettleSeconds, [this, alive, generation] {
        if (alive.lock() && settleGeneration_ == generation) settled_ = true;
    });
}

void SetupPageChanges::appear() {
    record();
    beginSettle();
}

void SetupPageChanges::walkChanged() {
    const Page now = page();
    if (drawnKey_ && *drawnKey_ == now.key()) {
        // During a leave the part count stays that of the page being left.
        if (!scheduled_) drawnParts_ = now.parts;
        if (ports_.draw) ports_.draw(false);
        return;
    }
    if (immediate() || !drawnKey_) {
        record();
        beginSettle();
        if (ports_.draw) ports_.draw(false);
        return;
    }
    // Asked for before the scheduled_ check, so a second move within one leave renews the hold
    // too.
    if (ports_.holdHeight) ports_.holdHeight();
    if (scheduled_) return;  // the change in flight takes whatever the walk holds when it lands
    scheduled_ = true;
    const bool reduce = ports_.reduceMotion && ports_.reduceMotion();
    const double leave = setupLeaveMilliseconds(drawnParts_, reduce) / 1000.0;
    std::weak_ptr<bool> alive = alive_;
    auto land = [this, alive] {
        if (alive.lock()) commit();
    };
    if (ports_.leave) ports_.leave();
    if (ports_.after) ports_.after(leave, land);
    else commit();
}

void SetupPageChanges::commit() {
    scheduled_ = false;
    // Must be worked out before record(), which overwrites drawnStep_ with the new step.
    const bool spring = sharesTheDrawing(drawnStep_) && sharesTheDrawing(std::clamp(page().step, 0, 7));
    record();
    beginSettle();
    if (ports_.draw) ports_.draw(spring);
    // Comes after the draw, so that a height asked for while drawing still falls within the hold.
    if (ports_.endHeightHold) ports_.endHeightHold();
}

void SetupPageChanges::presence(std::optional<std::string>& shownKey, const std::string& key, bool shows) {
    if (shows) {
        shownKey = key;
        return;
    }
    if (shownKey != key) return;  // a page change takes the part away with its page
    if (immediate() || !ports_.after) {
        shownKey.reset();
        if (ports_.slotClosed) ports_.slotClosed();
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    ports_.after(kSlotSeconds, [this, alive, &shownKey, key] {
        // If another page has stored its own key meanwhile, this timer belongs to a part already
        // gone and must not clear it. The captured reference points at a member, so alive is
        // checked before it is read.
        if (!alive.lock() || shownKey != key) return;
        shownKey.reset();
        if (ports_.slotClosed) ports_.slotClosed();
    });
}

void SetupPageChanges::linePresence(const std::string& key, bool shows) { presence(lineShownKey_, key, shows); }
void SetupPageChanges::extraPresence(const std::string& key, bool shows) { presence(extraShownKey_, key, shows); }

}  // namespace tarnwick
