#pragma once
// What auto-connect needs of the sender service and of the session it follows
// (the service's first one): its link facts, pointing it at a target, dialling
// and ending it, and watching its state. The app's backend wraps the real
// service and session (ServiceAutoConnectPorts.hpp); tests script their own.
// Main queue only; the watch callbacks arrive on the main queue.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "autoconnect/AutoConnectLookup.hpp"
#include "discovery/DiscoveredReceiver.hpp"
#include "pairing/PairingPolicy.hpp"
#include "service/AppLinks.hpp"

namespace tarnwick {

class AutoConnectSession {
public:
    // The capture preset, source and match-render switch, as the service copies them.
    using CaptureProfile = ProfileManager;

    struct Watch {
        // The connected or streaming state changed (read both afresh).
        std::function<void()> stateChanged;
        // The receiver refused the connection or is not listening.
        std::function<void()> refused;
        std::function<void(const PairingBlock&)> pairingBlocked;
        // A connection auto-connect dialled ended before any picture.
        std::function<void()> connectionEndedBeforePicture;
    };

    virtual ~AutoConnectSession() = default;
    // Tells sessions apart.
    virtual std::string id() const = 0;
    virtual bool isConnected() const = 0;
    virtual bool isStreaming() const = 0;
    virtual std::string receiverIP() const = 0;
    virtual std::string localInterfaceIP() const = 0;
    virtual TransportKind transportKind() const = 0;
    virtual std::string selectedReceiverID() const = 0;
    // The first identity key of this receiver that has an identity pin.
    virtual std::optional<std::string> identityPinKey() const = 0;
    // The capture source and preset case names the next connection asks for.
    virtual std::string captureSourceName() const = 0;
    virtual std::string capturePresetName() const = 0;
    virtual CaptureProfile captureProfile() const = 0;
    virtual void applyCaptureProfile(const CaptureProfile& profile) = 0;
    // The session stopped itself because the route or interface under its
    // stream changed; a new dial clears it.
    virtual bool stoppedForLinkPathChange() const = 0;
    // The receiver's active display profile asks to be woken on connect.
    virtual bool wakeOnConnect() const = 0;
    // The receiver reports its picture itself (its profile has a pair probe).
    virtual bool reportsPicture() const = 0;
    // A watch on the iMac holds this session's connection: auto-connect
    // leaves the link to it.
    virtual bool watchOnIMacActive() const = 0;
    // The watch switch is on and the watch asked that the link not be
    // recovered under it.
    virtual bool watchHoldsReconnect() const = 0;

    // The pairing pre-check of a dial auto-connect starts by itself: under the
    // mandatory pairing policy, the block that needs the person (no pinned
    // receiver, or a store that cannot be read); nothing when the dial may go on.
    // `dialReason` says why auto-connect dials (`AutoConnect::dialReason`); it
    // does not change the outcome.
    virtual std::optional<PairingBlock> autoConnectPairingCheck(int dialReason) const = 0;
    // Shows the block on the session, for the person to act on; nothing is dialled.
    virtual void publishPairingBlock(const PairingBlock& block) = 0;
    virtual bool hasPairingBlock() const = 0;
    // Takes the shown block away and forgets the stream faults counted so far.
    virtual void clearPairingBlock() = 0;

    virtual void pointAt(const AutoConnectLookup::Target& target) = 0;
    virtual void setSelectedReceiverID(const std::string& id) = 0;
    // Dials; `policyStarted` marks an attempt auto-connect started by itself.
    virtual void connect(bool policyStarted) = 0;
    // Ends the connection ("sender_internal_stop").
    virtual void teardown() = 0;
    // The handle keeps the watch alive.
    virtual std::shared_ptr<void> watch(Watch watch) = 0;
};

struct AutoConnectService {
    // The first session of the service's list, or none.
    std::function<std::shared_ptr<AutoConnectSession>()> firstSession = [] {
        return std::shared_ptr<AutoConnectSession>();
    };
    // Calls back on the main queue whenever the session list changed; the handle keeps the watch alive.
    std::function<std::shared_ptr<void>(std::function<void()> changed)> watchSessions =
        [](std::function<void()>) { return std::shared_ptr<void>(); };
    // The person chose the Thunderbolt link only.
    std::function<bool()> prefersThunderboltOnly = [] { return false; };
    // The link manager prefers the USB cable (its SuperSpeed preference or the
    // lab's USB override, without the lab's Thunderbolt override).
    std::function<bool()> prefersUSB = [] { return false; };
    // The receivers discovery found last, in its order.
    std::function<std::vector<DiscoveredReceiver>()> discoveredReceivers = [] {
        return std::vector<DiscoveredReceiver>();
    };
    // The URL-scheme automation's retry loop drives a connection.
    std::function<bool()> automationBusy = [] { return false; };
};

}  // namespace tarnwick
