#pragma once
// Watches the USB-C ports once a second and, when an adapter sits in
// Thunderbolt mode with no iMac on it, asks a known iMac over the local network
// to take a short nap so that the cable link comes up; advises a replug when
// the link does not hold; tells the iMacs whether this Mac is asleep or locked;
// and carries the Update Now ask. Lives on the main queue.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "discovery/NudgeDatagram.hpp"
#include "discovery/NudgeDetector.hpp"
#include "discovery/NudgeKeyStore.hpp"
#include "discovery/NudgeNetwork.hpp"
#include "discovery/NudgeRegistry.hpp"
#include "discovery/WakeObserver.hpp"
#include "links/ThunderboltModeHold.hpp"
#include "platform/Clock.hpp"
#include "platform/Log.hpp"

namespace tarnwick {

// Auto-connect's pacing of repair asks while an adapter holds Thunderbolt mode
// and the bridge link stays inactive.
struct CableRepairAsks {
    std::optional<double> inactiveSince;
    std::optional<double> lastAsk;
    bool shouldAsk(bool adapterInThunderboltMode, bool bridgeActive, double now);
    bool operator==(const CableRepairAsks&) const = default;
};

class NudgeController : public std::enable_shared_from_this<NudgeController> {
public:
    struct Decision {
        enum class Kind { waiting, nudging, noListener, disabled, streaming, registryUnavailable, noAdapter, linked, linkedWithoutIP, noKeyYet };
        Kind kind = Kind::disabled;
        int port = 0;
        int round = 0;
        bool operator==(const Decision&) const = default;
    };

    struct MacState {
        bool asleep = false;
        bool locked = false;
        bool cableIn = false;
        bool operator==(const MacState&) const = default;
    };

    using PayloadMaker = std::function<std::optional<Bytes>()>;
    using Submission = std::function<void(const NudgeEndpoint&, PayloadMaker, std::function<void(bool)>)>;
    using UpdateTransport = std::function<void(const NudgeEndpoint&, Bytes, std::function<void(std::optional<Bytes>)>)>;

    struct Configuration {
        std::shared_ptr<NudgeKeyStore> store;
        bool enabled = true;
        std::function<std::optional<NudgeRegistry::Snapshot>()> registryReader;
        Clock clock;
        std::shared_ptr<NudgeNetwork> network;
        std::function<NudgeHold::Probe()> recoveryProbe;
        std::function<bool()> usbStreamingProbe;
        std::function<std::optional<double>()> personIdle;
        // Auto-connect's published cable-wake state.
        std::function<void(CableWakeState)> publishCableWakeState;
        // Watches for the computer waking; started with the step timer.
        WakeObserver observeWake;
        // Whether setStreaming starts the 1 s step timer and the wake watch.
        bool stepTimer = true;
    };

    // The app's configuration: "TK_NUDGE", the sysfs reader, uptime on the main
    // queue, the Avahi network and inert probes. Under a test host it is the
    // inert form: no step timer and no network.
    static Configuration defaultConfiguration(std::shared_ptr<NudgeKeyStore> store, std::shared_ptr<NudgeNetwork> network);
    static std::shared_ptr<NudgeController> make(Configuration configuration);

    // Hooks and test seams.
    std::function<void(CableWakeState)> onWakeStateChanged;
    std::function<void(bool)> onIMacBusyChanged;
    std::function<void(bool)> onReplugAdvisedChanged;
    Submission submission;
    UpdateTransport updateTransport;

    // Auto-connect, once it exists: its recovery probe, and its published
    // cable-wake state, which takes the current state now and every change later.
    void followAutoConnect(std::function<NudgeHold::Probe()> recoveryProbe,
                           std::function<void(CableWakeState)> publishCableWakeState);

    void setStreaming(bool streaming);
    void streamingChanged(bool streaming);
    // Auto-connect's report of this Mac's state.
    void setMacState(bool asleep, bool locked, bool cableIn);
    // The did-wake notification.
    void handleWake();
    bool canOfferUpdate(const std::string& key) const;
    bool sendRequest(const std::string& key, std::function<void(std::optional<NudgeAnswer::Verdict>)> completion);

