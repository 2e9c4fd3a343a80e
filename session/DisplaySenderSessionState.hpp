#pragma once
// The state of one sender session, held as plain records by concern. Each
// field starts at the value the session's construction gives it; published
// fields are Published<T> (observers hear a change before the value holds
// it). Fields that belong to areas not built yet arrive with those areas.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "protocol/MonitorPacket.hpp"
#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "input/InputBinding.hpp"
#include "links/LinkManager.hpp"
#include "links/StreamConnection.hpp"
#include "links/TransportKind.hpp"
#include "links/USBTransportHealthMonitor.hpp"
#include "pairing/PairingPolicy.hpp"
#include "pairing/SecureSession.hpp"
#include "platform/Published.hpp"
#include "session/LinkSilenceWatch.hpp"
#include "session/LinkReach.hpp"
#include "protocol/AudioCaptureMeter.hpp"
#include "protocol/AudioOutputDevice.hpp"
#include "protocol/IMacCameraState.hpp"
#include "protocol/InputMessages.hpp"
#include "protocol/SessionLiveMetrics.hpp"
#include "protocol/SessionMessages.hpp"
#include "protocol/SharedChoices.hpp"
#include "protocol/ShowOnIMacWire.hpp"
#include "protocol/TarnPermission.hpp"
#include "session/DeferredStarts.hpp"
#include "session/DisplaySenderSessionHost.hpp"
#include "session/DisplaySenderStatusState.hpp"
#include "session/ReceiverFeedback.hpp"
#include "session/RenderMatching.hpp"
#include "session/SessionTick.hpp"
// ---- receiver settings memory, matching and colour profile
#include "session/SessionSettingsMemory.hpp"

