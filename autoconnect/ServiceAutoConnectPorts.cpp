/*
 * Adapts the sender service and its first session to the interfaces that auto-connect works
 * against. Each service port is a closure over a weak service pointer and answers null, false or
 * an empty list once the service is gone. The first session is wrapped in an adapter that reads
 * the session's values directly and, through a watch, posts their changes to the main queue. The
 * caller holds the returned handles for as long as it wants those changes.
 */
#include "autoconnect/ServiceAutoConnectPorts.hpp"


#include "discovery/DiscoveredReceiver.hpp"
#include "pairing/PairingCoordinator.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Environment.hpp"
#include "service/AutomationTaskSlot.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/DisplaySenderSessionHost.hpp"

namespace tarnwick {

namespace {

// Keeps its session alive for as long as the adapter lives. A new adapter is made on each ask, so
// two adapters of one session differ as pointers and are matched by `id()`.
class ServiceSession final : public AutoConnectSession {
    // The subscriptions of one watch. The early-end hook is the session's one
    // slot: the watch's end clears it.
    struct WatchHandle {
        std::vector<Subscription> subscriptions;
        // Weak, so that a handle still held by the caller does not prolong the session's life;
        // when the session is gone there is no hook left to clear.
        std::weak_ptr<DisplaySenderSession> session;
        ~WatchHandle() {
            if (auto s = session.lock()) s->link.onEarlyConnectionEnded = nullptr;
        }
    };

public:
    ServiceSession(std::shared_ptr<DisplaySenderSession> session, std::shared_ptr<DispatchQueue> mainQueue)
        : session_(std::move(session)), mainQueue_(std::move(mainQueue)) {}

    std::string id() const override { return session_->wiring.id; }
    bool isConnected() const override { return session_->link.isConnected.get(); }
    bool isStreaming() const override { return session_->link.isStreaming.get(); }
    std::string receiverIP() const override { return session_->link.receiverIP.get(); }
    std::string localInterfaceIP() const override { return session_->link.localInterfaceIP.get(); }
    TransportKind transportKind() const override { return session_->link.transportKind.get(); }
    std::string selectedReceiverID() const override { return session_->link.selectedReceiverID.get(); }

    std::optional<std::string> identityPinKey() const override { return session_->identityPinKey(); }

    std::string captureSourceName() const override { return std::string(toString(session_->capture.captureSource.get())); }
    std::string capturePresetName() const override { return std::string(toString(session_->capture.capturePreset.get())); }
    CaptureProfile captureProfile() const override { return ProfileManager::capture(*session_); }
    void applyCaptureProfile(const CaptureProfile& profile) override { ProfileManager::apply(profile, *session_); }
    bool stoppedForLinkPathChange() const override { return session_->link.stoppedForLinkPathChange; }
    // Without an active profile the answer is no, and 1 is the one value that means yes.
    bool wakeOnConnect() const override {
        const auto& profile = session_->receiver.activeProfile;
        return profile && profile->wakeOnConnect == 1;
    }
    // A missing `pairProbe` counts as 0, so it answers false just as a stored 0 does, while 1 or
    // more answers true.
    bool reportsPicture() const override {
        const auto& profile = session_->receiver.activeProfile;
        return profile && profile->pairProbe.value_or(0) > 0;
    }

    // Answers the block that stands in the way of an automatic connect, or nothing when it may go
    // ahead. Nothing is also the answer when pairing is not mandatory or the host has no
    // coordinator. The argument is ignored.
    std::optional<PairingBlock> autoConnectPairingCheck(int) const override {
        if (session_->pairing.pairingPolicy != PairingPolicy::mandatory) return std::nullopt;
        auto* coordinator = session_->host().pairingCoordinator;
        if (!coordinator) return std::nullopt;
        try {
            if (coordinator->pinnedReceiver(session_->wiring.pairingRecordID, true)) return std::nullopt;
        } catch (const PairingStoreFailureError& e) {
            // A pin store that fails gives a block of its own kind, so a read error is not taken
            // for a receiver that was never paired.
            return PairingBlock::keychain(e.failure());
        } catch (...) {
            return PairingBlock::keychain(PairingStoreFailure::from(std::current_exception()));
        }
        return PairingBlock::named(PairingBlock::Case::needsPairing, session_->receiverDisplayName());
    }
    void publishPairingBlock(const PairingBlock& block) override {
        // Lowered before the block is published, so that a subscriber run by the `set` below
        // already finds it so; `connect` raises it again for the next attempt.
        session_->link.endsAttemptWhenRefused = false;
        session_->pairing.pairingBlock.set(block);
    }
    // Watch on the iMac holds the session: an episode runs or gives its capture back.
    bool watchOnIMacActive() const override { return session_->isWatchOnIMacActive(); }
    bool watchHoldsReconnect() const override { return false; }
    bool hasPairingBlock() const override { return session_->pairing.pairingBlock.get().has_value(); }
    void clearPairingBlock() override {
        // Set only when a block is present, so clearing twice publishes nothing the second time.
        // The fault count below is reset in either case.
        if (session_->pairing.pairingBlock.get()) session_->pairing.pairingBlock.set(std::nullopt);
        session_->link.streamFaultsInARow = 0;
    }

