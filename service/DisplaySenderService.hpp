#pragma once
// The app-wide model of the sender: the sessions to the iMacs in the person's
// order, the published preferences, this machine's link interfaces, the
// discovered receivers, and the operations that keep them together (adding,
// restoring, saving and forgetting sessions, matching receivers, moving a
// session between the Thunderbolt bridge and the USB cable, the input-control
// role, stopping everything, quitting and relaunching).
//
// Lives on the main queue: every public function is called there, and the
// only work sent elsewhere is the language broadcast (ServicePorts). Sessions
// are compared by identity. Closures it hands out hold it weakly and do
// nothing once it is gone. The list is saved at most once per main-queue
// turn, as sorted-key JSON under "app.tarnwick.preferences.sessions.v1".

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "discovery/DiscoveredReceiver.hpp"
#include "links/LinkManager.hpp"
#include "links/LocalLinkInterface.hpp"
#include "links/TarnTransport.hpp"
#include "links/USBLinkDetector.hpp"
#include "links/VPNMonitor.hpp"
#include "platform/Published.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/TarnPermission.hpp"
#include "service/AppLinks.hpp"
#include "service/LocalLinkInterfaces.hpp"
#include "service/ServicePorts.hpp"
#include "session/DisplaySenderSessionHost.hpp"

namespace tarnwick {

class DisplaySenderSession;
class NudgeKeyStore;
class UserDefaults;
struct AutomationTaskSlot;
struct PersistedSession;

// A one-shot countdown: the action runs once, when the last expected
// completion arrives; later completions do nothing.
class CompletionBarrier {
public:
    CompletionBarrier(int64_t remaining, std::function<void()> action);
    void complete();
    int64_t remaining() const { return remaining_; }

private:
    int64_t remaining_;
    std::function<void()> action_;
};

// The configuration picture of one session that the set-up check list reads.
struct ConfigurationDiagnosticSnapshot {
    struct Grant {
        bool needed = false;
        std::optional<bool> given;
        bool operator==(const Grant&) const = default;
    };
    struct Path {
        bool expectsThunderbolt = false;
        std::optional<std::string> interface;
        std::optional<double> measuredRate;
        bool refusedByPolicy = false;
        std::optional<DetectedVPN> vpn;
        bool operator==(const Path&) const = default;
    };
    struct Receiver {
        std::string address;
        bool profileKnown = false;
        std::optional<bool> decodesHEVC;
        std::optional<int64_t> openPaneVersion;
        std::set<TarnPermission> openedPanes;  // panes the receiver opened at this computer's request
        bool operator==(const Receiver&) const = default;
    };
    bool screenRecordingGranted = false;
    bool pictureNeedsHEVC = false;
    Path path;
    Receiver receiver;
    Grant senderInputMonitoring, senderAccessibility, receiverInputMonitoring, receiverAccessibility;
    bool operator==(const ConfigurationDiagnosticSnapshot&) const = default;
};

struct IMacInputPermissionIssue {
    TarnPermission permission = TarnPermission::accessibility;
    bool canOpenOnIMac = false;
    bool operator==(const IMacInputPermissionIssue&) const = default;
};

// The published preferences (loaded at construction without their setters).
struct ServicePreferences {
    Published<DisplaySenderLanguage> language{DisplaySenderLanguage::english};
    Published<bool> showsMenuBarIcon{true};
    Published<bool> largeCursor{false}, preventDisplaySleep{false}, sleepWithMac{true}, autoRestartOnWake{true},
        autoConnectOnCable{true}, reverseTrackpadScrolling{false};
    Published<PreferredLinkType> preferredLinkType{PreferredLinkType::automatic};
    Published<bool> preferUSBSuperSpeed{false};
    Published<TarnUSBLinkMode> usbLinkMode{TarnUSBLinkMode::automatic};
    Published<bool> halvaneWarmth{false};
    double manualNightShiftStrength = 0.5;
    Published<bool> openAtLogin{false};
    Published<bool> momentumPacing{true};
    double momentumReleasePhase = 0, momentumEarlyMs = 0, momentumGridOffsetMs = 0;
    Published<bool> gpuStagingPath{true};
    Published<bool> builtinRefresh60WhileStreaming{false};
    Published<bool> verboseDisplayLogging{false};
    Published<bool> audioEnabled{true};
};

struct DisplaySenderServiceSetup {
    // The service's own settings, and the standard settings (where the
    // "sleepWithMac" fallback, the lid setting and the automation's trust
    // marks live). The app passes the same store twice.
    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<UserDefaults> standardDefaults;
    // Handed to every session (its settings store becomes `defaults`).
    DisplaySenderSessionHost sessionHost;
    LinkInterfaceSystem links;
    ServicePorts ports;
    // The nudge keys (forgotten with their iMac); the pairing items are the
    // session host's pairing coordinator's.
    NudgeKeyStore* nudgeKeys = nullptr;
    std::vector<std::string> preferredLanguages;
    // Restore the saved list at construction (the app does; unit tests may not).
    bool restore = true;

