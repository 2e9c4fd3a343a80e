#pragma once
// One session from this computer to one iMac receiver: it dials the receiver
// over the chosen link, follows the connection's states (a refused path, a
// lost USB link, a path that changes), sends the control packets and the
// hello, and ends every link through one teardown. The session outlives its
// links: after a teardown it can connect again at once.
//
// Lives on the main queue: every public function is called there, and every
// report of a connection, timer or path watch hops there first, holding the
// session weakly; a report of a connection that is no longer the session's
// current one is dropped. Its state is kept in plain records by concern;
// published fields are Published<T> (observers hear a change before the value
// holds it).

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "session/DisplaySenderSessionState.hpp"
#include "session/TilePictureChoice.hpp"

namespace tarnwick {

class ReceiverDialConnection;
struct MonitorDisplayTweaks;
class SenderInboundGate;
class SessionServices;
class PairProbeExchange;
struct PairProbeIdentity;
struct PairProbeProfile;
struct PairProbeStartFacts;

class DisplaySenderSession : public std::enable_shared_from_this<DisplaySenderSession> {
public:
    static constexpr uint16_t kControlPort = 54321;
    static constexpr double kConnectTimeout = 5.0;
    static constexpr double kTeardownCloseDelay = 2.0;
    static constexpr double kPolicyRecoveryInterval = 5.0;
    static constexpr double kPolicyProbeTimeout = 2.0;
    static constexpr const char* kFallbackDefaultsKey = "app.tarnwick.preferences.vpnFallbackSocket";

    struct Options {
        DisplaySenderLanguage language = DisplaySenderLanguage::english;
        bool largeCursor = false;
        bool preventDisplaySleep = false;
        bool autoRestartOnWake = false;
        bool audioEnabled = false;
        bool verboseDisplayLogging = false;
        bool windowLayoutAllowed = false;
    };

    static std::shared_ptr<DisplaySenderSession> make(DisplaySenderSessionHost host, Options options);
    ~DisplaySenderSession();
    DisplaySenderSession(const DisplaySenderSession&) = delete;
    DisplaySenderSession& operator=(const DisplaySenderSession&) = delete;

    // ---- commands
    void connect();
    void stopByUser(bool saveArrangement, std::function<void()> completion);
    void teardown(std::optional<DisplaySenderStatusState> status, bool saveArrangement, const std::string& reason,
                  bool endsEarlyAttempt, std::function<void()> completion);
    void reconnectToApplySettings();
    void scheduleApplySettings();
    // One framed control packet: sealed for the link's phase and written on the
    // current connection; dropped without a connection. Never reports errors.
    void sendControl(const Bytes& packet);
    void sendHello();
    // The display-tone message; without a strength, a matched tone's strength
    // nudged by the warmth offset when tone matching is on.
    void sendDisplayTone(std::optional<double> strength);
    MonitorHelloReceiver makeHello();
    void setStatus(const DisplaySenderStatusState& status);
    // Streaming transitions (the capture side calls these).
    void setStreaming(bool streaming);
    void startLinkPathMonitor();
    void handleLinkPathUpdate(const LinkPathUpdate& update);
    bool hasLiveWork() const;
    std::string dialDiagnostics(const std::optional<std::string>& lastState) const;
    // What failed, then the dial's facts under the details label ("Details: …"),
    // so a status line's headline names the failure and its details the dial.
    std::string dialFailure(const std::string& what, const std::string& diagnostics) const;
    std::string receiverDisplayName() const;
    // The receiver's machine family ("iMac", "Mac mini", ...) from its profile.
    std::optional<std::string> receiverModelFamily() const;
    // Watch on the iMac is switched on ("TK_WATCH_ON_IMAC"), the link is up and
    // a watch episode holds this session's capture (paused, or giving it back).
    bool isWatchOnIMacActive() const;
    // The refresh rate of the receiver's virtual display: the "TK_VD_HZ"
    // override, else the automatic configuration's 1 to 240 Hz, else the preset's.
    double virtualDisplayRefreshHz() const;
    // The person confirmed the code of a first pairing.
    void confirmPairingCode();
    void sendInputControlMode();

