/*
 * Translates cable state into the setup walk's terms and watches it for changes.
 * autoConnectCableFacts gathers facts in the form setupWalkCableHook takes; the hook makes a
 * snapshot from them with the session or the service alone, and walkCable reduces that to the
 * walk's reading. The service, session and auto-connect are looked up when a function is called,
 * not held by it.
 */
#include "app/SetupWalkCable.hpp"

#include "autoconnect/AutoConnect.hpp"
#include "links/VPNMonitor.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/MainQueue.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "ui/panel/SessionStatus.hpp"

namespace tarnwick {

WalkCable walkCable(const CableGuide::Snapshot& snapshot) {
    const auto& cable = snapshot.cable;
    WalkCable walk;
    // Without a USB address `usb` keeps its default. With one, it is false only when there is a
    // peer, the bridge is active and the bridge has an address; an active bridge with a peer but
    // no address still gives true.
    if (!cable.usbIPs.empty()) walk.usb = !cable.peers.empty() && cable.bridgeActive ? cable.bridgeIPs.empty() : true;
    walk.connected = cable.thunderboltUp() || (cable.usbAllowed() && !cable.usbIPs.empty());
    walk.issue = snapshot.issue();
    return walk;
}

std::function<std::optional<WalkCable>()> setupWalkCableHook(std::weak_ptr<DisplaySenderService> service,
                                                             std::function<std::shared_ptr<DisplaySenderSession>()> current,
                                                             std::function<CableFacts()> facts) {
    return [service, current, facts]() -> std::optional<WalkCable> {
        auto s = service.lock();
        if (!s) return std::nullopt;
        const CableFacts read = facts ? facts() : CableFacts{};
        if (auto session = current ? current() : nullptr) return walkCable(cableSnapshot(*s, *session, read));
        return walkCable(cableLinkSnapshot(*s, read));
    };
}

CableWatch autoConnectCableWatch(std::function<std::shared_ptr<AutoConnect>()> autoConnect) {
    return [autoConnect](std::function<void()> changed) -> Subscription {
        // Looked up once, when the watch starts: an AutoConnect made later is not heard through
        // this token.
        auto a = autoConnect ? autoConnect() : nullptr;
        if (!a) return Subscription();
        return a->watchPublished([changed] {
            // Heard before the value is stored: read the cable on the next turn.
            MainQueue::get()->async(changed);
        });
    };
}

std::function<CableFacts()> autoConnectCableFacts(std::function<std::shared_ptr<AutoConnect>()> autoConnect,
                                                  const VPNMonitor* vpn) {
    // `vpn` is kept as a bare pointer, so the monitor must outlive the returned function; null
    // leaves the VPN facts at their defaults.
    return [autoConnect, vpn] {
        CableFacts facts;
        if (auto a = autoConnect ? autoConnect() : nullptr) {
            facts.cable = a->cableState();
            facts.settled = a->cableSettled();
        }
        if (vpn) {
            facts.noVPNDetected = vpn->noVPNDetected();
            facts.vpnDeniesCableLink = vpn->isCableLinkDeniedByPolicy.get();
        }
        return facts;
    };
}

}  // namespace tarnwick