    // One decision step (the 1 s timer runs it).
    void decide();
    void updateBrowsing();
    void tellMacState();

    // Read-outs.
    bool enabled() const { return config_.enabled; }
    bool streaming() const { return streaming_; }
    CableWakeState wakeState() const { return wakeState_; }
    bool iMacBusy() const { return iMacBusy_; }
    bool replugAdvised() const { return replugAdvised_; }
    std::optional<Decision> lastDecision() const { return lastDecision_; }
    std::optional<NudgeAnswer::Answer> latestAnswer() const;
    const NudgeOutage& outage() const { return outage_; }
    const NudgeDetector& detector() const { return detector_; }
    std::optional<MacState> macState() const { return macState_; }
    size_t endpointCount() const { return endpoints_.size(); }
    bool timerRunning() const { return timerStarted_; }

    // Wall-clock time (seconds since 1970) of the last nap request that went out.
    static std::optional<double> lastNapRequestAt();

private:
    explicit NudgeController(Configuration configuration);

    struct Registry {
        PortWidths widths;
        bool hasXDomainLink = false;
        bool bridgeActive = false;
    };
    struct NudgeSent {
        std::optional<Bytes> nonce;
    };
    struct HeldAsk {
        std::set<int> sockets;
        bool repair = false;
    };

    void applyStreaming(bool streaming);
    void startTimer();
    void setDecision(Decision decision, const std::string& message);
    void refreshBusy();
    void clearHeldAsk();
    void setReplugAdvised(bool advised);
    std::optional<Registry> readRegistry();
    std::set<int> checkFlapping(const PortWidths& widths, bool hasXDomainLink, double now);
    void cancelPendingAsks();
    void finishRequest(const std::string& id);
    void sendNapRequest(const std::string& key, const NudgeEndpoint& endpoint, const std::set<int>& sockets, bool repair);
    std::optional<Bytes> makeNapPayload(const std::string& key, const std::string& id, const NudgeEndpoint& endpoint,
                                        const std::set<int>& sockets, bool repair, const std::shared_ptr<NudgeSent>& sent);
    void napCompleted(const std::string& key, const std::string& id, const std::shared_ptr<NudgeSent>& sent, bool ok);
    void handleAnswer(const std::string& key, const Bytes& data, const Bytes& nonce);
    void sendMacState(const std::string& key, const NudgeEndpoint& endpoint, MacState state);
    std::optional<Bytes> usableKey(const std::string& key) const;
    bool hasUsableCredential(const NudgeEndpoint& endpoint) const;

    Configuration config_;
    Log log_{"nudge"};
    NudgeOutage outage_;
    std::map<std::string, std::string> pending_;  // iMac key → request id
    bool streaming_ = false;
    NudgeDetector detector_;
    CableWakeState wakeState_ = CableWakeState::noAdapter;
    std::optional<std::pair<NudgeAnswer::Answer, double>> latestAnswer_;
    bool iMacBusy_ = false;
    bool replugAdvised_ = false;
    std::set<std::string> listening_;
    bool timerStarted_ = false;
    Subscription wakeObserver_;
    std::unique_ptr<NudgeNetwork::Browse> browser_;
    uint64_t browserGeneration_ = 0;
    std::map<std::string, NudgeEndpoint> endpoints_;
    std::map<std::string, std::shared_ptr<DatagramConnection>> connections_;
    std::optional<MacState> macState_;
    std::set<std::string> advertisesUpdate_;
    std::map<std::string, MacState> macStateTold_;
    std::set<std::string> macStatePending_;
    std::optional<double> sessionEndedAt_;
    std::optional<HeldAsk> heldAsk_;
    std::optional<double> holdSince_;
    std::optional<NudgeHold::Reason> loggedHold_;
    std::optional<Decision> lastDecision_;
    std::optional<double> deadLinkSince_;
    CableRepairAsks repairAsks_;
    ThunderboltModeHold modeHold_;
    std::set<int> flappingPorts_;
    bool flapAdvisedReplug_ = false;
};

}  // namespace tarnwick
