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

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "links/LinkManager.hpp"
#include "links/StreamConnection.hpp"
#include "links/TransportKind.hpp"
#include "links/USBTransportHealthMonitor.hpp"
#include "pairing/PairingPolicy.hpp"
#include "pairing/SecureSession.hpp"
#include "platform/Published.hpp"
#include "protocol/InputMessages.hpp"
#include "protocol/SessionMessages.hpp"
#include "protocol/SharedChoices.hpp"
#include "session/DisplaySenderSessionHost.hpp"
#include "session/DisplaySenderStatusState.hpp"

namespace tarnwick {

class DispatchTimer;
class VideoPipelinePort;
class ReceiverDialConnection;

// A cancellable piece of delayed main-queue work.
using SessionWorkItem = std::shared_ptr<bool>;

enum class CablePortOutcome { untried, failed, answered };

// The session's repeating timers; a teardown drops all but the snapshots.
struct SessionTimers {
    std::shared_ptr<DispatchTimer> fps, heartbeat, firstFrame, streamSnapshots, captureHealth;
};

struct CaptureRestarts {
    bool inProgress = false;
    uint64_t newestTicket = 0;
};

struct PointerFollow {
    uint32_t displayID = 0;
    std::optional<MonitorCursor> lastSent;
};

enum class DisplayJoinDecision { waitForPicture, joinDesktop, removeDisplay };
struct DisplayJoinPolicy {
    DisplayJoinDecision decision = DisplayJoinDecision::waitForPicture;
    std::optional<double> sessionStartedAt;
    std::optional<double> pictureAt;
};

struct PairProbeGate {
    bool picturePresented = false, attempted = false, demand = false;
};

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
    MonitorHelloReceiver makeHello();
    void setStatus(const DisplaySenderStatusState& status);
    // Streaming transitions (the capture side calls these).
    void setStreaming(bool streaming);
    void startLinkPathMonitor();
    void handleLinkPathUpdate(const LinkPathUpdate& update);
    bool hasLiveWork() const;
    std::string dialDiagnostics(const std::optional<std::string>& lastState) const;
    std::string receiverDisplayName() const;
    // The person confirmed the code of a first pairing.
    void confirmPairingCode();

    // ---- host wiring and identity
    struct HostWiring {
        std::string id;               // UUID text of the session object
        std::string pairingRecordID;  // UUID text
        std::string healthSessionID;  // a new UUID text at every connect
        bool windowLayoutAllowed = false;
        bool restoredIMacOnly = false;
        bool extendedArrangementRecordingArmed = false;
        std::set<uint32_t> displaysBeforeOurs;
    } wiring;

    // ---- connection, link and status
    struct LinkState {
        Published<bool> isConnected{false};
        Published<bool> isReconnecting{false};
        Published<bool> isStreaming{false};
        Published<CablePortOutcome> cablePortOutcome{CablePortOutcome::untried};
        Published<std::string> statusText;
        DisplaySenderStatusState statusState = DisplaySenderStatusState::ready();
        Published<bool> isCableLinkDeniedByPolicy{false};
        Published<TransportKind> transportKind{TransportKind::thunderboltBridge};
        Published<std::string> localInterfaceIP;
        Published<std::string> selectedReceiverID;
        Published<std::string> receiverIP;
        Published<int64_t> connectRefusals{0};
        std::shared_ptr<StreamConnection> connection;
        bool isUsingFallbackSocket = false;
        std::shared_ptr<DispatchTimer> policyRecoveryTimer;
        std::shared_ptr<StreamConnection> recoveryProbe;
        SessionWorkItem recoveryProbeDeadline;
        std::optional<bool> vpnFallbackSocketEnabled;
        Bytes inboundBytes;
        SessionWorkItem connectDeadline;
        LinkSelector linkSelector;
        SessionWorkItem linkRecoveryWorkItem;
        SessionWorkItem applySettingsWork;
        std::optional<std::string> connectInterfaceName;
        std::optional<std::string> lastDialState;
        std::optional<std::string> cursorLaneHost;
        bool endsAttemptWhenRefused = false;
        bool earlyAttemptPolicyStarted = false;
        std::function<void()> onEarlyConnectionEnded;
        std::function<void()> testDial;
        uint64_t heartbeatsSent = 0;
        int64_t clearProfilesDropped = 0;
        Bytes firstHello;
        std::optional<Bytes> firstProfile;
        int64_t teardownCount = 0;
        SessionTimers timers;
        std::unique_ptr<LinkPathWatch> linkPathMonitor;
        bool generalPathWasUp = false;
        bool monitorsLinkPath = true;
        bool stoppedForLinkPathChange = false;
        bool watchReconnectInhibited = false;
        SessionWorkItem iMacOnlyRestoreRetry;
    } link;

