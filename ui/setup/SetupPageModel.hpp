#pragma once
// What a step page of the setup walk says and offers, as functions of one page
// state: its title and body keys with their arguments, the status part below
// the body, the page links and the step buttons with the action each runs.
// Nothing here draws or acts; the walk page reads these and the walk's
// actions carry them out.

#include <optional>
#include <string>
#include <vector>

#include "DisplayShared/LocalizationStore.hpp"
#include "pairing/PairingPolicy.hpp"
#include "ui/setup/SetupAssistant.hpp"

namespace tarnwick {

// The seconds on the iMac-app step after which the page turns to the
// discovery texts.
inline constexpr double kSetupStillLookingSeconds = 20.0;

enum class SetupScreenRecordingPage { ask, inSettings, stillOff, restart, on };
using SetupPictureState = SetupAssistant::PictureState;

// Everything a step page reads, taken at the moment it is drawn.
struct SetupPageState {
    int step = 0;  // clamped to 0...7 by `of`
    SetupScreenRecordingPage screenRecording = SetupScreenRecordingPage::on;
    SetupKeyboardPage keyboard = SetupKeyboardPage::bothAllowed;
    std::vector<SetupAssistant::ChecklistRow> keyboardChecklist = {{TarnPermission::accessibility, SetupMark::done},
                                                                   {TarnPermission::inputMonitoring, SetupMark::done}};
    SetupAssistant::CableStep cableStep = SetupAssistant::CableStep::waiting;
    bool cableAnswerHeld = false;  // the hold coordinator keeps the cable page waiting
    bool cableCodeOffered = false;
    bool cableIsUSB = false;
    bool cableIssue = false;
    bool cableConnected = false;
    bool cableCannotCarryPicture = false;
    SetupAssistant::PairPage pairPage;  // the held one when the hold coordinator holds one
    std::optional<std::string> imacName;
    std::string imacDisplayName = "iMac";
    std::string pairedIMacName = "iMac";
    std::string brand = "Tarnwick";
    bool receiverNotFound = false;
    double imacDiscoveryElapsed = 0;
    // The VPN on the cable step: the name shown in the title, its own text and
    // the settings sentence known for it (english only).
    std::string vpnName;
    std::string vpnText;
    std::optional<std::string> vpnSentence;
    bool keyringRefused = false;  // the keyring refused the pairing's keys
    bool pairingNotKept = false;  // the codes matched, but the keyring did not keep the pairing
    PairingPolicy policy = PairingPolicy::mandatory;
    bool encrypted = false;
    std::optional<SetupAssistant::PairedLine> pairedLine;
    SetupPictureState picture = SetupPictureState::idle;
    bool recordingButtonHeld = false;
    bool keyboardButtonHeld = false;
    bool boardDrawing = false;
    bool boardDoneContinues = false;
    bool pointerHomeCanContinue = false;

    // The walk's own values; the rest keep their defaults for the caller to fill.
    static SetupPageState of(const SetupAssistant& walk, int shownStep);
    bool stillLooking() const { return imacDiscoveryElapsed >= kSetupStillLookingSeconds || receiverNotFound; }
    bool unencryptedMandatory() const { return policy == PairingPolicy::mandatory && !encrypted; }
    bool operator==(const SetupPageState&) const = default;
};

// What the cable page says of the VPN that blocks the cable link: its name
// for the title (a word for "your VPN" when it has none), its own advice and
// the settings sentence known for it (english only).
struct SetupVPNTexts {
    std::string name;
    std::string text;
    std::optional<std::string> sentence;
    bool operator==(const SetupVPNTexts&) const = default;
};

// A text of the page: a key with its arguments, or a text made already.
struct SetupPageText {
    std::string key;
    LocalizationArguments args;
    std::optional<std::string> made;
    bool operator==(const SetupPageText&) const = default;
};

SetupPageText setupStepTitle(const SetupPageState& state);
std::optional<SetupPageText> setupStepBody(const SetupPageState& state);

// The VPN's own text turned into a settings sentence: the part after the
// app's name, "→" as "›", capitalised and ended. `known` wins unchanged.
std::string setupVPNSentence(const std::string& text, const std::optional<std::string>& known);

struct SetupPagePill {
    enum class Tone { standard, ok, bad };
    enum class Mark { dot, spinner, lock, none };
    std::string key;
    Tone tone = Tone::standard;
    Mark mark = Mark::dot;
    std::optional<int> popDelayMs;  // a green pop, after this delay
    bool operator==(const SetupPagePill&) const = default;
};

// The part below the body.
struct SetupPageStatus {
    enum class Kind { nothing, pill, keyboardChecklist, modePicker, finish };
    Kind kind = Kind::nothing;
    std::optional<SetupPagePill> pill;  // the pill, or the picture pill under the mode picker
    bool operator==(const SetupPageStatus&) const = default;
};
SetupPageStatus setupStatusPart(const SetupPageState& state);

// The line of the finish pill: the encrypted link to the iMac while it is
// encrypted, else the paired iMac with the link it is paired over; none when
// nothing is paired.
std::optional<SetupPageText> setupFinishCaption(const SetupPageState& state);

// The keys of the links that take the place of the step buttons.
std::vector<std::string> setupPageLinks(const SetupPageState& state);

enum class SetupPageAction {
    none,
    acceptWelcome,
    requestScreenRecording,
    requestKeyboardPermission,
    relaunch,
    continueFrom,       // the step after the shown one
    goToNext,           // a fixed step: `SetupPageButton::target`
    openVPNSettings,
    retryConnection,    // the walk's iMac is dialled again
    cableCodeBack,
    openCablesHelp,
    askCableCode,
    codesDiffer,
    codesMatch,
    cancelPairing,
    continueFromDisplayMode,
    finish,
    pageLink,           // `SetupPageButton::key` names the link
    passEntry,          // an intro's primary: on to the steps
    dismissWalk,        // put the walk away unfinished
    declineHalvane,     // the companion colour app's offer
    acceptHalvane,
};

struct SetupPageButton {
    enum class Kind { primary, ghost };
    Kind kind = Kind::primary;
    std::string key;
    bool enabled = true;
    SetupPageAction action = SetupPageAction::none;
    int target = 0;
    bool operator==(const SetupPageButton&) const = default;
};

// The page links when there are any, else the step buttons.
std::vector<SetupPageButton> setupButtonRow(const SetupPageState& state);
std::vector<SetupPageButton> setupStepButtons(const SetupPageState& state);

}  // namespace tarnwick