    // Writes the three link values and starts nothing itself; `connect` is a separate call that
    // comes after it.
    void pointAt(const AutoConnectLookup::Target& target) override {
        session_->link.receiverIP.set(target.receiver);
        session_->link.localInterfaceIP.set(target.local);
        session_->link.transportKind.set(target.transport);
    }
    void setSelectedReceiverID(const std::string& id) override { session_->link.selectedReceiverID.set(id); }
    void connect(bool policyStarted) override {
        // Both flags are written before the session connects, so they hold for the attempt from
        // its first step.
        session_->link.endsAttemptWhenRefused = true;
        session_->link.earlyAttemptPolicyStarted = policyStarted;
        session_->connect();
    }
    void teardown() override { session_->teardown(std::nullopt, true, "sender_internal_stop", false, {}); }

    std::shared_ptr<void> watch(Watch watch) override {
        auto handle = std::make_shared<WatchHandle>();
        handle->session = session_;
        auto& subscriptions = handle->subscriptions;
        auto queue = mainQueue_;
        // Wraps a callback so that it does nothing but post to the main queue, whichever thread
        // the publisher runs on. Queue and callback are captured by value, so a posted block does
        // not depend on this adapter. The end of the handle does not take back a block already
        // posted, so the receiver of the callbacks has to put up with a late one.
        auto hop = [queue](std::function<void()> f) {
            return [queue, f] {
                if (queue && f) queue->async(f);
            };
        };
        auto stateChanged = hop(watch.stateChanged);
        subscriptions.push_back(session_->link.isConnected.subscribe([stateChanged](const bool&) { stateChanged(); }));
        subscriptions.push_back(session_->link.isStreaming.subscribe([stateChanged](const bool&) { stateChanged(); }));
        auto refused = hop(watch.refused);
        subscriptions.push_back(session_->link.connectRefusals.subscribe([refused](const int64_t&) { refused(); }));
        auto blocked = watch.pairingBlocked;
        // Passes on blocks that appear, not their clearing. The value is copied into the posted
        // block because the reference is good only during this call.
        subscriptions.push_back(session_->pairing.pairingBlock.subscribe(
            [queue, blocked](const std::optional<PairingBlock>& block) {
                if (!block || !queue) return;
                queue->async([blocked, b = *block] { blocked(b); });
            }));
        // The session has one slot for this hook, so the assignment replaces whatever it held
        // before.
        session_->link.onEarlyConnectionEnded = hop(watch.connectionEndedBeforePicture);
        return handle;
    }

private:
    std::shared_ptr<DisplaySenderSession> session_;
    std::shared_ptr<DispatchQueue> mainQueue_;
};

}  // namespace

// The ports hold the service weakly and lock it anew on each call, so keeping them does not keep
// the service alive.
AutoConnectService serviceAutoConnectPorts(std::weak_ptr<DisplaySenderService> service,
                                           std::shared_ptr<DispatchQueue> mainQueue) {
    AutoConnectService ports;
    ports.firstSession = [service, mainQueue]() -> std::shared_ptr<AutoConnectSession> {
        auto s = service.lock();
        if (!s) return nullptr;
        const auto list = s->sessions.get();
        // An empty list and a null first entry both mean that there is no session.
        if (list.empty() || !list.front()) return nullptr;
        return std::make_shared<ServiceSession>(list.front(), mainQueue);
    };
    ports.watchSessions = [service, mainQueue](std::function<void()> changed) -> std::shared_ptr<void> {
        auto s = service.lock();
        if (!s) return nullptr;
        // Reports only that the list changed; the listener asks `firstSession` again for the new
        // one.
        return std::make_shared<Subscription>(s->sessions.subscribe([mainQueue, changed](const auto&) {
            if (mainQueue) mainQueue->async(changed);
        }));
    };
    ports.prefersThunderboltOnly = [service] {
        auto s = service.lock();
        return s && s->preferences.preferredLinkType.get() == PreferredLinkType::thunderbolt;
    };
    ports.prefersUSB = [service] {
        auto s = service.lock();
        if (!s) return false;
        const auto& links = s->linkManager();
        // The Thunderbolt lab switch outranks both USB ones: with `labUSB` and `labThunderbolt`
        // both set the answer is false.
        return (links.preferUSBSuperSpeedEnabled || links.labUSB) && !links.labThunderbolt;
    };
    ports.discoveredReceivers = [service] {
        auto s = service.lock();
        return s ? s->discoveredReceivers.get() : std::vector<DiscoveredReceiver>();
    };
    ports.automationBusy = [service] {
        auto s = service.lock();
        // Only the presence of `cancelled` marks the slot as busy; what it holds is not looked at.
        return s && s->automationSlot() && s->automationSlot()->cancelled != nullptr;
    };
    return ports;
}

}  // namespace tarnwick