    // ---- inbound (main queue)
    // Bytes that arrived on `from`: cut into packets and handled in order.
    // Ignored unless `from` is the current connection.
    void receiveInboundBytes(const std::shared_ptr<StreamConnection>& from, const Bytes& bytes);
    // The stream of the current connection ended (closed by the iMac, or failed).
    void inboundStreamEnded(const std::optional<ConnectionError>& error);
    // The stream is corrupt: logged, a pairing block decided, the link ends.
    void inboundStreamFailed(std::exception_ptr error);
    // One packet through the secure phase's rules; throws what ends the stream.
    void routeInboundPacket(MonitorPacketType kind, const Bytes& payload);
    // One packet of ordinary traffic; never throws, drops what it cannot read.
    void dispatchControlPacket(MonitorPacketType kind, const Bytes& payload);
    void applyDisplayProfile(const Bytes& payload);
    // An input event of the receiver (main queue or connection queue).
    void applyRemoteInputEvent(const Bytes& payload);
    void applyClipboard(const Bytes& payload);
    // The off-main path: a gate for the current connection's reader, whose
    // input events inside encrypted records are applied on the connection
    // queue and everything else reaches this session on the main queue.
    std::shared_ptr<SenderInboundGate> makeInboundGate();
    // The off-main reader's input goes (the ordinary receive start and the
    // teardown): from now on nothing it reads is injected.
    void stopInputOffMain();
    // One input event the gate of off-main reader `reader` opened from an
    // encrypted record (connection queue); dropped unless that reader still
    // owns injection and the iMac holds the input.
    void applyRemoteInputEventOffMain(uint64_t reader, const Bytes& payload);
    // Copies the input role, the cursor poll and trackpad home into the state
    // the off-main path reads.
    void updateInputInjectionState();
    // Whether the last pointer move seen here came from this computer's own
    // devices: the cursor lane's move tap when it has one, else trackpad
    // home's tap; none when neither taps. Any thread: off the main queue it
    // reads the injection state's copies under its lock.
    std::optional<bool> lastPointerMoveWasNative() const;
    void applyDisplayTweaksReport(const MonitorDisplayTweaks& report);
    void keepMatchedAutoBrightnessOff(const MonitorDisplayTweaks& report, double now);
    void handleDiagnosticsLog(const Bytes& payload);
    void noteDiagnosticsLogSendResult(const std::optional<ConnectionError>& error);

    // ---- pairing facts the home pages and the setup assistant ask. A keyring
    // that cannot be read quietly (locked, or a prompt holds it) leaves the
    // pin unknown, never "not paired"; it gives no name and no key.
    enum class PinKnowledge { pinned, notPinned, unknown };
    // A pin for this link, else what the store keeps for this receiver.
    PinKnowledge pinKnowledge() const;
    bool hasPinnedReceiver() const { return pinKnowledge() == PinKnowledge::pinned; }
    // The code was confirmed on this link, or the link is sealed, or a pin
    // exists; none while the keyring cannot tell.
    std::optional<bool> isPairedForDisplay() const;
    std::optional<std::string> pairedReceiverName() const;
    std::optional<Bytes> pinnedPublicKey() const;

