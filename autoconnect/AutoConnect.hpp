#pragma once
// The app-long controller that connects this computer to its saved iMac
// unasked. Every handler turns what it saw into one policy event, and the
// runner (`perform`) logs the returned actions with a reason and carries them
// out: dial (a lookup over Bonjour on the cable interfaces and the saved cable
// pairs, then the service's first session), disconnect, schedule or cancel a
// retry. It watches the cable monitor (debounced link changes, flaps, the
// steady-link wait, the idle restart), the followed session's state, the
// screens, lock, sleep and wake. Every line of its log starts "[autoconnect] ".
// Main queue only: an off-queue call is refused with a log line (asserted in
// debug builds). Timers are the `clock`'s scheduled blocks, cancelled by
// generation.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "autoconnect/AutoConnectLookup.hpp"
#include "autoconnect/AutoConnectPolicy.hpp"
#include "autoconnect/AutoConnectSession.hpp"
#include "autoconnect/BridgeProbe.hpp"
#include "autoconnect/CableMonitor.hpp"
#include "autoconnect/ReconnectStateMachine.hpp"
#include "discovery/NudgeDetector.hpp"
#include "links/LinkRecovery.hpp"
#include "links/ThunderboltHealth.hpp"
#include "platform/Clock.hpp"
#include "platform/Published.hpp"

namespace tarnwick {

class CableReceiverDiscovery;
class UserDefaults;

inline constexpr const char* kAutoConnectOnCableKey = "app.tarnwick.preferences.autoConnectOnCable";
inline constexpr const char* kAutoConnectCablePairKey = "app.tarnwick.preferences.autoConnect.cable.v1";
inline constexpr const char* kAutoConnectThunderboltPairKey = "app.tarnwick.preferences.autoConnect.cable.v1.thunderbolt";

// The setting: a stored Bool, else (missing or another type) on.
bool readAutoConnectOnCable(const UserDefaults& defaults);
// `TK_DIRECT_TB_DIAL`: off only when exactly "0".
bool directThunderboltDialFromEnvironment(const std::string& value);

class AutoConnect : public std::enable_shared_from_this<AutoConnect> {
public:
    struct Parts {
        AutoConnectService service;
        std::shared_ptr<CableMonitor> monitor;
        // Null: no Bonjour browse on the cable interfaces.
        std::shared_ptr<CableReceiverDiscovery> cableDiscovery;
        std::shared_ptr<UserDefaults> defaults;
        Clock clock;
        std::function<double()> wallClock;
        // The process runs under a test harness: auto-connect never starts unless `injectedAttempt` is set.
        bool testHost = false;
        bool directThunderboltDial = true;
        // Whether the person allows the USB link.
        std::function<bool()> usbEnabled = [] { return false; };
        // Tells the cable-nudge controller (screens asleep, screen locked, cable up).
        std::function<void(bool, bool, bool)> sayMacState = [](bool, bool, bool) {};
        // Gives this computer's own display its picture back when the cable goes.
        std::function<void()> restorePrimaryDisplay = [] {};
        // Whether the caller runs on the main queue.
        std::function<bool()> onMainQueue = [] { return true; };
        // Test seams: every log line, and a dial in place of the session's.
        std::function<void(const std::string&)> logSink;
        std::function<void(const AutoConnectLookup::Target&)> injectedAttempt;
        // The screens' state as start finds it: asleep (the screen saver on), and locked.
        std::function<bool()> screensAreAsleep = [] { return false; };
        std::function<bool()> screenIsLocked = [] { return false; };
        // When the cable-nudge controller last asked the iMac to nap (wall-clock seconds), if ever.
        std::function<std::optional<double>()> lastNapRequest = [] { return std::optional<double>(); };
        // Reads the Thunderbolt ports once a cable tick. Empty: nothing plugged in.
        std::function<ThunderboltSnapshot()> thunderboltSnapshot;
        // When set, replaces the scan of the USB cable addresses (interface index → addresses).
        std::function<AutoConnectLookup::AddressMap()> addressSnapshot;
        // Watches the links and addresses of the interfaces (the standby link);
        // `changed` runs on the main queue. The handle keeps the watch alive.
        std::function<std::shared_ptr<void>(std::function<void()> changed)> watchStandbyLink;
        // Opens and closes one TCP connection from `local` to `host`:`port`
        // (1 s time-out) and answers on the main queue whether it was accepted.
        // Empty: the bridge is not probed.
        BridgeProber bridgeProber;
    };