    // The app's wiring: the standard settings for both stores, the session
    // host's Linux wiring, the system's interface tables and the Linux ports.
    static DisplaySenderServiceSetup onLinux();
};

class DisplaySenderService : public std::enable_shared_from_this<DisplaySenderService> {
public:
    using SessionPtr = std::shared_ptr<DisplaySenderSession>;
    using SessionList = std::vector<SessionPtr>;

    static std::shared_ptr<DisplaySenderService> make(DisplaySenderServiceSetup setup);
    ~DisplaySenderService();
    DisplaySenderService(const DisplaySenderService&) = delete;
    DisplaySenderService& operator=(const DisplaySenderService&) = delete;

    Published<SessionList> sessions;
    Published<std::vector<DiscoveredReceiver>> discoveredReceivers;
    Published<std::vector<LocalLinkInterface>> localInterfaces;
    std::vector<USBLinkDetector::Interface> superSpeedUSBInterfaces;
    // Grows by one at every change announcement of the service.
    Published<uint64_t> changeCount{0};
    Published<int64_t> privacyPermissionsRevision{0};
    ServicePreferences preferences;
    AppLinks appLinks;
    std::optional<std::function<std::vector<DiscoveredReceiver>()>> connectionReceivers;
    std::optional<std::function<std::vector<LocalLinkInterface>()>> connectionInterfaces;
    std::function<double()> transportSwitchNow;
    // Forgets the iMac drive's sign-in kept for a pairing record id.
    std::function<void(const std::string& recordID)> forgetDriveSignIn;

    // ---- core
    bool isAnySessionStreaming() const;
    bool isAnyNonUSBSessionStreaming() const;
    bool isAnyUSBSessionStreaming() const;
    bool isAnySessionCableLinkDeniedByPolicy() const;
    // Auto-connect's report of this computer's state (screens asleep, screen
    // locked, a cable link up): the cable nudges store a changed state and tell it.
    void sayMacState(bool asleep, bool locked, bool cableIn);
    void connectSession(const SessionPtr& session);
    void addSession(TransportKind kind);
    void refreshLinks();
    void stopAllSessions(std::function<void()> completion);
    void quitApp(double seconds);
    void relaunchApp(const std::vector<std::string>& launchArguments);
    bool usbLinkAllowed() const;
    void onAppBecameActive();

    // ---- preferences
    void setLanguage(DisplaySenderLanguage language);
    void setLargeCursor(bool value);
    void setPreventDisplaySleep(bool value);
    void setSleepWithMac(bool value);
    void setAutoRestartOnWake(bool value);
    void setAutoConnectOnCable(bool value);
    void setReverseTrackpadScrolling(bool value);
    void setPreferredLinkType(PreferredLinkType type);
    void setPreferUSBSuperSpeed(bool value);
    void setUSBLinkMode(TarnUSBLinkMode mode);
    void setHalvaneWarmth(bool value);
    void setOpenAtLogin(bool value);
    void setMomentumPacing(bool value);
    void setGPUStagingPath(bool value);
    void setBuiltinRefresh60WhileStreaming(bool value);
    void setVerboseDisplayLogging(bool value);
    void setAudioEnabled(bool value);
    // ---- sealed links: the person's own encryption setting; a change that
    // alters what the sessions ask for makes each connected session reconnect
    void setEncryption(bool value);
    void broadcastLanguage();
    void migrateDisplaySleepPreference();

    // ---- session list
    SessionPtr makeSession(TransportKind kind);
    void restoreSessions(TransportKind kind);
    void scheduleSave();
    void saveSessions();
    void receiversDidChange(std::vector<DiscoveredReceiver> receivers);
    void selectMatchingReceiver(const SessionPtr& session);
    void ensureLocalInterface(const SessionPtr& session);
    void applyDiscoveredAddress(const DiscoveredReceiver& receiver, const SessionPtr& session);
    std::optional<LocalLinkInterface> freeLocalInterface(TransportKind kind) const;
    void reconcileSessionLinks();
    void applyUSBLinkSwitch();
    std::string overallStatusText() const;
    std::string sessionTitle(const SessionPtr& session) const;
    bool isAnySessionActive() const;
    int64_t activeSessionCount() const;
    bool firstSessionIsReceiverMaster() const;
    bool firstSessionPlaysSoundOnIMac() const;
    std::optional<Bytes> lastSavedSessionData() const { return lastSavedSessionData_; }