namespace tarnwick {

class ClockProbe;
class DispatchTimer;
class HDRController;
class CaptureWatchdog;
class FirstFrameTimer;
class VirtualClockGuard;
struct VirtualClockRecord;
class VideoPipelinePort;
class PairProbeExchange;

// A cancellable item of delayed main-queue work: set to true (or dropped) to cancel.
using SessionWorkItem = std::shared_ptr<bool>;

enum class CablePortOutcome { untried, failed, answered };

// The step a pairing decision leads to under a policy.
enum class PairingNegotiationStep { reconnect, plaintext, enrol, refuse };

// The receiver's answer to a request for its own app log.
struct BetaLogsAnswer {
    enum class Case { log, noLog, noAnswer };
    Case kind = Case::noAnswer;
    std::string text;  // log only
    bool operator==(const BetaLogsAnswer&) const = default;
};
// A one-shot waiter for that answer.
using BetaLogsWaiter = std::function<void(const BetaLogsAnswer&)>;

// The session's repeating timers; a teardown drops all but the snapshots.
struct SessionTimers {
    std::shared_ptr<DispatchTimer> fps, firstFrame, streamSnapshots, captureHealth;
};

struct CaptureRestarts {
    bool inProgress = false;
    uint64_t newestTicket = 0;
};

struct PointerFollow {
    uint32_t displayID = 0;
    std::optional<MonitorCursor> lastSent;
};

struct PanelRetryState {
    int64_t failedRetries = 0;
    bool isPending = false;
    bool operator==(const PanelRetryState&) const = default;
};

// The built-in display's restore while iMac-only holds it off: the tries so
// far (the next waits longer) and when the failure was last logged.
struct SessionIMacOnlyRestore {
    int attempts = 0;
    std::optional<double> loggedAt;
};

// 1. Host wiring and identity.
struct SessionHostWiring {
    std::string id;               // UUID text of the session object
    std::string pairingRecordID;  // UUID text
    std::string healthSessionID;  // a new UUID text at every connect
    bool windowLayoutAllowed = false;
    std::optional<std::string> windowLayoutReceiverKey;
    std::optional<DisplayMode> modeToRestoreAfterLid;
    bool restoredIMacOnly = false;
    // The desktop join's policy and its armed flag are the display area's
    // (SessionVirtualDisplayPort).
    std::set<uint32_t> displaysBeforeOurs;
};

// 2. Connection, link and status.
struct SessionLinkState {
    Published<bool> isConnected{false};
    Published<bool> isReconnecting{false};
    Published<bool> isStreaming{false};
    // A dial of this link is under way: from the dial's start until it is
    // connected, ends or gives up at its deadline, refusals by rules included.
    Published<bool> isDialling{false};
    std::function<void()> onStreamingChanged;
    std::unique_ptr<LinkPathWatch> linkPathMonitor;
    bool generalPathWasUp = false;
    bool monitorsLinkPath = true;
    bool stoppedForLinkPathChange = false;
    LinkReach reach = LinkReach::unreached;  // kept after the link ends: what its trouble follows
    Published<CablePortOutcome> cablePortOutcome{CablePortOutcome::untried};
    Published<PanelRetryState> panelRetryState;
    Published<std::string> statusText;
    DisplaySenderStatusState statusState = DisplaySenderStatusState::ready();
    Published<std::string> receiverPanelText;
    Published<std::string> virtualDisplayText;
    Published<std::string> captureDisplayText;
    Published<std::string> displayStateText;
    Published<std::string> streamResolutionText;
    Published<bool> isCableLinkDeniedByPolicy{false};
    Published<TransportKind> transportKind{TransportKind::thunderboltBridge};
    Published<std::string> localInterfaceIP;
    Published<std::string> selectedReceiverID;
    Published<std::string> receiverIP;
    Published<bool> isCableTesting{false};
    Published<std::optional<double>> cableTestResult;
    bool dialledForCableTest = false;
    std::shared_ptr<StreamConnection> connection;
    bool inputOffMainActive = false;
    // Counts the off-main readers made, so that each is named by a number of its own.
    uint64_t offMainReaders = 0;
    // The next link reads its stream off the main queue (the switch file
    // "input-off-main" in the application-support folder, read at connect).
    bool readInputOffMain = false;
    bool isUsingFallbackSocket = false;
    std::function<void()> onMigrateBackToNormalPath;
    std::shared_ptr<DispatchTimer> policyRecoveryTimer;
    std::shared_ptr<StreamConnection> recoveryProbe;
    SessionWorkItem recoveryProbeDeadline;
    std::optional<bool> vpnFallbackSocketEnabled;
    MonitorPacketReader inboundPackets{false};
    // Ends a link over which the receiver, once it heartbeats, falls silent.
    std::unique_ptr<LinkSilenceWatch> silence;
    SessionWorkItem connectDeadline;
    LinkSelector linkSelector;
    SessionWorkItem linkRecoveryWorkItem;
    std::optional<std::string> connectInterfaceName;
    std::optional<std::string> lastDialState;
    // An attempt of the dial is out and nothing has answered it yet.
    bool dialAttemptUnanswered = false;
    bool endsAttemptWhenRefused = false;
    Published<int64_t> connectRefusals{0};
    std::function<void()> onEarlyConnectionEnded;
    bool earlyAttemptPolicyStarted = false;  // the early auto-connect attempt
    std::function<void()> testDial;
    int64_t streamFaultsInARow = 0;
    int64_t clearProfilesDropped = 0;
    Bytes firstHello;
    std::optional<Bytes> firstProfile;
    SessionWorkItem applySettingsWork;
    std::optional<std::string> cursorLaneHost;
    int64_t teardownCount = 0;
    SessionTimers timers;
    bool watchReconnectInhibited = false;
    SessionWorkItem iMacOnlyRestoreRetry;
    SessionIMacOnlyRestore iMacOnlyRestore;
};

// 3. Pairing and the secure layer.
struct SessionPairingState {
    Published<bool> pairingConfirmed{false};
    std::optional<Bytes> pairAgainExpectedKey;
    std::shared_ptr<SecureSession> secureSession;
    PairingSettings pairingSettings{false, true};
    std::optional<PairedReceiver> pairingPin;
    std::optional<NoiseKeyPair> pairingIdentity;
    PairingPolicy pairingPolicy = PairingPolicy::mandatory;
    std::optional<Bytes> enrolmentIdentityPublicKey;
    std::optional<PairingStoreFailure> pairingFailure;
    Published<std::optional<PairingBlock>> pairingBlock;
    std::optional<PairingDecision> lastNegotiationDecision;
    std::optional<PairingNegotiationStep> lastNegotiationStep;
    // The six-digit code of a first pairing, shown until the person confirms it.
    Published<std::optional<std::string>> pairingCode;
    // The keychain call under way on the pairing queue: its number (an answer
    // for another number is stale), whether one waits, the delay after which
    // the status says so, and the status it said before.
    uint64_t keyringRequest = 0;
    bool waitingForKeyring = false;
    SessionWorkItem keyringStatusDelay;
    DisplaySenderStatusState statusBeforeKeyring = DisplaySenderStatusState::ready();
    // Packets of an established enrolment that wait for its pin to be stored.
    std::vector<SecureSessionPacket> packetsWhilePinning;
    bool pinning = false;
};

// 4. What the receiver reports.
struct SessionReceiverReport {
    std::optional<MonitorDisplayProfile> activeProfile;
    Published<bool> receiverSupportsAutoBrightness{false}, receiverSupportsNightShiftStrength{false},
        receiverSupportsNightShift{false}, receiverSupportsTrueTone{false}, receiverSupportsPinkEdges{false},
        receiverSupportsPointerSmoothing{false}, receiverSupportsMouseSpeed{false}, receiverSupportsInstantPointer{false},
        receiverSupportsHDR{false};
    Published<bool> receiverHasHalvane{false};
    Published<std::optional<std::string>> receiverHalvaneVersion;
    Published<std::optional<bool>> reportedNightShiftEnabled, reportedTrueToneEnabled, reportedHalvaneEnabled;
    Published<double> reportedMouseGain{1.0};
    Published<bool> reportedInstantPointer{false};
    Published<std::optional<double>> receiverHDRHeadroom;
    std::optional<bool> receiverSupportsHEVCDecodeHint;
    Published<std::optional<bool>> receiverInputMonitoringTrustedHint, receiverAccessibilityTrustedHint;
    Published<uint8_t> receiverCondition{0};
    Published<std::optional<int64_t>> receiverOpenPaneVersion;
    std::optional<int64_t> receiverDesktopVisitVersion;
    std::optional<int64_t> receiverStepAsideVersion;
    Published<std::optional<int64_t>> receiverShowOnIMacVersion;
    int64_t showOnIMacSeq = 0;
    Published<bool> iMacAskingSomething{false};
    std::optional<std::string> reportedPinkProfile;
    Published<std::optional<IMacCameraState>> iMacCameraState;
    Published<bool> receiverSupportsHEVCDecode{false};
    std::optional<std::tuple<bool, bool, bool>> lastLoggedToneReport;
    // Permissions the receiver's own app opened a pane for (input monitoring, accessibility).
    Published<std::set<TarnPermission>> receiverOpenedPermissions;
    std::shared_ptr<HDRController> hdrController;  // made with the first profile
    std::shared_ptr<ClockProbe> clockProbe;        // the link's clock echo, when the receiver offers one
    // The receiver's display identity once pinned.
    std::optional<std::string> displayIdentity;
};

// The input facts the off-main inbound path reads: the reader that owns
// injection, a copy of the role, and the received-event count, under one
// recursive lock.
struct SenderInputInjectionState {
    std::recursive_mutex lock;
    // The off-main reader whose input may be injected (the session's number
    // for it); 0 while the input goes through the main queue.
    uint64_t offMainReader = 0;
    InputControlRole role = InputControlRole::receiverMaster;
    int64_t received = 0;
    // The same for the input events read off the main queue.
    std::set<MonitorPacketType> undecodableLogged;
    // The capture's cursor poll and trackpad home, for the injection's
    // question off the main queue of which device moved the pointer last.
    // Replaced and released on the main queue only.
    std::shared_ptr<SessionCursorPoll> cursorSampler;
    std::shared_ptr<TrackpadHome> trackpadHome;
};

// 4b. What the session does with the receiver's input, clipboard and log answer.
struct SessionInboundState {
    // Input events that passed the role check (the debug log samples them).
    int64_t inputEventsReceived = 0;
    // Input, clipboard and brightness-key packets dropped because the link was
    // not encrypted; one log line per session says so.
    int64_t unencryptedInputDropped = 0;
    bool unencryptedInputLogged = false;
    // The kinds of the receiver's messages that failed to decode and were logged once.
    std::set<MonitorPacketType> undecodableLogged;
    std::optional<BetaLogsWaiter> betaLogsWaiter;
    std::shared_ptr<SenderInputInjectionState> injection = std::make_shared<SenderInputInjectionState>();
    // Link-ups that called the streaming start (one per connection).
    int64_t streamingStarts = 0;
};

// 5. Brightness, warmth and tone.
struct SessionToneState {
    Published<double> brightness{1.0};
    std::string brightnessSource = "init";
    Published<LightMode> brightnessMode{LightMode::manual};
    Published<bool> receiverAutoBrightness{false};
    bool autoBrightnessChosenByUser = false;
    bool editingBrightness = false, editingWarmth = false;
    std::optional<double> lastBrightnessChoiceUptime;
    std::optional<double> lastFollowedBrightness;
    double brightnessFollowChangingUntil = 0;
    double lastMatchAutoOffUptime = -10, lastLevelSetUptime = -10;
    bool brightnessFromKey = false;
    Published<std::optional<double>> nightShiftStrength;
    Published<double> manualNightShiftStrength{0.5};
    Published<double> warmthOffset{0.0};
    Published<bool> nightShiftEnabled{false}, trueToneEnabled{false};
    Published<bool> matchThisMacDisplayTone{true};
    Published<bool> pinkEdgesEnabled{false};
    Published<bool> halvaneWarmth{false};
    bool pinkEdgesSettled = false;
    bool adoptingReportedTweaks = false;
    bool applyingMatchedDisplayTone = false;
    std::optional<DisplayToneState> lastMatchedDisplayTone;
    Published<bool> sunriseEnabled{true};
    bool reduceMotion = false;  // the system's reduce-motion setting
};

// 6. Pointer, cursor and input.
struct SessionPointerState {
    Published<InputControlRole> inputControlRole{InputControlRole::receiverMaster};
    Published<InputGestureMode> inputGestureMode{InputGestureMode::native};
    Published<std::string> desktopSwipeKey{std::string("option")};
    // Shortcuts pressed on the iMac that this computer receives as others;
    // saved with the session and kept across a teardown.
    Published<std::vector<InputBinding>> inputBindings;
    Published<bool> reverseTrackpadScrolling{false};
    bool macNaturalScrolling = true;
    Published<bool> largeCursor{false};
    Published<PointerSmoothing> pointerSmoothing{PointerSmoothing::off};
    Published<std::optional<double>> iMacMouseGain;
    Published<std::optional<bool>> instantPointerChoice;
    std::optional<bool> lastSentLocalPointer;
    double cursorTimerHz = 120;
    bool cursorIdleEnabled = false;
    int64_t cursorTimerNoChangeTicks = 0;
    std::optional<int32_t> lastCursorImageSeed;
    std::optional<int64_t> lastCursorImageHash;
    int64_t cursorImageCheckTick = 0;
    bool tileCursorOverlay = false;
    bool cursorLaneUDP = false;  // the capture start chose the UDP cursor lane
    PointerFollow pointer;
    int64_t cursorLaneVersion = 1;
    uint32_t cursorLaneGeneration = 0;
};

// 7. Capture and streaming.
struct SessionCaptureState {
    Published<DisplaySenderLanguage> language{DisplaySenderLanguage::english};
    Published<DisplayCapturePreset> capturePreset{DisplayCapturePreset::standard1440p};
    Published<DisplayCaptureSource> captureSource{DisplayCaptureSource::desktopMirror};
    Published<bool> preventDisplaySleep{false};
    Published<bool> autoRestartOnWake{false};
    Published<bool> verboseDisplayLogging{false};
    Published<bool> matchRenderToStream{false};
    // The display the streaming start makes when render matching is on (none: the receiver's own mode).
    std::optional<RenderMatching> renderMatching;
    Published<bool> colourProfileChosen{false};
    uint32_t capturedDisplayID = 0;
    std::shared_ptr<VideoPipelinePort> pipeline;
    // The id of `pipeline` (see DisplaySenderSession::pipelineID).
    std::weak_ptr<VideoPipelinePort> pipelineSeen;
    uint64_t pipelineIdentity = 0, pipelinesSeen = 0;
    int64_t framesSentAtLastTick = 0;
    bool firstFrameDelivered = false;
    // From a soft restart of the capture until its capture streams again.
    bool softRestartUnderway = false;
    bool refusedForScreenRecording = false;
    uint64_t captureOwner = 0;
    bool captureStartLostOwnership = false;
    uint32_t userActivityAssertion = 0;
    bool macScreensAsleep = false;
    bool captureStoppedBySleep = false;
    CaptureRestarts captureRestarts;
    bool displayReconfigurationCallbackRegistered = false;
    double clockCheckSoon = 0;
    std::optional<double> sessionVDRefresh;
    // ---- receiver feedback and capture tuning: their fields are in `SessionFeedbackState`
    Published<std::optional<double>> firstPictureAt;
    std::shared_ptr<FirstFrameTimer> firstFrameTimer;
    // The running route: the codec when the picture is video, and its label.
    std::optional<std::pair<std::optional<uint32_t>, std::string>> activeRoute;
    // The clock guard of the streamed virtual display, and what outlives it.
    std::shared_ptr<VirtualClockGuard> virtualClockGuard;
    std::shared_ptr<VirtualClockRecord> virtualClock;
    std::shared_ptr<CaptureWatchdog> captureWatchdog;
};

// 8. Sound.
struct SessionSoundState {
    Published<bool> audioEnabled{false};
    Published<double> volume{0.5};
    Published<bool> playSoundOnIMac{false};
    bool receiverAudioF32 = false;
    bool audioDiagnosticsEnabled = true;
    std::optional<double> audioLogAt;
    // The default output when the audio statistics last looked.
    std::optional<AudioOutputDevice> audioDefaultOutput;
    // Levels of the sound captured and of the sound sent, for the audio statistics.
    std::shared_ptr<AudioCaptureMeter> audioCaptureMeter = std::make_shared<AudioCaptureMeter>();
    std::shared_ptr<AudioCaptureMeter> audioSentMeter = std::make_shared<AudioCaptureMeter>();
    bool usingAudioDevice = false;
    bool receiverOwnsAudioVolume = false;
    bool adoptingAudioVolume = false;
    std::optional<Bytes> lastAudioVolume;
    bool volumeMergePending = false;
    int64_t volumeMergeToken = 0;
    double imacOutputAppeared = 0;
};

// 9. Camera, desktop visit, watch on iMac and prompts.
struct SessionWatchState {
    uint64_t watchCaptureGeneration = 0;
    // While set, captured sound is not sent to the iMac (a watch episode's fresh capture).
    bool watchAudioFence = false;
    // The side starts of a capture rebuilt for a watch episode, run once its picture is shown.
    std::shared_ptr<DeferredStarts> watchDeferredStarts;
};

// 10. Live figures and diagnostics.
struct SessionLiveFigures {
    std::shared_ptr<SessionLiveMetrics> liveMetrics = std::make_shared<SessionLiveMetrics>();
    SessionTickState tick;  // frames at the last tick and the figures last announced
    std::function<void()> onFiguresChanged;  // the session's change notification
    std::shared_ptr<USBTransportHealthMonitor> usbTransportHealth = std::make_shared<USBTransportHealthMonitor>();
};

// ---- wake, screen sleep and display reconfiguration
class SystemEventWatch;
struct SessionWakeState {
    // The machine's sleep, wake and display events, followed from the session's start.
    std::shared_ptr<SystemEventWatch> systemEvents;
};

// 11. Pair probe and automatic configuration.
struct SessionProbeState {
    bool autoConfigShadowGateLogged = false;
    // The pair probe of this session object (made on first use).
    std::shared_ptr<PairProbeExchange> pairProbe;
    // The receiver's current knob values from its "ready" (knob name to JSON text).
    std::map<std::string, std::string> autoConfigReceiverCurrent;
};

// ---- input forwarding, pointer requests, show on iMac, step aside and the cursor lane
// The mouse buttons that injection holds down on this computer (bit n: button
// n), read and written under the injection state's lock.
struct InjectedButtons {
    uint8_t pressed = 0;
    int64_t clickCount = 0;
    std::optional<double> lastDownAt;
};
// The receiver stepped aside: while held, the capture and the pipeline drop
// frames. Read from their queues under `lock`.
struct StepAsideCaptureHold {
    std::mutex lock;
    bool held = false;
};
// The captured display's current settings (its colour profile and mode size).
struct SessionDisplaySnapshot {
    struct Profile {
        std::string name;
        bool setAutomatically = false;
        bool operator==(const Profile&) const = default;
    };
    struct Size {
        int64_t pixelWidth = 0, pixelHeight = 0, looksLikeWidth = 0, looksLikeHeight = 0;
        bool operator==(const Size&) const = default;
    };
    std::optional<Profile> profile;
    std::optional<Size> size;
    bool operator==(const SessionDisplaySnapshot&) const = default;
};
class SessionCursorPoll;
struct SessionForwardState {
    std::optional<SessionWatchLease> watchInputLease;
    // Presses an auxiliary key on this computer: the receiver's brightness keys
    // that no brightness tap took. Set from the input relay when the session is made.
    std::function<void(int keyCode)> auxKeyDispatch;
    InjectedButtons injectedButtons;  // under inbound.injection->lock
    std::set<StepAsideControl::Reason> stepAsideReasons;
    std::shared_ptr<StepAsideCaptureHold> stepAsideHold = std::make_shared<StepAsideCaptureHold>();
    Published<std::optional<ShowOnIMacWire::Status>> showOnIMacAnswer;
    Published<SessionDisplaySnapshot> displaySettingsSnapshot;
    // The cursor poll and lane of the running capture; none while not streaming.
    std::shared_ptr<SessionCursorPoll> cursorPoll;
    // The momentum pacer, the desktop's scroll source and the brightness-key
    // tap of the running capture.
    std::shared_ptr<void> momentumPacer;
    std::shared_ptr<void> scrollSource;
    std::shared_ptr<void> brightnessKeys;
    // Gesture motion, the desktop visit's swipe tap and trackpad home.
    std::shared_ptr<void> gestureMotion;
    std::shared_ptr<void> desktopVisitTap;
    std::shared_ptr<TrackpadHome> trackpadHome;
    uint32_t cursorSequence = 0;  // the `s` of cursor messages sent without a lane
};

}  // namespace tarnwick