    static std::shared_ptr<AutoConnect> make(Parts parts);
    ~AutoConnect();

    // Starts once: the cable monitor, the 1 s cable tick, the session watch.
    void start();
    void refresh();
    // The id of the session auto-connect watches, if any.
    std::optional<std::string> watchedSessionID() const;

    // ---- events from the service, the session and the system
    void setEnabled(bool enabled);
    // The person asked for a connection of the first session.
    void userRequestedLookup();
    // The events below that name a session act only when it is the session
    // auto-connect follows; any other session's leave auto-connect as it is.
    void userStoppedSession(const std::string& sessionID);
    // The session's connection, dialled by auto-connect, ended before any picture.
    void connectionEndedBeforePicture(const std::string& sessionID);
    // The person answered the session's pairing block (the alert, the pairing
    // panel, the home pages): the block goes and the policy starts over as the
    // setting says; with `runActions` what it answers is carried out.
    void userActedOnPairing(const std::string& sessionID, bool runActions = true);
    // The iMac's receiver app is updating (Update Now): auto-connect holds until it is over.
    void setIMacUpdating(bool updating);
    void screenLockChanged(bool locked);
    void screensSleepChanged(bool asleep);
    void macWillSleep();
    void macDidWake();
    void pictureReturned();
    // The cable monitor's state changed (its handler): the cable counts as
    // unsettled until 5 s pass without another change; then as `cableStateChanged`.
    void cableMonitorChanged(const CableMonitor::State& state);
    // The cable state as a refresh or tick reads it.
    void cableStateChanged(const CableMonitor::State& state);
    void cablePeersFound(const std::vector<AutoConnectLookup::Peer>& peers);
    void cableTick();
    // The interfaces of the standby link changed.
    void standbyLinkChanged();

    // ---- published: the cable nudges write the first three through their
    // hooks; the home window and the notices watch them.
    Published<CableWakeState> cableWakeState{CableWakeState::noAdapter};
    Published<bool> iMacBusy{false};
    Published<bool> iMacAdvisesReplug{false};
    // After each batch of policy actions: the person stopped the session
    // (auto-connect on), or auto-connect is off.
    const Published<bool>& waitingForUserState() const { return waitingForUser_; }
    // Calls back when any published value changes (before it is stored: read
    // them on a later turn): the four above, the cable state and whether it
    // settled, the Thunderbolt health, the bridge's repair steps and quiet
    // port, the hold for the iMac's update and the pairing block. Each is set
    // only when it changes. The token ends the watch.
    Subscription watchPublished(std::function<void()> changed);

    // The cable nudges' recovery probe: whether auto-connect is bringing the
    // picture back (a lookup, a dial's watchdog, a retry or a link recovery
    // under way) and whether a USB cable link could carry it.
    NudgeHold::Probe nudgeRecoveryProbe() const;