    // ---- wiring and input role
    void wireSession(const SessionPtr& session);
    void setInputControlRole(InputControlRole role, const SessionPtr& session);
    void cycleReceiverMaster(const SessionPtr& session, int direction);
    void makeInputRoleExclusive(const SessionPtr& session);
    void sendInputControlModes();

    // ---- forgetting an iMac; `done` runs on the main queue once the iMac is
    // forgotten (never when the stop did not complete). The session and its
    // entries go at once; the keychain items go on the pairing queue (a
    // keyring prompt may hold them), and `done` hears whether they went (true
    // too when they were kept).
    void forgetIMac(const SessionPtr& session, bool forgetPairing, std::function<void(bool pairingRemoved)> done = {});

    // The names of iMacs this app keeps (the sessions, the saved list, the
    // per-receiver settings' identities, the cable records, the pairings and
    // what was discovered), and those of iMacs forgotten during this run, so
    // that a logs bundle leaves them all out. Reads the keychain quietly.
    std::vector<std::string> receiverNamesKept() const;

    // ---- configuration snapshot and permissions
    ConfigurationDiagnosticSnapshot configurationSnapshot(const SessionPtr& session) const;
    std::optional<IMacInputPermissionIssue> missingIMacPermission(const SessionPtr& session) const;
    void openInputMonitoringSettings();
    void openAccessibilitySettings();

    // ---- neighbours
    const std::shared_ptr<UserDefaults>& defaults() const { return defaults_; }
    const std::shared_ptr<UserDefaults>& standardDefaults() const { return standardDefaults_; }
    ServicePorts& ports() { return ports_; }
    const std::shared_ptr<DispatchQueue>& mainQueue() const { return sessionHost_.mainQueue; }
    LocalizationStore* localization() const { return sessionHost_.localization; }
    LinkManager& linkManager() { return *linkManager_; }
    const LinkInterfaceSystem& linkSystem() const { return links_; }
    const std::shared_ptr<AutomationTaskSlot>& automationSlot() const { return automationSlot_; }
    // The place in the list of the session with this id.
    std::optional<int64_t> indexOf(const std::string& sessionID) const;
    void announceChange();
    // "Library/Application Support/Tarnwick/Sender/enabled" in the home folder.
    static std::filesystem::path reconnectMarkerPath();

private:
    explicit DisplaySenderService(DisplaySenderServiceSetup setup);
    void start();
    void loadPreferences();
    // Stores the Boolean under the key, then hands it to every session in list order.
    void storeBoolPreference(bool value, const char* key, const std::function<void(DisplaySenderSession&, bool)>& push);
    void pushToSessions(const std::function<void(DisplaySenderSession&)>& apply);
    void copyStoredListAside(const DefaultsValue& value);
    void applyCablePath(const DiscoveredReceiver& receiver, const SessionPtr& session);
    TransportKind proposeTransport(TransportKind kind, const SessionPtr& session);
    void rebalanceTransport(const SessionPtr& session);
    void switchTransport(const SessionPtr& session, TransportKind kind);
    std::vector<LocalLinkInterface> freshInterfaces();
    void setReceiverAddress(const SessionPtr& session, const std::string& address);
    void clearReceiverEntries(const SessionPtr& session);
    void finishForget(const SessionPtr& session, bool forgetPairing, std::function<void(bool)> done);
    void forgetPairingItems(const std::string& recordID, std::function<void(bool)> done);
    void detachSession(const SessionPtr& session);
    void applyPreferredLinkType(PreferredLinkType previous);

    std::shared_ptr<UserDefaults> defaults_;
    std::shared_ptr<UserDefaults> standardDefaults_;
    DisplaySenderSessionHost sessionHost_;
    LinkInterfaceSystem links_;
    ServicePorts ports_;
    NudgeKeyStore* nudgeKeys_;
    std::vector<std::string> preferredLanguages_;
    std::unique_ptr<LinkManager> linkManager_;
    std::shared_ptr<AutomationTaskSlot> automationSlot_;
    bool saveScheduled_ = false;
    std::optional<Bytes> lastSavedSessionData_;
    bool isQuitPending_ = false;
    // Per session, by the session's id.
    std::map<std::string, TarnTransport::TransportSwitchHysteresis> transportSwitchHysteresis_;
    std::map<std::string, TransportKind> usbFallbackSessions_;
    std::map<std::string, SubscriptionSet> sessionCancellables_;
    // The names known when an iMac was forgotten, for the rest of the run.
    std::vector<std::string> forgottenNames_;
};

}  // namespace tarnwick
