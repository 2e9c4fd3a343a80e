// While streaming the session watches the general network path: a changed
// route or local address ends the link, a network link whose path drops ends
// it too, and rules that refuse the path are shown as such, and it dials
// again once the path is allowed.
#include "links/ConnectionPaths.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"
#include "session/DisplaySenderSession.hpp"

namespace tarnwick {

namespace {
using ConnectionDiagnostics::connectionLog;
constexpr double kReconnectPause = 0.7;
constexpr double kApplySettingsDelay = 0.3;
}  // namespace

void DisplaySenderSession::startLinkPathMonitor() {
    // A monitor already running is kept, so repeated calls do not stack watchers.
    if (!link.monitorsLinkPath || link.linkPathMonitor || !host_.watchLinkPath) return;
    // Starting from false keeps a first update that is already unsatisfied from counting as a
    // drop, since a drop needs an earlier update that was up.
    link.generalPathWasUp = false;
    std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
    // The update hops to the main queue before it touches session state, and the weak pointer
    // keeps the stored monitor from holding its own session alive.
    link.linkPathMonitor = host_.watchLinkPath([weak, main = host_.mainQueue](LinkPathUpdate update) {
        main->async([weak, update] {
            if (auto self = weak.lock()) self->handleLinkPathUpdate(update);
        });
    });
}

void DisplaySenderSession::handleLinkPathUpdate(const LinkPathUpdate& update) {
    using Status = LinkPathUpdate::Status;
    const bool nowUnsatisfied = update.status == Status::unsatisfied;
    const bool wasUp = link.generalPathWasUp;
    // Stored ahead of the early returns, so the next update compares with this one even when
    // nothing else is done here.
    link.generalPathWasUp = !nowUnsatisfied;
    if (link.statusState.kind == DisplaySenderStatusState::Case::vpnBlocked) {
        if (update.status != Status::satisfied || update.localNetworkDenied) return;
        connectionLog().info("path no longer refused: reconnecting");
        setCableLinkDeniedByPolicy(false);
        reconnectToApplySettings();
        return;
    }
    if (!link.isStreaming.get()) return;
    // Name and address must both match: the same interface with a new address counts as lost.
    bool stillBound = false;
    if (link.connectInterfaceName) {
        for (const auto& entry : host_.interfaces())
            if (entry.name == *link.connectInterfaceName && entry.ip == link.localInterfaceIP.get()) stillBound = true;
    }
    if (nowUnsatisfied && update.localNetworkDenied) {
        if (link.isUsingFallbackSocket) return;
        showPathRefusal("blocked", "the path is refused");
        teardown(std::nullopt, true, "sender_internal_stop", false, {});
        return;
    }
    // A drop is the step from up to unsatisfied: updates satisfied, unsatisfied, unsatisfied give
    // true only on the second. A cable link does not count here, so it outlives a lost general
    // path while its address remains.
    const bool networkDropped = link.transportKind.get() == TransportKind::networkLink && nowUnsatisfied && wasUp;
    if (stillBound && !networkDropped) return;
    connectionLog().error("route/interface change invalidated stream path: reconnecting");
    link.stoppedForLinkPathChange = true;
    teardown(std::nullopt, true, "sender_internal_stop", false, {});
}

void DisplaySenderSession::reconnectToApplySettings() {
    Log("auto").info("[auto] reconnecting to apply VD refresh");
    teardown(DisplaySenderStatusState::stopped(), false, "sender_apply_settings", false, {});
    link.applySettingsWork = scheduleOnMain(kReconnectPause, [](DisplaySenderSession& self) {
        self.link.applySettingsWork.reset();
        self.connect();
    });
}

void DisplaySenderSession::scheduleApplySettings() {
    if (!link.isConnected.get() && !link.isStreaming.get()) return;
    // Each call replaces the waiting work, so a burst of changes costs one reconnect, timed from
    // the last change.
    cancelWork(link.applySettingsWork);
    link.applySettingsWork = scheduleOnMain(kApplySettingsDelay, [](DisplaySenderSession& self) {
        self.link.applySettingsWork.reset();
        // The link may have ended during the delay, and then there is nothing left to reconnect.
        if (!self.link.isConnected.get() && !self.link.isStreaming.get()) return;
        Log("app").info("Tarnwick: applying changed settings: reconnecting");
        std::weak_ptr<DisplaySenderSession> weak = self.weak_from_this();
        self.teardown(std::nullopt, false, "sender_apply_settings", false, [weak] {
            if (auto s = weak.lock()) s->connect();
        });
    });
}

}  // namespace tarnwick