    // ---- pairing and the secure layer
    struct PairingState {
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
        // The six-digit code of a first pairing, shown until the person confirms it.
        Published<std::optional<std::string>> pairingCode;
    } pairing;

    // ---- what the receiver reports
    struct ReceiverReport {
        std::optional<MonitorDisplayProfile> activeProfile;
        std::optional<bool> receiverSupportsHEVCDecodeHint;
        std::optional<int64_t> receiverOpenPaneVersion;
        std::optional<int64_t> receiverDesktopVisitVersion;
        std::optional<int64_t> receiverStepAsideVersion;
        std::optional<int64_t> receiverShowOnIMacVersion;
    } receiver;

    // ---- brightness, warmth and tone
    struct ToneState {
        Published<bool> sunriseEnabled{true};
        bool reduceMotion = false;
    } tone;

    // ---- pointer, cursor and input
    struct PointerState {
        PointerFollow pointer;
        uint32_t cursorLaneGeneration = 0;
        bool largeCursor = false;
    } pointer;

    // ---- capture and streaming
    struct CaptureState {
        Published<DisplaySenderLanguage> language{DisplaySenderLanguage::english};
        Published<DisplayCapturePreset> capturePreset{DisplayCapturePreset::standard1440p};
        Published<DisplayCaptureSource> captureSource{DisplayCaptureSource::desktopMirror};
        bool preventDisplaySleep = false;
        bool autoRestartOnWake = false;
        bool verboseDisplayLogging = false;
        std::shared_ptr<VideoPipelinePort> pipeline;
        CaptureRestarts captureRestarts;
        uint64_t captureOwner = 0;
        DisplayJoinPolicy displayJoinPolicy;
        int64_t framesSentAtLastTick = 0;
        bool firstFrameDelivered = false;
        Published<std::optional<double>> firstPictureAt;
    } capture;

    // ---- sound
    struct SoundState {
        Published<bool> audioEnabled{false};
        Published<double> volume{0.5};
    } sound;

    // ---- live figures and diagnostics
    struct LiveFigures {
        std::shared_ptr<USBTransportHealthMonitor> usbTransportHealth = std::make_shared<USBTransportHealthMonitor>();
    } live;

    // ---- pair probe and automatic configuration
    struct ProbeState {
        PairProbeGate pairProbeGate;
        std::optional<std::string> pairProbeID;
        std::optional<std::string> pairProbeSkipReason;
        std::optional<double> sessionVDRefresh;
        Published<bool> isCableTesting{false};
        bool dialledForCableTest = false;
    } probe;

    const DisplaySenderSessionHost& host() const { return host_; }

private:
    DisplaySenderSession(DisplaySenderSessionHost host, Options options);

    // connect and dial
    bool preparePairing();
    bool prepareSecureSession();
    void replaceSecureSession();
    std::shared_ptr<ReceiverDialConnection> dialReceiver();
    void armConnectDeadline();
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
    void reportVPNBlock(bool waiting);
    void setCableLinkDeniedByPolicy(bool denied);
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
    void receivedBytes(const std::shared_ptr<StreamConnection>& from, const Bytes& bytes);
    void streamEnded(const std::shared_ptr<StreamConnection>& from, const std::optional<ConnectionError>& error);
    void handleInboundPacket(const MonitorPacket& packet);
    void beginSecureNegotiation(const Bytes& profilePayload);
    // teardown
    bool holdForIMacOnly(const std::string& reason);
    void retryIMacOnlyRestore();
    void stopLinkWork();
    void releaseConnection(const std::optional<DisplaySenderStatusState>& status, const std::string& reason,
                           std::function<void()> completion);
    void resetLinkFields(const std::optional<DisplaySenderStatusState>& status);
    void sendTeardownAndClose(const std::string& reason, std::shared_ptr<StreamConnection> connection,
                              std::function<void()> completion);
    void stopCapturePipeline();
    void writeSealedRecord(ByteView record);
    // main-queue helpers
    SessionWorkItem scheduleOnMain(double delaySeconds, std::function<void(DisplaySenderSession&)> work);
    void onMain(std::function<void(DisplaySenderSession&)> work);
    static void cancelWork(SessionWorkItem& item);
    std::string text(std::string_view key) const;

    DisplaySenderSessionHost host_;
};

}  // namespace tarnwick