    // ---- receiver identity
    // The display identity pinned to the first of this receiver's keys (its
    // selection, its computer name, its address) that has one, else the key
    // of the selection; none when neither exists. Auto-connect looks for it.
    std::optional<std::string> identityPinKey() const;
    std::optional<std::string> receiverIdentityKey() const;
    std::optional<std::string> identityKeyFromSelection() const;
    std::vector<std::string> identityCandidateKeys(const MonitorDisplayProfile& profile) const;
    bool hasIdentityPin(const MonitorDisplayProfile& profile) const;
    std::string pinReceiverDisplayIdentity(const MonitorDisplayProfile& profile);
    std::string freshDisplayIdentity(const MonitorDisplayProfile& profile) const;
    // What the display's saved place is kept under: the public key pinned for
    // a paired receiver, else the receiver's own UUID, else its address; never
    // its shown name, which two receivers can share.
    std::string receiverPlaceIdentity(const MonitorDisplayProfile& profile);
    // Calls `done` with the seconds waited once a discovered receiver matches
    // this session, or once `limit` seconds have passed: at once when one
    // matches now, else after checks 0.1 s apart on the main queue. Nothing
    // is called once the session is gone.
    void waitForDiscoveredReceiver(double limit, std::function<void(double waited)> done);
    // Turns the live link into a picture; the link-up calls it once with the
    // receiver's first display profile.
    void startStreaming(const MonitorDisplayProfile& profile);
    // The pipeline's first encoded frame (on the main queue).
    void firstEncodedFrameReceived();
    // A capture has started: the session streams and its capture watchdog runs.
    void streamingStarted();
    // The display the running capture reads, and its line for the views:
    // the X11 capture, or (`viaDisplayStream`) its display-stream fallback.
    void setCaptureDisplay(uint32_t displayID, bool viaDisplayStream);
    // The one way to ask for a capture restart; one at a time, the newest wins.
    void requestCaptureRestart(const std::string& reason, double delay, bool checkHealth);
    // The id of the running pipeline, 0 without one; each new pipeline a new id.
    uint64_t pipelineID();
    // ---- receiver feedback, capture tuning, texts and the stream snapshot
    // One presentation report of the receiver: live figures, live adapt, the
    // pipeline's copy-ahead lead, the summary line and the genlock.
    void handlePresentFeedback(const MonitorPresentFeedback& report);
    // Retunes the running capture in place from the tunables, the automatic
    // configuration and the live-adapt step; only a change reconfigures it.
    void applyCaptureTuning();
    // The texts in the session's language, kept when they describe real displays.
    void updateStatusText(DisplaySenderLanguage language);
    void refreshStreamSummary(DisplayCaptureSource source, DisplayCapturePreset preset);
    // Verbose display logging on: one snapshot at once, then one every 60 s; off: none.
    void startStreamSnapshotTimer(bool verbose);
    // Writes one snapshot line.
    void logStreamSnapshot();
    SessionFeedbackState feedback;

    // ---- wake, display reconfiguration, soft capture restart and watch-on-iMac hooks
    // Follows the machine's sleep, wake and display events (once, at the start).
    void installSystemObservers();
    // The screens woke (also the end of the screen saver or a system wake).
    void handleScreensWake();
    void setMacScreensAsleep(bool asleep);
    void systemWillSleep();
    void refreshNaturalScrolling();
    void handleDisplayReconfiguration(uint32_t display, uint32_t flags);
    void logDisplayReconfiguration(uint32_t display, uint32_t flags, bool ours);
    // The captured virtual display's mode and colour profile, published when
    // they changed; the empty snapshot (always published) without a receiver
    // profile or an online virtual display.
    void updateDisplaySettingsSnapshot();
    // Rebuilds the capture with the link kept; `done` runs once the rebuild was asked for.
    void softRestartCapture(const std::string& label, std::function<void()> done);
    // The rebuild of a soft restart failed: the session stops in full, its
    // status naming the restart and `why` it failed, when that is known.
    void captureRestartFailed(const std::string& label, const std::optional<std::string>& why = std::nullopt);
    // The virtual display's clock guard starts again (after a capture start or
    // a switch of the display mode).
    void restartVirtualClockGuard();
    void pauseCaptureForWatch(std::function<void(bool)> done);
    void resumeCaptureAfterWatch(std::function<void(bool)> done);
    // ---- the watch episode's hold on the capture's side work
    // A capture restart still waiting does nothing; link recovery in flight is cancelled.
    void cancelRecovery();
    // Stops what feeds or watches the stream besides the capture: the cursor
    // lane and timer, the taps, the tick, first-frame, health and tuning
    // timers, the bandwidth monitor, the clock guard, the tone and
    // brightness-follow timers and the sound relay.
    void stopAuxiliaryProducers();
    // The fresh capture of episode `generation` starts: no captured sound goes
    // out and its side starts wait for restartAuxiliaries.
    void beginWatchCapture(uint64_t generation);
    // The resumed picture is shown: the side work starts again.
    void restartAuxiliaries();
    void stopForWatchSleep();
    SessionWakeState wake;
    // ---- pair probe, cable test and automatic configuration
    // Starts the pair probe when its gates pass (the receiver's "ready", the
    // tick, the capture start and a cable test call it).
    void startPairProbe();
    // The payload of a `pairProbe` packet.
    void handlePairProbeMessage(const Bytes& payload);
    // This pair's identity, from this computer and the receiver's profile; none
    // without a profile, its capability or its app version.
    std::optional<PairProbeIdentity> pairProbeIdentity() const;
    // The stored profile of this pair, if any.
    std::optional<PairProbeProfile> cachedPairProbeProfile() const;
    const PairProbeExchange& pairProbe();
    // The person's cable test: the pair probe when the receiver offers it, else
    // the plain burst; a disconnected session dials first.
    void startCableTest();
    // The plain burst over the live link: the rate in Gbit/s, or the error
    // ("No connection" without a link). `done` runs on the main queue.
    void performCableTest(std::function<void(std::optional<double> gbps, std::optional<std::string> error)> done);
    // performCableTest, then the result (or the logged failure) is published.
    void runCableTest();