    // ---- state read by the windows and tests
    const AutoConnectPolicy& policy() const { return policy_; }
    CableMonitor::State cableState() const { return cableState_.get(); }
    bool waitingForUser() const { return waitingForUser_.get(); }
    bool lookupRunning() const { return lookup_.has_value(); }
    const ReconnectStateMachine& reconnect() const { return reconnect_; }
    std::optional<PairingBlock> pairingBlock() const { return pairingBlock_.get(); }
    bool heldForIMacUpdate() const { return heldForIMacUpdate_.get(); }
    ThunderboltHealth::State thunderboltHealth() const { return thunderboltHealth_.get(); }
    // Why a dial to `target` happens, for the pairing pre-check: 11 a USB dial
    // with a failover target kept, 6 after a wake, 9 after an address change, 7
    // a cable or bridge reset with a recovery attempt running, else 0.
    int dialReason(const AutoConnectLookup::Target& target) const;
    // Test seams: the last interruption and the failover target as they stand.
    LinkRecovery& linkRecoveryForTesting() { return linkRecovery_; }
    void keepFailoverTargetForTesting(std::optional<AutoConnectLookup::Target> target) {
        failoverTarget_ = std::move(target);
    }
    // True once the cable state has not changed for 5 s.
    bool cableSettled() const { return cableSettled_.get(); }
    // 0, 20 or 320: how long the Thunderbolt bridge has been dead, in steps.
    int cableRepairSeconds() const { return cableRepairSeconds_.get(); }
    // The USB-C port that shows an adapter in Thunderbolt mode but no iMac.
    std::optional<int> quietThunderboltPort() const { return quietThunderboltPort_.get(); }
    bool isBusy() const;
    bool cableUp() const;
    bool usbAllowed() const;
    // The Thunderbolt link's health as the live cable state shows it.
    ThunderboltHealth::State currentThunderboltHealth() const;

    // The runner: logs the reason with the actions, then carries them out.
    void perform(const std::vector<AutoConnectPolicy::Action>& actions, const std::string& reason);
    void log(const std::string& text) const;
    void logThrottled(const std::string& text);

private:
    // A scheduled block that can be cancelled or replaced: each arm raises the
    // generation, and a block runs only while its generation is current.
    struct Work {
        uint64_t generation = 0;
        bool pending = false;
    };

    explicit AutoConnect(Parts parts);
    bool checkMainQueue(const char* what) const;
    // Before start: nothing seen, the USB gate open.
    static CableMonitor::State startingCableState();
    void arm(Work& work, double seconds, std::function<void(AutoConnect&)> block);
    static void cancel(Work& work);
    std::vector<AutoConnectPolicy::Action> apply(AutoConnectPolicy::EventKind kind, bool value = false);
    bool preparing() const;

    // lookups and dialling
    void attempt();
    void disconnect();
    void scheduleRetry(double seconds);
    void retryTimerFired();
    void startCableDiscovery();
    void evaluateLookup(double elapsed);
    void cancelLookup(const std::shared_ptr<AutoConnectSession>& session, bool sessionGone);
    void giveUpLookup(double elapsed);
    void stopLookup(bool keepDiscovery, bool keepUserRequest);
    void cableChosen(const AutoConnectLookup::Target& target, const std::shared_ptr<AutoConnectSession>& session,
                     const std::optional<std::string>& message);
    void connect(const AutoConnectLookup::Target& target, const std::shared_ptr<AutoConnectSession>& session,
                 const std::optional<std::string>& message);
    void noStreamWatchdogFired(const std::string& sessionID, const AutoConnectLookup::Target& target);
    void receiverNotListening();
    bool tryDirectUSBDial(const std::shared_ptr<AutoConnectSession>& session);
    AutoConnectLookup::Lookup makeLookup(const AutoConnectSession& session) const;
    AutoConnectLookup::AddressMap bridgeAddressesByIndex() const;
    AutoConnectLookup::AddressMap currentUSBAddresses() const;
    // The interfaces the cable discovery browses on: those with bridge or USB addresses.
    std::set<uint32_t> cableInterfaceIndices() const;
    std::string cablePairServiceName(const AutoConnectSession& session) const;
    void rememberCablePair();
    void rememberThunderboltPair();
    void rememberStreamTarget();
    bool savedPairWakesOnConnect() const;
    void endLookupSideEffects();

    // links
    void applyLinkChange(bool up);
    void scheduleSteadyLinkCheck(double seconds);
    void steadyLinkElapsed(double seconds);
    void restartIfIdle();
    void linkInterrupted(LinkRecovery::Interruption interruption, const std::string& reason);
    void refreshWarmStandby();
    void probeThunderboltBridge();
    void trackThunderboltHealth();
    void thunderboltHealthChanged(ThunderboltHealth::State health);
    void moveToUSBCableIfPresent();
    void bridgeProbeAnswered(bool answered, const std::string& sessionID, const AutoConnectLookup::Target& target);

