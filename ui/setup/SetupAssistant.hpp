#pragma once
// The setup walk's model: the step shown, what the walk knows of the iMac, the
// cable and the pairing, and the problem a page shows. Everything it learns and
// asks for goes through `Hooks`; it never reaches the session, the service or
// the system itself. Main queue only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pairing/PairingPolicy.hpp"
#include "pairing/SecureSessionTransport.hpp"
#include "protocol/TarnPermission.hpp"
#include "ui/panel/CableGuide.hpp"
#include "ui/setup/SetupProblem.hpp"
#include "ui/setup/SetupResume.hpp"
#include "ui/setup/SetupStepMarks.hpp"

namespace tarnwick {

class UserDefaults;

namespace SetupKeys {
inline constexpr const char* firstRunStep = "app.tarnwick.preferences.firstRunStep";
inline constexpr const char* firstRunDone = "app.tarnwick.preferences.firstRunDone";
inline constexpr const char* setupRequiredVersion = "app.tarnwick.preferences.setupRequiredVersion";
inline constexpr const char* permissionHelper = "app.tarnwick.preferences.permissionHelper";
inline constexpr const char* halvaneOffered = "app.tarnwick.preferences.setupHalvaneOffered";
inline constexpr const char* termsVersion = "app.tarnwick.terms.acceptedVersion";
inline constexpr const char* termsDate = "app.tarnwick.terms.acceptedDate";
inline constexpr const char* termsVersionText = "2026-11-18";
}  // namespace SetupKeys

// A receiver as the walk sees it: its id, the name to show and its model.
struct WalkReceiver {
    std::string id;
    std::optional<std::string> name;
    std::string model;
    bool operator==(const WalkReceiver&) const = default;
};

// The keyboard-and-mouse page: neither permission, accessibility alone, or both.
enum class SetupKeyboardPage { neither, accessibilityDone, bothAllowed };

// The cable link as the walk reads it.
struct WalkCable {
    std::optional<CableGuide::Issue> issue;
    bool connected = false;
    bool usb = false;
    bool operator==(const WalkCable&) const = default;
};

// Everything the walk learns and asks for; a missing closure answers the
// fallback of a gone service (mandatory pairing, nothing known).
struct SetupAssistantHooks {
    std::shared_ptr<UserDefaults> defaults;
    bool screenRecordingGranted = true;  // X11 grants every permission
    // Accessibility and input monitoring as granted now; X11 has no such
    // permissions, so a missing closure answers granted.
    std::function<bool()> accessibilityGranted;
    std::function<bool()> inputMonitoringGranted;
    std::function<std::vector<WalkReceiver>()> receivers;
    std::function<std::optional<WalkCable>()> cable;
    std::function<bool()> isPaired;
    std::function<std::optional<std::string>()> pairedReceiverName;
    std::function<std::string()> pairingCode;
    std::function<bool()> pairingCanStart;
    std::function<bool()> isEncrypted;
    std::function<bool()> connectionActive;
    // The keyring refused the pairing's keys (its prompt cancelled, locked,
    // no Secret Service): what stops the link is here, not the cable.
    std::function<bool()> keyringRefused;
    // The codes matched, but the keyring did not keep the new pairing.
    std::function<bool()> pairingNotKept;
    std::function<void(std::optional<std::string> receiverID)> startPicture;
    std::function<bool()> streaming;
    std::function<PairingPolicy()> pairingPolicy;
    std::function<SecureEnrolmentStatus()> enrolment;
    std::function<std::optional<SecureSessionEnd>()> pairingEnd;
    std::function<bool()> confirmCode;
    std::function<void()> cancelPairing;
    std::function<void()> restartPairing;
    std::function<std::optional<CableGuide::Issue>()> browseRefused;
    std::function<std::vector<WalkReceiver>()> sightings;
    // The companion colour app: the session's iMac model, whether that iMac
    // can calibrate with it, and the request that opens it there.
    std::function<std::optional<std::string>()> receiverModel;
    std::function<bool()> canCalibrateHalvane;
    std::function<void()> openHalvane;
};

class SetupAssistant {
public:
    enum class PairingFailure { codesDiffer, timedOut, imacRefused, notConfirmed, unreachable };
    enum class CableStep { vpnBlocked, localNetworkDenied, badCable, connected, waiting };
    // The first picture after the display-mode step.
    enum class PictureState { idle, connecting, failed };
    // Seconds the picture may take before it counts as failed.
    static constexpr int pictureWaitSeconds = 30;
    struct PairPage {
        enum class Case { code, waitingForIMac, failed, connecting, paired };
        Case kind = Case::connecting;
        std::string code;
        std::optional<PairingFailure> failure;
        bool operator==(const PairPage&) const = default;
    };
    // One row of a permission checklist.
    struct ChecklistRow {
        TarnPermission permission = TarnPermission::accessibility;
        SetupMark mark = SetupMark::pending;
        bool operator==(const ChecklistRow&) const = default;
    };

    using Hooks = SetupAssistantHooks;

    // Posted on the app's notification centre when the walk finishes.
    static constexpr const char* didComplete = "Tarnwick.SetupAssistant.didComplete";