    SessionHostWiring wiring;
    SessionLinkState link;
    SessionPairingState pairing;
    SessionReceiverReport receiver;
    SessionToneState tone;
    SessionPointerState pointer;
    SessionCaptureState capture;
    SessionSoundState sound;
    SessionWatchState watch;
    SessionLiveFigures live;
    SessionProbeState probe;
    SessionInboundState inbound;
    // ---- heartbeat, brightness, warmth, speaker volume, camera requests and sound on the iMac
    std::unique_ptr<SessionServices> services;

    // ---- input forwarding, pointer requests, show on iMac, step aside and the cursor lane
    SessionForwardState forward;
    InputControlRole effectiveInputRole() const;
    // Sends one input event to the receiver when the route allows it.
    void sendInputEvent(const MonitorInputEvent& event);
    // Releases every key, then every button (0 left, 1 right, 2 other), each through the route rule.
    void sendRelease(const std::vector<uint16_t>& keys, const std::vector<int>& buttons);
    void releaseHeldButtons();
    // The person's (or the service's) choice of the role.
    void setInputControlRole(InputControlRole role);
    // Stores and applies a role without remembering it for the lid (the lid's own changes).
    void applyInputControlRole(InputControlRole role);
    void setReverseTrackpadScrolling(bool value);
    void setDesktopSwipeKey(const std::string& key);
    void updateDesktopVisit();
    // The prompt relay's changed hook: publishes whether the iMac asks something.
    void updateIMacAskingSomething();
    void desktopSwipeKeyDidChange();
    void setWatchInputLease(std::optional<SessionWatchLease> lease);
    void watchInputLeaseDidChange(const std::optional<SessionWatchLease>& previous);
    bool receiverInputActive() const;
    void resetInputInjectionState();
    void setPointerSmoothing(PointerSmoothing choice);
    void pointerSmoothingDidChange(PointerSmoothing old);
    void sendIMacMouseSettings();
    bool displayLooksLikeReceiverMode() const;
    bool instantPointerBlocked() const;
    void setDisplaySettingsSnapshot(const SessionDisplaySnapshot& snapshot);
    void displaySettingsSnapshotDidChange(const SessionDisplaySnapshot& old);
    std::string knownCapabilitiesKey() const;
    void rememberKnownCapabilities();
    // The first display profile of a link: capabilities remembered, smoothing and mouse settings sent.
    void pointerProfileArrived();
    bool canShowOnIMac() const;
    bool canShowOnIMacKind(ShowOnIMacWire::Target kind) const;
    bool sendShowOnIMac(ShowOnIMacWire::Target kind);
    void setStepAsideReason(StepAsideControl::Reason reason, bool begin);
    void handleShowOnIMacStatus(const Bytes& payload);
    void handleStepAside(const Bytes& payload);
    void resetStepAside();
    // The open-pane send completed: remembers the pane unless the receiver already reports the permission.
    static std::function<void(const std::optional<ConnectionError>&)> recordOpenedPane(
        const std::shared_ptr<DisplaySenderSession>& session, const std::string& permission);
    bool stepAsideHeld() const;
    // The cursor machinery of a capture: started at its start, stopped with it.
    void startCursorUpdates();
    // Momentum pacing and the brightness keys for the streamed display.
    void startKeyAndScrollRelays(uint32_t displayID);
    // Gesture motion, the desktop visit's swipe tap and trackpad home, once
    // the pipeline runs; deferred to the main queue for the pipeline of now.
    void deferPipelineInputRelays();
    void startPipelineInputRelays();
    void stopCursorUpdates();
    void sendCursorUpdate(bool force, bool fromTimer);
    void noteCursorActivity();
    // With the tile cursor overlay on, the pointer's picture and hot spot go
    // to the receiver as a `cursorImage` message when they changed (always
    // when forced).
    void sendCursorImage(bool force);
    // The tile knobs as the automatic configuration answers them now.
    StreamKnobs streamKnobs() const;
    // Decides deep colour, scroll copy and the cursor overlay for the picture
    // as the receiver, the switches and the knobs say now, with their log
    // lines (a capture start, and a rebuild after the configuration changed).
    void decideTilePicture(CapturePicture& picture, const MonitorDisplayProfile& profile);