    // the followed session
    void watchSession(const std::shared_ptr<AutoConnectSession>& session);
    void sessionStateChanged();
    void pairingBlocked(const PairingBlock& block);
    // The pairing block is lifted: the policy starts over as the setting says;
    // with `runActions` what it answers is carried out.
    void actedOnPairing(bool runActions);
    bool isWatched(const std::string& sessionID) const;
    bool streamingNow() const;
    // A watch on the iMac holds the followed session: the link is left to it.
    bool watchHoldsSession() const;

    Parts parts_;
    AutoConnectPolicy policy_;
    ReconnectStateMachine reconnect_;
    LinkRecovery linkRecovery_;
    // Published (read through their getters, set on change only).
    Published<CableMonitor::State> cableState_;
    bool started_ = false;
    Published<bool> waitingForUser_{false};
    Published<std::optional<PairingBlock>> pairingBlock_;
    Published<bool> heldForIMacUpdate_{false};

    // lookups
    std::optional<AutoConnectLookup::Lookup> lookup_;
    std::string lookupSessionID_;
    double lookupWindow_ = 3.0;
    std::vector<AutoConnectLookup::Peer> lookupPeers_;
    bool discoveryActive_ = false;
    std::set<uint32_t> discoveryIndices_;
    bool userRequestedLookup_ = false;
    // A lookup the person started while the Thunderbolt link was unhealthy: it may use USB.
    bool manualUSBLookup_ = false;
    std::optional<AutoConnectLookup::Lookup> standbyLookup_;
    std::optional<AutoConnectLookup::Target> streamTarget_;
    std::optional<AutoConnectLookup::Target> failoverTarget_;
    int directDialMisses_ = 0;
    double directDialPausedUntil_ = -1e300;
    std::map<std::string, double> guardLastLogged_;
    Work retryWork_, attemptWatchdog_, lookupDeadline_, linkWork_, stableWork_, tickWork_, guideWork_;
    Published<bool> cableSettled_{false};

    // links
    bool reportedLinkUp_ = false;
    std::optional<double> linkDownAt_;
    std::optional<CableMonitor::State> lastBridgeState_;
    std::vector<std::string> peersWhileUp_, peersBeforeDrop_;
    std::optional<double> thunderboltLostAt_;
    bool lastUSBAllowed_ = false;
    struct ThunderboltHandBack {
        double changedAt = 0;
        std::optional<double> firstAnswer;
    } handBack_;
    bool bridgeProbeInFlight_ = false;
    uint64_t bridgeProbeGeneration_ = 0;
    double lastBridgeProbeAt_ = -1e300;
    std::optional<AutoConnectLookup::Target> bridgeProbeCandidate_, bridgeProbeTarget_;
    ThunderboltHealthTracker thunderboltTracker_;
    Published<ThunderboltHealth::State> thunderboltHealth_{ThunderboltHealth::State::absent};
    Published<int> cableRepairSeconds_{0};
    Published<std::optional<int>> quietThunderboltPort_;
    bool loggedAdapterFault_ = false;
    std::shared_ptr<void> standbyLinkWatch_;
    int idleSamples_ = 0;
    std::optional<double> idleSince_;

    // the followed session
    std::shared_ptr<AutoConnectSession> watchedSession_;
    std::shared_ptr<void> sessionWatch_, sessionsWatch_;
    bool sessionWatched_ = false;
    bool wasLive_ = false, wasStreaming_ = false, wasConnected_ = false;
    std::optional<double> streamInterruptedAt_;
    // The session's capture profile when it went down, given back when the picture returns.
    std::optional<AutoConnectSession::CaptureProfile> profileBeforeReconnect_;
    int failuresAfterConnect_ = 0;
    struct PictureReturnClock {
        std::optional<double> droppedAt;
        bool asleep = false;
        bool streamingBeforeSleep = false;
    } pictureReturn_;
};

}  // namespace tarnwick