    // The link the finish names for the paired iMac: the Thunderbolt bridge,
    // the USB cable, or none named (no cable up, or one with a fault).
    enum class PairedLinkKind { thunderbolt, usb, plain };
    struct PairedLine {
        std::string name;
        PairedLinkKind kind = PairedLinkKind::plain;
        bool operator==(const PairedLine&) const = default;
    };
    // The localisation key of the paired line for a link kind.
    static std::string pairedTextKey(PairedLinkKind kind);

    SetupAssistant(Hooks hooks, std::optional<SetupResume::Plan> resumePlan);

    // ---- state
    int step = 0;
    std::optional<std::string> imacName, imacModel, imacID;
    std::optional<CableGuide::Issue> cableIssue;
    bool cableConnected = false;
    bool cableIsUSB = false;
    bool cameForLocalNetwork = false;
    bool isPaired = false;
    PictureState pictureState = PictureState::idle;
    int pictureSeconds = 0;  // counted by the display-mode step's watch
    std::string pairingCode;
    bool pairingCanStart = false;
    std::optional<std::string> pairedReceiverName;
    SecureEnrolmentStatus enrolment;
    std::optional<PairingFailure> pairingFailure;
    std::optional<SetupProblemState> problem;
    std::optional<SetupProblemAction> problemAction;
    bool hasReadTheWorld = false;
    std::optional<int> openingStep;
    bool entryPassed = false;
    bool cableCodeAsked = false;
    bool showingHalvaneOffer = false;
    // The person was sent to ask for screen recording, and came back since.
    bool askedForScreenRecording = false;
    bool returnedFromSettings = false;

    const std::optional<SetupResume::Plan>& resumePlan() const { return plan_; }
    const Hooks& hooks() const { return hooks_; }

    // ---- derived
    CableStep cableStep() const;
    PairPage pairPage() const;
    std::optional<SetupResume::Intro> intro() const;
    int stepAfter(int s) const;
    int stepBefore(int s) const;
    bool hasStepBefore(int s) const;
    // The paired iMac and the link it is paired over; none while nothing is paired.
    std::optional<PairedLine> pairedLine() const;
    // Mandatory pairing and no encrypted link: the walk cannot pass pairing.
    bool heldAtPairing() const;
    bool pairingMandatory() const { return mandatory(); }
    bool linkEncrypted() const { return encrypted(); }
    bool streaming() const;
    bool keyringRefused() const;
    bool pairingNotKept() const;
    // Accessibility and input monitoring are both granted.
    bool keyboardAndMouseAllowed() const { return accessibilityAllowed() && inputMonitoringAllowed(); }
    bool accessibilityAllowed() const { return !hooks_.accessibilityGranted || hooks_.accessibilityGranted(); }
    bool inputMonitoringAllowed() const { return !hooks_.inputMonitoringGranted || hooks_.inputMonitoringGranted(); }
    SetupKeyboardPage keyboardPage() const;
    // Accessibility, then input monitoring: done once granted; the first not
    // granted is current, input monitoring waits (pending) for accessibility.
    std::vector<ChecklistRow> keyboardChecklist() const;
    // The companion colour app is offered once, to an iMac model it serves.
    bool shouldOfferHalvane() const;
    static const std::vector<std::string>& halvaneModels();

    // ---- actions
    void refresh();
    void goTo(int target);
    bool finish();
    void markDone();
    // The companion colour app's offer answered (the flag keeps it from coming again).
    void answerHalvaneOffer(bool accept);
    void acceptTerms(const std::string& date);
    bool answerCodesMatch();
    void answerCodesDiffer();
    void abandonPairing();
    // A new code: under mandatory pairing the link asks again (the ended
    // pairing of the link it replaces is no failure to show).
    void restartPairingIfMandatory();
    // The walk's iMac is dialled again (a dial refused by rules, now allowed);
    // its link when connected or connecting already is left alone, whatever
    // other iMacs do.
    void retryConnection();
    // Continue on the display mode: the picture is asked for and counted as connecting.
    void requestPicture();
    // Arriving on the pairing step: the picture starts when nothing enrols yet,
    // an ended pairing starts again.
    void beginPairing();
    // One second of the display-mode step, once Continue asked for the
    // picture: idle once it streams (true: the walk may move on), failed after
    // `pictureWaitSeconds` of connecting. Before the person chose, nothing moves.
    bool pictureTick();
    void clearProblem();
    // A fresh copy of the app reads screen recording granted while this one
    // still cannot use it: only a restart helps.
    void checkRestartNeeded(std::optional<bool> fresh, bool grantedHere);
    void showPairingProblem(std::optional<std::string> code, PairingFailure failure);
    void updateProblem(std::optional<double> pairingStart, std::optional<bool> restart, double now, double since);
    // One-second ticks: (stop, elapsed seconds).
    std::pair<bool, int> discoveryTick(int elapsed);
    std::pair<bool, int> pairingTick(int elapsed);

private:
    bool mandatory() const;
    bool encrypted() const;
    bool paired() const;
    void chooseReceiver();
    void readCable(bool receiverKnown);
    static PairingFailure failureOf(const std::optional<SecureSessionEnd>& end);

    Hooks hooks_;
    std::optional<SetupResume::Plan> plan_;
    // A new pairing was asked for and its link has not begun: the ended
    // pairing the walk still reads is the previous link's, no failure of its own.
    bool endedLinkBehind_ = false;
};

}  // namespace tarnwick