    // ---- receiver settings memory, pane requests, the iMac's log, matching and colour profile
    // Reads the capabilities remembered for this receiver into the published
    // flags; nothing while connected or streaming.
    void restoreKnownCapabilities();
    // Publishes the display mode last used with this receiver.
    void restoreDisplayMode();
    void resolveColourProfile();
    void setSunriseEnabled(bool value);
    // Asks the iMac to open its Accessibility ("accessibility") or Input
    // Monitoring ("inputMonitoring") pane; any other permission name sends nothing.
    void requestIMacOpenPane(std::string_view permission);
    // The iMac app's own log (redacted), or none with a note saying why.
    using IMacLogResult = std::function<void(std::optional<std::string> log, std::string note)>;
    void fetchIMacLog(double timeoutSeconds, IMacLogResult done);
    std::string pairSummaryText() const;
    std::optional<DiscoveredReceiver> selectedDiscoveredReceiver() const;
    std::optional<DiscoveredReceiver> matchingDiscoveredReceiver() const;
    std::vector<std::string> colourProfileReceiverKeys() const;
    void chooseColourProfile(const ColourProfileChoice& choice);
    SessionSettingsMemory settings;

    const DisplaySenderSessionHost& host() const { return host_; }

    // ---- did-sets of the published light, tone, pointer and link properties
    // The menu-bar toggle: stores the choice; its did-set saves it and copies this Mac's tone.
    void setMatchThisMacDisplayTone(bool on) { tone.matchThisMacDisplayTone.set(on); }

private:
    // Hooked once from construction, when the services exist and the start values are in.
    void hookPropertyDidSets();

private:
    DisplaySenderSession(DisplaySenderSessionHost host, Options options);

    // streaming start
    bool startCapturePipeline(const MonitorDisplayProfile& profile);
    bool preflightScreenRecording();
    void prepareWindowLayout(const MonitorDisplayProfile& profile, const std::string& identity);
    // The streaming start's display step: with an iMac met for the first time
    // it first gives discovery up to 2.5 s to name it; `created` hears true,
    // false, or none when the connection changed during that wait.
    void beginStreamingSession(const MonitorDisplayProfile& profile, std::function<void(std::optional<bool>)> created);
    std::optional<bool> createReceiverDisplay(const MonitorDisplayProfile& profile);
    CapturePicture makeCapturePicture(const MonitorDisplayProfile& profile) const;
    void armFirstFrameTimeout();
    void firstFrameTimedOut();
    void startCaptureHealthTimer();
    void startTickTimer();
    void periodicTick();
    void noteUSBLatency();
    // The teardown ends the capture watchdog, the first-frame wait and the clock guard.
    void stopStreamingSupervision();
    CaptureWatchdog& captureWatchdog();
    void relockVirtualDisplayClock(const std::string& reason);
    // ---- receiver feedback, capture tuning, texts and the stream snapshot
    void liveAdaptFromFeedback(const MonitorPresentFeedback& report, double now);
    void replayPresentWindow(const MonitorPresentFeedback& report);
    void stepGenlock(const MonitorPresentFeedback& report, double now);
    void startCaptureTuningTimer();
    void takeCaptureTuningBase();
    void statusTextDidChange();
    void firstPictureDidChange(const std::optional<double>& at);
    void observeTextChanges();

