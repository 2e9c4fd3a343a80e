#pragma once
// What a sender session needs of the areas that are built around it and not
// (all) built yet: the capture start, input relay, trackpad and watch on iMac,
// the built-in display and iMac-only mode, the sound relay, the iMac drive,
// the diagnostics files and the garden. Each is a record of closures whose
// defaults do nothing (or answer "nothing there"); the issue that builds an
// area hands the session its own closures. Every closure runs on the main
// queue. The garden sits above the session, so it is only ever reached
// through these closures.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Bytes.hpp"
#include "session/HealthSample.hpp"
#include "session/ReceiverLogRedaction.hpp"
#include "protocol/InputMessages.hpp"
#include "protocol/PairProbeProfile.hpp"
#include "protocol/SessionMessages.hpp"
#include "protocol/TilePerformanceCounters.hpp"
#include "protocol/TransportDisplayValues.hpp"
#include "display/CaptureHealth.hpp"
#include "display/DisplayGeometry.hpp"
#include "display/VirtualDisplayClock.hpp"
#include "session/CapturePicture.hpp"
#include "session/SystemEventWatch.hpp"
#include "session/SessionServicesPort.hpp"
#include "discovery/DiscoveredReceiver.hpp"
#include "display/ColourProfile.hpp"

namespace tarnwick {

class ClipboardPort;
class DispatchQueue;
class SecureSessionTransport;
class NudgeKeyStore;
class UserDefaults;
class VideoPipelinePort;
struct MonitorDisplayProfile;
struct MonitorInputEvent;
struct LastScrollEvent;
class DesktopVisitSnapshot;
class ScrollEventRing;
class TrackpadHome;

// The capture side of a link (capture stream, direct display stream, relays
// started with the capture).
struct SessionCapturePort {
    // A capture stream or a direct display stream exists.
    std::function<bool()> hasCapture = [] { return false; };
    // Stops the capture streams and the event taps started with them.
    std::function<void()> stopCapture = [] {};
};

// Input relay, desktop visit, prompt relay, trackpad follows and watch on iMac.
struct SessionInputPort {
    std::function<void()> endWatchRelay = [] {};
    std::function<void()> endDesktopVisit = [] {};
    std::function<void()> endPromptRelay = [] {};
    std::function<void()> trackpadPictureStopped = [] {};
    // Button-ups and key-ups for everything injection holds down, then the
    // injection state back to its start.
    std::function<void()> releaseHeldInput = [] {};
    // The shared injection state learns the session's connection facts.
    std::function<void(bool connected, bool streaming)> updateInjectionState = [](bool, bool) {};
};

// A watch-on-iMac episode's input lease (the session's, or the watch controller's current one).
struct SessionWatchLease {
    uint64_t sessionID = 0, generation = 0, token = 0;
    bool isActive = false;
    bool operator==(const SessionWatchLease&) const = default;
};

// The input relay: how the receiver's keyboard and pointer act on this
// computer. Called on the main queue, except inject (also on the connection
// queue, under the injection state's lock).
enum class ControlArrow { left, right, up, down };
struct SessionInputRelayPort {
    std::function<void(const MonitorInputEvent& event)> inject = [](const MonitorInputEvent&) {};
    // Control plus an arrow key, posted with the Control flag set.
    std::function<void(ControlArrow arrow)> postControlArrow = [](ControlArrow) {};
    // Key-ups for the modifier keys injection still holds down.
    std::function<void()> releaseHeldModifiers = [] {};
    // A brightness step (+1 brighter, -1 darker) taken by a running brightness
    // tap while the pointer is over the streamed display; false: none took it.
    std::function<bool(int step)> stepBrightness = [](int) { return false; };
    // Presses an auxiliary key on this computer by its code (2 brightness up,
    // 3 brightness down); the stand-in presses nothing.
    std::function<void(int keyCode)> postAuxKey = [](int) {};
    // The receiver asks to move input to the previous (-1) or next (+1) target.
    std::function<void(int step)> switchTarget = [](int) {};
    std::function<void()> deactivateInputControl = [] {};
    // ---- display reconfiguration: the displays the relay kept are forgotten,
    // and the injected pointer's remembered location and motion anchor.
    std::function<void()> forgetKeptDisplays = [] {};
    std::function<void()> forgetInjectedPointerAnchor = [] {};
    // A copy of every event that passes the role check.
    std::function<void(const MonitorInputEvent& event)> forwardedEvent = [](const MonitorInputEvent&) {};
    // ---- input forwarding, input-control mode and pointer requests
    // Posts a button-up on this computer (0 left, 1 right, 2 other), click state 1, no location.
    std::function<void(int button)> postMouseUp = [](int) {};
    // The watch controller's current lease; none without a controller or lease.
    std::function<std::optional<SessionWatchLease>()> watchControllerLease = [] {
        return std::optional<SessionWatchLease>();
    };
    // A desktop visit is in its visiting state; the prompt relay is relaying.
    std::function<bool()> desktopVisiting = [] { return false; };
    std::function<bool()> promptRelaying = [] { return false; };
    // This computer's trackpad choices when sending them is on; none when off.
    std::function<std::optional<TrackpadChoices>()> trackpadChoices = [] { return std::optional<TrackpadChoices>(); };
    // The watch coordinator comes back when it belongs to this session and is watching.
    std::function<void()> comeBackFromWatch = [] {};
    // Every input-control mode sent, for the input debug log.
    std::function<void(const std::string& mode)> noteInputControlMode = [](const std::string&) {};
    // The desktop visit controller's configuration: whether its relay is on,
    // the swipe key, and how a visit under way ends once it is off (leave
    // normally, else as a stopped connection).
    struct DesktopVisitSetting {
        bool enabled = false;
        std::string swipeKey;
        bool leaveNormally = false;
        bool operator==(const DesktopVisitSetting&) const = default;
    };
    std::function<void(const DesktopVisitSetting&)> configureDesktopVisit = [](const DesktopVisitSetting&) {};
};

// The areas around the session that own a kind of inbound message. Each gets
// the payload as it came (already checked where the session checks it).
struct SessionInboundFeaturesPort {
    std::function<void(const Bytes&)> audioVolume = [](const Bytes&) {};
    std::function<void(const Bytes&)> watchStatus = [](const Bytes&) {};
    std::function<void(const Bytes&)> desktopVisitStatus = [](const Bytes&) {};
    std::function<void(const Bytes&)> promptRelay = [](const Bytes&) {};
    // The iMac's disk report, with the session's pairing record id.
    std::function<void(const std::string& recordID, const Bytes&)> iMacDisks = [](const std::string&, const Bytes&) {};
    std::function<void(const Bytes&)> pointerHomeStatus = [](const Bytes&) {};
    // Throws when the camera handler rejects the frame.
    std::function<void(const Bytes&)> cameraFrame = [](const Bytes&) {};
    // A rejected camera frame: the decoder and its queued frames go.
    std::function<void()> resetCamera = [] {};
};

// The streaming start and the automatic configuration after a link-up.
struct SessionLinkUpPort {
    std::function<void(const MonitorDisplayProfile&)> startStreamingAfterLinkUp = [](const MonitorDisplayProfile&) {};
    std::function<void(const MonitorDisplayProfile&)> applyAutoConfiguration = [](const MonitorDisplayProfile&) {};
};

// The app's version gate: true when it refused the receiver of this profile
// (it logs and offers the update itself).
struct SessionVersionGatePort {
    std::function<bool(const Bytes& profile)> refusesReceiver = [](const Bytes&) { return false; };
};

// The discovered receiver that matches the session's selection, if any.
struct SessionDiscoveredReceiver {
    std::string stableKey;    // "uuid:..." or "service:..."
    std::string serviceName;  // the Bonjour instance name
    std::optional<std::string> hostName;
};
struct SessionDiscoveryPort {
    std::function<std::optional<SessionDiscoveredReceiver>()> matchingReceiver = [] {
        return std::optional<SessionDiscoveredReceiver>();
    };
};

// The built-in display, the lid and iMac-only mode.
struct SessionBuiltInPort {
    // iMac-only with the built-in display switched off is in force (the
    // controller's saved route, else the recovery marker).
    std::function<bool()> iMacOnlyInForce = [] { return false; };
    // Brings the built-in display back; false when it could not.
    std::function<bool(const std::string& reason)> turnIMacOnlyOff = [](const std::string&) { return true; };
    // ---- display reconfiguration
    // The display iMac-only's switched-off route depends on; none without one.
    std::function<std::optional<uint32_t>()> iMacOnlyOffDisplay = [] { return std::optional<uint32_t>(); };
    // The lid (clamshell) state is read again.
    std::function<void()> rereadLid = [] {};
    // The window layout keeper hears that the displays changed.
    std::function<void()> windowLayoutDisplaysChanged = [] {};
};

// The sound relay to the iMac and the camera from it.
struct SessionSoundPort {
    std::function<void()> invalidateCamera = [] {};
};

struct SessionDrivePort {
    std::function<void(const std::string& recordID)> forgetAttachedDisks = [](const std::string&) {};
};

struct SessionDiagnosticsPort {
    std::function<void(const std::string& healthSessionID)> sessionEnded = [](const std::string&) {};
    // One health row per second while the session streams.
    std::function<void(const HealthSample& sample)> healthRow = [](const HealthSample&) {};
    // Each clock report of the session's pipeline, from the pipeline's thread.
    std::function<void(const HealthClockEvent& event)> clockRow = [](const HealthClockEvent&) {};
    // What is taken out of the receiver's log before the session hands it on.
    std::function<std::string(std::string_view log)> redactReceiverLog = [](std::string_view log) {
        return redactedReceiverLog(log);
    };
};

// The garden's figures for the hello and the heartbeat, and its session clock.
struct SessionGardenPort {
    std::function<GardenReading()> reading = [] { return GardenReading{}; };
    // The first encoded frame starts the session's garden clock; each
    // one-second tick credits it; the end closes it.
    std::function<void(const std::string& sessionID)> sessionStarted = [](const std::string&) {};
    std::function<void(const std::string& sessionID)> sessionTicked = [](const std::string&) {};
    std::function<void(const std::string& sessionID)> sessionEnded = [](const std::string&) {};
};

// The receiver-backed virtual display.
struct SessionVirtualDisplayPort {
    std::function<void()> destroyDisplay = [] {};
    // Takes the virtual display out of a mirror set it came up in.
    std::function<void()> unmirrorIfNeeded = [] {};
    // Stores where the virtual display sits on the extended desktop, for the
    // next link to this receiver (asked by a teardown before the display goes).
    std::function<void()> saveArrangement = [] {};
    // The desktop join of this link placed the display: its place may be saved.
    std::function<bool()> arrangementRecordingArmed = [] { return false; };
    // Lays the app's displays out anew after a change of this computer's
    // displays: none covers another or a screen, none stands beyond a gap.
    std::function<void()> arrangeDisplays = [] {};
    // The join saw the receiver's first picture.
    std::function<bool()> firstPictureJoined = [] { return false; };
    // The display was made: with the desktop mirror it follows the main
    // display once online (a failure is retried later); `done` runs either way.
    std::function<void(uint32_t displayID, std::function<void()> done)> enableMirrorModeIfNeeded =
        [](uint32_t, std::function<void()> done) { done(); };
    // The capture runs on the extended desktop: the display joins it after the
    // receiver's first picture (at once when the receiver offers no pair probe
    // or already presented one).
    std::function<void(uint32_t displayID, const MonitorDisplayProfile&, bool picturePresented)> waitForFirstPicture =
        [](uint32_t, const MonitorDisplayProfile&, bool) {};
    // The link ended: the join's wait, its timer and the armed flag start afresh.
    std::function<void()> resetJoin = [] {};
    // Moves the running stream between Extend and Mirror without a reconnect;
    // false leaves the change to a reconnect.
    std::function<bool(DisplayMode mode)> switchDisplayMode = [](DisplayMode) { return false; };
    // The virtual display's identity as the display area describes it (empty without one).
    std::function<std::string()> identityDescription = [] { return std::string(); };
    // Where the virtual display stands to the main display while nothing on
    // this desktop can move it (no output of the server carries it); none
    // while something can, or without a display.
    std::function<std::optional<DisplaySide>()> fixedPlace = [] { return std::optional<DisplaySide>(); };
};

// The app-wide service and auto-connect.
struct SessionAutomationPort {
    // Suspends automatic reconnection (the service's marker file goes), with the reason.
    std::function<void(const std::string& reason)> suspendAutomaticReconnection = [](const std::string&) {};
    // Auto-connect hears that the person stopped the session with this id.
    std::function<void(const std::string& sessionID)> userStoppedSession = [](const std::string&) {};
};

// The automatic configuration's answers.
struct SessionAutoConfigPort {
    // The number of the virtual-display refresh knob, when the configuration gives one.
    std::function<std::optional<double>()> virtualDisplayRefresh = [] { return std::optional<double>(); };
    // ---- pair probe and automatic configuration
    // A pair profile became known (the probe stored it, or one was found while
    // streaming): the configuration is reviewed against the values in use.
    // The session calls it at most once per session object; the profile comes
    // as its stored JSON.
    std::function<void(const Bytes& pairProfile)> reviewAfterProbe = [](const Bytes&) {};
    // ---- capture tuning: the decided capture rate and queue depth, none when
    // the person kept the knob's own default or nothing was decided.
    std::function<std::optional<double>()> decidedCaptureMaxFPS = [] { return std::optional<double>(); };
    std::function<std::optional<double>()> decidedCaptureQueueDepth = [] { return std::optional<double>(); };
    // ---- the tile knobs a capture start reads ("deepColour", "scrollCopy",
    // "tileBands", "cursorLane", "sidewaysCopies"): the person's own setting,
    // else the applied decision; `decidedText` only the decision, and only
    // while the person set nothing. None when nothing says.
    std::function<std::optional<std::string>(std::string_view knob)> effectiveText = [](std::string_view) {
        return std::optional<std::string>();
    };
    std::function<std::optional<double>(std::string_view knob)> effectiveNumber = [](std::string_view) {
        return std::optional<double>();
    };
    std::function<std::optional<bool>(std::string_view knob)> effectiveFlag = [](std::string_view) {
        return std::optional<bool>();
    };
    std::function<std::optional<std::string>(std::string_view knob)> decidedText = [](std::string_view) {
        return std::optional<std::string>();
    };
};

// What the pair probe needs beyond the session: this computer's trial encode
// on the running pipeline, the pipeline's picture facts for "begin", the
// app's version text, and who hears that the receiver's picture is up.
struct SessionPairProbePort {
    // One worst-case encode by the deadline (uptime seconds): milliseconds, or
    // none when it did not finish (or nothing can encode).
    std::function<void(double deadline, std::function<void(std::optional<double> ms)> done)> measureEncode =
        [](double, std::function<void(std::optional<double>)> done) { done(std::nullopt); };
    std::function<uint8_t()> deepTileFormat = [] { return uint8_t{0}; };
    std::function<bool()> bigChangeMotion = [] { return true; };
    std::function<int()> scrollCopyMode = [] { return 0; };
    // "<short version>+<build>" of this app, "?" for a part it does not know.
    std::function<std::string()> macVersion = [] { return std::string("?+?"); };
    // The receiver said "ready": auto-connect and the extended desktop hear it.
    std::function<void()> picturePresented = [] {};
    // The "[pair]" line's descriptions of this machine and of the iMac (from its display profile).
    std::function<std::string()> macDescription = [] { return std::string("?"); };
    std::function<std::string(const MonitorDisplayProfile&)> imacDescription = [](const MonitorDisplayProfile&) {
        return std::string("?");
    };
    // The burst's serial queue (none: one of its own, "tb.pair-probe.burst").
    std::shared_ptr<DispatchQueue> burstQueue;
};

// ---- receiver feedback, capture tuning and the stream snapshot (types of the port's closures)
class CaptureStream;
struct CaptureStreamConfiguration;
struct MonitorPresentFeedback;
struct StreamSnapshotFigures;
struct PresentReplayFrame;
struct AppliedKnobs;

// The capture start: the receiver's virtual display, the permission check and
// the picture's pipeline and capture stream.
struct SessionStreamingPort {
    // Makes the virtual display for the profile: true made, false failed, none
    // when the connection changed while it waited.
    std::function<std::optional<bool>(const MonitorDisplayProfile&)> createReceiverDisplay =
        [](const MonitorDisplayProfile&) { return std::optional<bool>(false); };
    // The virtual display's ID, 0 while there is none.
    std::function<uint32_t()> virtualDisplayID = [] { return uint32_t{0}; };
    // X11 has no screen-recording permission: granted unless a test scripts a refusal.
    std::function<bool()> screenRecordingGranted = [] { return true; };
    // Builds the video pipeline for the picture; false when it could not start.
    std::function<bool(const CapturePicture&, const MonitorDisplayProfile&)> startPipeline =
        [](const CapturePicture&, const MonitorDisplayProfile&) { return false; };
    // Chooses the display, configures and starts the capture stream; false on failure
    // (the status it shows is set through the session).
    std::function<bool(const CapturePicture&)> startCaptureStream = [](const CapturePicture&) { return false; };
    // Samples the virtual display's refresh ticks against the built-in panel
    // (10 s) and answers the verdict and the quarter-refresh deviations.
    std::function<void(std::function<void(VirtualDisplayClock::Verdict, int)> done)> sampleVirtualClock =
        [](std::function<void(VirtualDisplayClock::Verdict, int)> done) {
            done(VirtualDisplayClock::Unknown{"no sampler"}, 0);
        };
    // The built-in panel's refresh rate, none without an awake built-in whose mode reads.
    std::function<std::optional<double>()> builtInRefreshRate = [] { return std::optional<double>(); };
    // Seconds since the last input event of any kind.
    std::function<double()> secondsSinceLastInput = [] { return 1e9; };
    // The running pipeline's capture health, copied under its lock; none without one.
    std::function<std::optional<CaptureHealth>()> captureHealth = [] { return std::optional<CaptureHealth>(); };
    // The step-aside capture hold is held.
    std::function<bool()> stepAsideHeld = [] { return false; };
    // ---- step aside: a whole picture again from the running pipeline (none: nothing).
    std::function<void()> refreshPicture = [] {};
    // Rebuilds the capture (a failure falls back to a full stop of the session,
    // naming the label); `done` runs once it finished.
    std::function<void(const std::string& label, std::function<void()> done)> softRestartCapture =
        [](const std::string&, std::function<void()> done) { done(); };
    // Keeps the machine awake while streaming (the logind inhibitor on Linux);
    // a held activity stays as it is. Ended by the teardown.
    std::function<void(bool preventDisplaySleep)> beginStreamingActivity = [](bool) {};
    std::function<void()> endStreamingActivity = [] {};
    // The pipeline's sent-frame count, and its tile counters taken and reset
    // (none without a pipeline), both read under the pipeline's lock.
    std::function<int64_t()> sentFrames = [] { return int64_t{0}; };
    // What the running pipeline put on the wire and deferred since the last
    // take, up to `now` (the main queue's clock); none without a pipeline.
    std::function<std::optional<ConnectionDiagnostics::TransportInterval>(double now)> takeTransportInterval =
        [](double) { return std::optional<ConnectionDiagnostics::TransportInterval>(); };
    std::function<std::optional<TilePerformanceCounters>()> takeTilePerformance = [] {
        return std::optional<TilePerformanceCounters>();
    };
    // ---- receiver feedback, capture tuning and the stream snapshot
    // Hands `use` the running capture stream and the configuration it runs
    // with (changes to it are the caller's to apply); not called without one.
    std::function<void(const std::function<void(CaptureStream&, CaptureStreamConfiguration&)>& use)>
        withRunningCapture = [](const std::function<void(CaptureStream&, CaptureStreamConfiguration&)>&) {};
    // One presentation report of the receiver for the pipeline's copy-ahead
    // lead, at uptime `now`; nothing without a pipeline.
    std::function<void(const MonitorPresentFeedback&, double now)> pipelinePresentFeedback =
        [](const MonitorPresentFeedback&, double) {};
    // The genlock's phase and period in nanoseconds for the pipeline's frame
    // timing, and a skip that holds its next frame one window longer.
    std::function<void(double phaseNs, double periodNs)> setPipelineGenlock = [](double, double) {};
    std::function<void()> addPipelineGenlockSkip = [] {};
    // Fills the pipeline's snapshot figures (its dirty union is taken and
    // reset); false without a pipeline.
    std::function<bool(StreamSnapshotFigures&)> snapshotFigures = [](StreamSnapshotFigures&) { return false; };
    // The pipeline's host time in nanoseconds, none without a pipeline; and
    // the frames it sent from a host time on, on that clock.
    std::function<std::optional<uint64_t>()> pipelineHostNowNs = [] { return std::optional<uint64_t>(); };
    std::function<void(uint64_t sinceNs, std::vector<PresentReplayFrame>& frames)> pipelineSentFramesSince =
        [](uint64_t, std::vector<PresentReplayFrame>&) {};
    // Appends the line `make` builds to the frame trace, only while the trace records.
    std::function<void(const std::function<std::string()>& make)> writeFrameTrace =
        [](const std::function<std::string()>&) {};
    // Whether the display is among the online displays.
    std::function<bool(uint32_t displayID)> displayOnline = [](uint32_t) { return false; };
    // The displays the capture can share now (empty when they cannot be listed).
    std::function<std::set<uint32_t>()> shareableDisplayIDs = [] { return std::set<uint32_t>(); };
    // The running capture's queue depth and minimum frame interval (seconds);
    // none without a capture.
    std::function<std::optional<std::pair<int, double>>()> runningCaptureRate = [] {
        return std::optional<std::pair<int, double>>();
    };
    // The running pipeline's own values of the automatic configuration's
    // knobs ("transport", "deepColour", "tileBands", "scrollCopy",
    // "sidewaysCopies") as JSON scalars; empty without a pipeline.
    std::function<std::map<std::string, std::string>()> pipelineKnobValues = [] {
        return std::map<std::string, std::string>();
    };
    // The running pipeline's applied knob values (its own report),
    // handed to `done` on the pipeline's tile queue; false (and `done` never
    // called) without a pipeline.
    std::function<bool(std::function<void(const AppliedKnobs&)> done)> reportAppliedKnobs =
        [](std::function<void(const AppliedKnobs&)>) { return false; };
};

// ---- wake, screen sleep, display reconfiguration and the watch-on-iMac capture hooks
// The machine's events and the display facts the wake and reconfiguration
// handling reads.
struct SessionSystemEventsPort {
    // Starts following sleep, wake and display changes; null: nothing is watched.
    std::function<std::unique_ptr<SystemEventWatch>(SystemEventHandlers)> watch = [](SystemEventHandlers) {
        return std::unique_ptr<SystemEventWatch>();
    };
    std::function<std::vector<uint32_t>()> onlineDisplayIDs = [] { return std::vector<uint32_t>(); };
    // The display's state summary for the published display text; none keeps the text.
    std::function<std::optional<std::string>(uint32_t display)> displayStateSummary = [](uint32_t) {
        return std::optional<std::string>();
    };
    // The display is active and awake (online is asked of onlineDisplayIDs).
    std::function<bool(uint32_t display)> displayActiveAndAwake = [](uint32_t) { return true; };
    // The display's current mode: pixel and point sizes; none when it has none.
    struct DisplayModeReading {
        int64_t pixelWidth = 0, pixelHeight = 0, pointWidth = 0, pointHeight = 0;
    };
    std::function<std::optional<DisplayModeReading>(uint32_t display)> displayMode = [](uint32_t) {
        return std::optional<DisplayModeReading>();
    };
    // The colour profile in force on the display: its name and whether the
    // system chose it; none when it has no described profile.
    struct ColourProfileReading {
        std::string name;
        bool setAutomatically = false;
    };
    std::function<std::optional<ColourProfileReading>(uint32_t display)> displayColourProfile = [](uint32_t) {
        return std::optional<ColourProfileReading>();
    };
    // The trackpad choices are kept in step with the iMac (the setting and its override).
    std::function<bool()> trackpadChoicesSynchronised = [] { return false; };
};
// Watch on iMac's hold on the capture (its adapter and coordinator).
struct SessionWatchCapturePort {
    // The adapter is pausing or paused for protected video.
    std::function<bool()> capturePaused = [] { return false; };
    // Pauses (making the adapter when there is none) or resumes the capture; answers whether it did.
    std::function<void(std::function<void(bool)> done)> pauseCapture = [](std::function<void(bool)> done) {
        done(false);
    };
    std::function<void(std::function<void(bool)> done)> resumeCapture = [](std::function<void(bool)> done) {
        done(false);
    };
    // Watch on iMac is active for the session, holds a lease, or the coordinator's current session is it.
    std::function<bool()> holdsSession = [] { return false; };
    // The coordinator hears that the session stopped.
    std::function<void()> sessionStopped = [] {};
    // The receiver presented its first picture (its "ready", as the desktop
    // join hears it): an adapter awaiting the fresh capture's picture takes it
    // as the receiver's confirmation for the current capture generation.
    std::function<void()> pictureArrived = [] {};
};

// ---- cursor updates and the cursor lane
// Where the pointer is on the desktop (root pixels) and which buttons are down (bit n: button n).
struct SessionPointerReading {
    double x = 0, y = 0;
    uint8_t buttons = 0;
};
// The cursor poll of one capture with its lane: samples at 120 a second
// (20 once the pointer rests, with the idle slow-down on), hands on each
// changed state stamped with the next lane sequence after writing its
// datagram, and hears of pointer motion itself. Main queue only; dropping it
// stops it.
class SessionCursorPoll {
public:
    virtual ~SessionCursorPoll() = default;
    virtual void update(bool force, bool fromTimer) = 0;
    virtual void noteActivity() = 0;
    virtual double hz() const = 0;
    // Whether the last pointer move the lane sampler's move tap saw came from
    // this computer's own devices; none without a sampler whose tap is
    // installed. Any thread.
    virtual std::optional<bool> lastMoveWasNative() const { return std::nullopt; }
};
struct SessionCursorSetup {
    std::shared_ptr<DispatchQueue> mainQueue;
    bool idleEnabled = false;
    std::string laneHost;  // empty: no lane, control messages only
    int laneVersion = 1;
    std::shared_ptr<SecureSessionTransport> transport;
    // The cursor state now, not yet stamped; none: skip this sample.
    std::function<std::optional<MonitorCursor>()> sample;
    // A state to send, stamped with its sequence (its datagram already written).
    std::function<void(const MonitorCursor&)> sent;
    // The lane leaves from this local address when not empty.
    std::string localAddress;
    // The streamed display and the stream's pixel size, for the lane sampler,
    // which then writes the lane's datagrams (0 Hz: no sampler).
    uint32_t displayID = 0;
    // The pointer and the streamed display's rectangle, callable from the
    // sampler's own queue.
    std::function<std::optional<SessionPointerReading>()> pointer;
    std::function<std::optional<DisplayRect>()> displayBounds;
    int pixelWidth = 0;
    int pixelHeight = 0;
    int samplerHz = 0;
};
// The pointer's picture: premultiplied 0xAARRGGBB pixels, rows from the top,
// its hot spot, a serial that changes whenever its shape changes, and the
// name its cursor theme gave it (empty when it has none).
struct SessionCursorImage {
    uint32_t serial = 0;
    int width = 0;
    int height = 0;
    int hotX = 0;
    int hotY = 0;
    std::vector<uint32_t> argb;
    std::string name = {};
};
struct SessionCursorPort {
    // The pointer's picture now; none when it cannot be read.
    std::function<std::optional<SessionCursorImage>()> cursorImage = [] {
        return std::optional<SessionCursorImage>();
    };
    std::function<std::optional<SessionPointerReading>()> pointer = [] { return std::optional<SessionPointerReading>(); };
    // The display's rectangle on the desktop; none when it has none.
    std::function<std::optional<DisplayRect>(uint32_t displayID)> displayBounds = [](uint32_t) {
        return std::optional<DisplayRect>();
    };
    // The cursor shape's number (0 arrow, 1 I-beam, 2 pointing hand, ...; see
    // CursorTypeLook), read off the desktop's cursor now.
    std::function<int64_t()> cursorType = [] { return int64_t{0}; };
    // "TK_CURSOR_IDLE" and the preference.
    std::function<bool()> idleEnabled = [] { return false; };
    // Starts the poll; none: no cursor updates.
    std::function<std::shared_ptr<SessionCursorPoll>(SessionCursorSetup)> start = [](SessionCursorSetup) {
        return std::shared_ptr<SessionCursorPoll>();
    };
};

// ---- this computer's pointer and keys at stream start
// Each start gives a handle that keeps the relay running; dropping it stops
// the relay. None: the relay could not install its tap (the stream goes on).
struct SessionPointerRelaysPort {
    // Momentum scroll pacing over the display.
    std::function<std::shared_ptr<void>(uint32_t displayID)> startMomentumPacer = [](uint32_t) {
        return std::shared_ptr<void>();
    };
    // The brightness keys over the display: `onStep` (+-1/16) on the tap's thread.
    std::function<std::shared_ptr<void>(uint32_t displayID, std::function<void(double step)> onStep)>
        startBrightnessKeys = [](uint32_t, std::function<void(double)>) { return std::shared_ptr<void>(); };
    // Gesture motion for the display: tells the picture when a system gesture begins.
    std::function<std::shared_ptr<void>(uint32_t displayID)> startGestureMotion = [](uint32_t) {
        return std::shared_ptr<void>();
    };
    // The desktop visit's snapshot when a visit controller runs; none: a fresh one.
    std::function<std::shared_ptr<DesktopVisitSnapshot>()> desktopVisitSnapshot = [] {
        return std::shared_ptr<DesktopVisitSnapshot>();
    };
    // The desktop visit's swipe tap (made only for a receiver that visits).
    std::function<std::shared_ptr<void>(uint32_t displayID, std::shared_ptr<DesktopVisitSnapshot>)>
        startDesktopVisitTap = [](uint32_t, std::shared_ptr<DesktopVisitSnapshot>) { return std::shared_ptr<void>(); };
    // Trackpad home: three fingers bring a pointer the receiver's mouse moved back home.
    std::function<std::shared_ptr<TrackpadHome>(uint32_t displayID, std::shared_ptr<DesktopVisitSnapshot>)>
        startTrackpadHome = [](uint32_t, std::shared_ptr<DesktopVisitSnapshot>) { return std::shared_ptr<TrackpadHome>(); };
    // The desktop's own scrolls over the display (wheels and touchpads), each
    // written into the scroll records below whether or not a pacer runs.
    std::function<std::shared_ptr<void>(uint32_t displayID)> startScrollSource = [](uint32_t) {
        return std::shared_ptr<void>();
    };
    // What the picture's scroll prediction reads of the scrolls the scroll
    // source and the pacer see: the recent events and the last one; none: it
    // never guesses.
    std::shared_ptr<const ScrollEventRing> scrollRing;
    std::function<LastScrollEvent()> lastScrollEvent;
    // Where the picture publishes a captured frame's display time (host
    // nanoseconds) for the pacer's release grid; none: not published.
    std::function<void(uint64_t displayTime)> publishDisplayTime;
};

// ---- receiver settings memory, colour profile and pair summary
// What the session's settings memory needs of the areas above it: the
// service's discovered receivers, the lid, the settings window's
// colour-profile rules (stores given by the session) and the automatic
// configuration's summary lines.
struct SessionSettingsPort {
    std::function<std::vector<DiscoveredReceiver>()> discoveredReceivers = [] {
        return std::vector<DiscoveredReceiver>();
    };
    // The lid owns the display mode while its override is active.
    std::function<bool()> lidOverrideActive = [] { return false; };
    // The colour-profile menu is switched on (true when never set).
    std::function<bool(const UserDefaults& defaults)> colourProfileMenuEnabled = [](const UserDefaults&) {
        return true;
    };
    std::function<std::optional<ColourProfileChoice>(const std::vector<std::string>& keys, UserDefaults& defaults)>
        loadColourProfile = [](const std::vector<std::string>&, UserDefaults&) {
            return std::optional<ColourProfileChoice>();
        };
    std::function<void(const ColourProfileChoice&, const std::vector<std::string>& keys, UserDefaults& defaults)>
        storeColourProfile = [](const ColourProfileChoice&, const std::vector<std::string>&, UserDefaults&) {};
    // The panel's colour-space name is "p3" or "srgb" in any case.
    std::function<bool(const std::optional<std::string>& name)> isPresetColourSpaceName =
        [](const std::optional<std::string>&) { return false; };
    // The choice to apply for a stored one (none gives Display P3).
    std::function<ColourProfileChoice(const std::optional<ColourProfileChoice>& stored, bool imacAllowed)>
        resolveColourProfile = [](const std::optional<ColourProfileChoice>& stored, bool) {
            return stored.value_or(ColourProfileChoice::displayP3());
        };
    // The "[auto]" lines of the automatic configuration for the receiver's
    // display profile and the pair's profile (none when the pair was not
    // measured) against the knob values the receiver reported; none when the
    // facts cannot be built.
    std::function<std::optional<std::vector<std::string>>(const MonitorDisplayProfile&,
                                                          const std::optional<PairProbeProfile>& pairProfile)>
        autoConfigSummaryLines = [](const MonitorDisplayProfile&, const std::optional<PairProbeProfile>&) {
            return std::optional<std::vector<std::string>>();
        };
};

struct SessionNeighbours {
    SessionCursorPort cursor;  // ---- cursor updates and the cursor lane
    SessionPointerRelaysPort pointerRelays;
    SessionCapturePort capture;
    SessionInputPort input;
    SessionBuiltInPort builtIn;
    SessionSoundPort sound;
    SessionDrivePort drive;
    SessionDiagnosticsPort diagnostics;
    SessionGardenPort garden;
    SessionVirtualDisplayPort virtualDisplay;
    SessionAutomationPort automation;
    SessionAutoConfigPort autoConfig;
    SessionPairProbePort pairProbe;
    SessionInputRelayPort inputRelay;
    SessionInboundFeaturesPort features;
    SessionLinkUpPort linkUp;
    SessionStreamingPort streaming;
    SessionVersionGatePort versionGate;
    SessionDiscoveryPort discovery;
    SessionSystemEventsPort systemEvents;  // wake and display reconfiguration
    SessionWatchCapturePort watchCapture;
    SessionServicesPort services;  // heartbeat facts, light readings and the sound relay
    SessionSettingsPort settings;  // receiver settings memory and pair summary
    // The general clipboard (none: the receiver's clipboard is not taken).
    std::shared_ptr<ClipboardPort> clipboard;
    // Where a pinned receiver's nudge key goes (none: not kept).
    std::shared_ptr<NudgeKeyStore> nudgeKeys;
};

}  // namespace tarnwick