    // construction
    void readStartValues();
    void makeStartTexts();
    void observeOwnChanges();
    void takeSavedBrightness();
    std::string streamSummaryText(DisplaySenderLanguage language, DisplayCaptureSource source,
                                  DisplayCapturePreset preset) const;
    // connect and dial
    // The pairing state of an attempt; `then` carries the connect on once the
    // keychain answered (at once when it is not needed).
    void preparePairing(std::function<void(DisplaySenderSession&)> then);
    void dialPrepared();
    bool prepareSecureSession();
    bool takePairingSnapshot(bool quiet);
    bool applyPairingSnapshot(std::optional<PairingSnapshot> snapshot, std::exception_ptr error);
    void pairingPreparationFailed(std::exception_ptr error);
    // keychain calls on the pairing queue; `answer` runs on the main queue
    // unless the session moved on meanwhile (a teardown, another attempt)
    void askKeyring(std::function<void()> work, std::function<void(DisplaySenderSession&)> answer);
    void keyringAnswered(uint64_t request, const std::function<void(DisplaySenderSession&)>& answer);
    void cancelKeyringWork();
    void replaceSecureSession();
    std::shared_ptr<ReceiverDialConnection> dialReceiver();
    void armConnectDeadline();
    void abandonCableTestDial();
    void connectTimedOut();
    void resetReceiverState();
    // connection states
    void handleConnectionState(const std::shared_ptr<StreamConnection>& from, const ConnectionState& state);
    void handlePathUpdate(const NetworkPathState& path);
    void connectionReady();
    void connectionWaiting(const ConnectionError& error);
    void connectionFailed(const ConnectionError& error);
    void markConnected();
    void startLinkExchanges();
    // Marks the path refused by rules and says so: the connected VPN's block
    // when a VPN is connected, else that a firewall refuses the connection.
    // `how` ("blocked", "failed") and `error` go to the log and the dial state.
    void showPathRefusal(std::string_view how, const std::string& error);
    void setCableLinkDeniedByPolicy(bool denied);
    // The dial had an answer that no rules gave (a refused connect, a wait for
    // another reason, a time-out): the refusal and the status that named it go.
    void clearPathRefusal();
    void recordDialFailure(const ConnectionError& error);
    void scheduleUSBReprobe();
    void reprobeUSBLink();
    void startHeartbeatTimer();
    void sendHeartbeat();
    bool isPolicyDenial(const ConnectionError& error) const;
    // fallback socket
    bool shouldUseFallbackSocket(const ConnectionError& error) const;
    void openFallbackSocket();
    void handleFallbackState(const std::shared_ptr<StreamConnection>& from, const std::string& interfaceName,
                             const ConnectionState& state);
    void startPolicyRecoveryTimer();
    void probePolicyRecovery();
    void migrateBackToNormalPath();
    // inbound
    void startReceiveLoop(const std::shared_ptr<StreamConnection>& connection);
    // The receiver fell silent on the link: it ends as a dropped link does.
    void linkFellSilent();
    void startOffMainReading(const std::shared_ptr<StreamConnection>& connection);
    void receivedBytes(const std::shared_ptr<StreamConnection>& from, const Bytes& bytes);
    void streamEnded(const std::shared_ptr<StreamConnection>& from, const std::optional<ConnectionError>& error);
    void handleHelloProfile(const Bytes& payload);
    bool refusedReceiverVersion(const Bytes& profile);
    PairingDecision decidePairing(const Bytes& payload) const;
    void beginReconnect(const PairedReceiver& pin, const Bytes& payload);
    void beginEnrolment(const Bytes& payload);
    void enrolWithIdentity(const std::shared_ptr<StreamConnection>& connection, const Bytes& payload,
                           std::variant<NoiseKeyPair, PairingStoreFailure> identity);
    PairingLink::Config channelConfig(NoiseKeyPair identity, std::string localName, const Bytes& payload) const;
    void handleChannelRecord(MonitorPacketType kind, const Bytes& payload);
    void handleSecureOutcome(int outcome, std::vector<SecureSessionPacket> packets,
                             const std::shared_ptr<StreamConnection>& connection);
    void pinEnrolledReceiver(const std::shared_ptr<StreamConnection>& connection);
    void pairingNotKept(const PairingStoreFailure& failure);
    void enrolledReceiverPinned(const std::shared_ptr<StreamConnection>& connection, std::optional<PairedReceiver> pin,
                                std::exception_ptr error);
    void secureLinkEstablished(std::vector<SecureSessionPacket> packets,
                               const std::shared_ptr<StreamConnection>& connection);
    void linkUp(const Bytes& profilePayload);
    void startDisplayToneTimer();
    std::optional<PairingBlock> pairingBlockForFailure(std::exception_ptr error, bool& countedFault);
    // The receiver answered the handshake with a reject packet: the attempt
    // ends as refused, not as a corrupt stream.
    void pairingRefused(const SecureSessionEnd& end);
    // The block's line in the session's language, as the home page words it.
    std::string pairingBlockText(const PairingBlock& block) const;
    bool inputAllowedByPhase(const char* what);
    void runControlKind(const MonitorInputEvent& event);
    void refreshLinkedProfile(const MonitorDisplayProfile& profile);
    void publishReceiverCapabilities(const MonitorDisplayProfile& profile);
    void rememberReceiverForNudges(const MonitorDisplayProfile& profile);
    void saveNudgeCredential(const MonitorDisplayProfile& profile);
    void startClockProbe(const MonitorDisplayProfile& profile);
    void applyCameraState(const Bytes& payload);
    void applyTileRefresh(const Bytes& payload);
    void applyReceiverCondition(const Bytes& payload);
    void finishBetaLogsWaiter(const BetaLogsAnswer& answer);
    // teardown
    bool holdForIMacOnly(const std::string& reason);
    void keepIMacOnlySafe(uint32_t display, uint32_t flags);
    void retryIMacOnlyRestore();
    void stopLinkWork();
    void releaseConnection(const std::optional<DisplaySenderStatusState>& status, const std::string& reason,
                           std::function<void()> completion);
    void resetLinkFields(const std::optional<DisplaySenderStatusState>& status);
    void resetLinkTexts();
    void sendTeardownAndClose(const std::string& reason, std::shared_ptr<StreamConnection> connection,
                              std::function<void()> completion);
    void stopCapturePipeline();
    void writeSealedRecord(ByteView record);
    // pair probe
    PairProbeExchange& pairProbeExchange();
    std::optional<PairProbeStartFacts> pairProbeStartFacts();
    void resetPairProbe();
    void pairProbeReady(const std::map<std::string, std::string>& current);
    void reviewAutoConfigAfterProbe(const PairProbeProfile& profile);
    bool runRequestedCableTest(const MonitorDisplayProfile& profile);
    // Seals one framed packet on this connection and transport; the completion
    // hears the write's error (a sealing failure cancels the connection).
    static void sendSealedProbePacket(const std::shared_ptr<StreamConnection>& connection,
                                      const std::shared_ptr<SecureSession>& secure, const Bytes& framed,
                                      std::function<void(std::optional<std::string>)> completion);
    // receiver settings memory and matching
    void startSettingsMemory();
    void selectedReceiverIDDidChange();
    void receiverIPDidChange(const std::string& oldAddress);
    void clearReceiverHints();
    void recordOpenedPane(const std::weak_ptr<StreamConnection>& sentOn, const std::string& permission,
                          const std::optional<ConnectionError>& error);
    // One framed control packet like sendControl, whose write reports to `completion`.
    void sendControl(const Bytes& packet, SendCompletion completion);
    // The pin the store keeps for this receiver, read quietly: a pin or none,
    // and no answer at all when the keyring cannot be read now.
    std::optional<std::optional<PairedReceiver>> storedPairingPin() const;
    // main-queue helpers
    SessionWorkItem scheduleOnMain(double delaySeconds, std::function<void(DisplaySenderSession&)> work);
    void onMain(std::function<void(DisplaySenderSession&)> work);
    static void cancelWork(SessionWorkItem& item);
    std::string text(std::string_view key) const;

    DisplaySenderSessionHost host_;
    std::shared_ptr<SessionStreamingBinding> streamingBinding_;
    SubscriptionSet ownChanges_;  // declared last: it goes first
};

}  // namespace tarnwick
