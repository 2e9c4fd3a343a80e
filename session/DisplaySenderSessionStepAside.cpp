// Show on iMac and step aside: the receiver opens a place on the iMac's own
// screen (file sharing, the camera) and steps aside while the person works
// there; the session holds its picture in between and asks for a whole one
// afterwards. Also which privacy panes the iMac opened at this computer's request.
#include "links/ConnectionPaths.hpp"
#include "pipeline/VideoPipelinePort.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/LogSafeText.hpp"

namespace tarnwick {

namespace {
using ConnectionDiagnostics::connectionLog;
}  // namespace

// A receiver that has named no version, or version 0, can't do this, and neither can one whose
// link is down.
bool DisplaySenderSession::canShowOnIMac() const {
    const auto version = receiver.receiverShowOnIMacVersion.get();
    return link.isConnected.get() && version && *version > 0;
}

// The version also says which kinds the receiver knows: a kind with ordinal 1 needs version 2 or
// higher, since at version 1 the test 1 < 1 fails.
bool DisplaySenderSession::canShowOnIMacKind(ShowOnIMacWire::Target kind) const {
    const auto version = receiver.receiverShowOnIMacVersion.get();
    return link.isConnected.get() && version && ShowOnIMacWire::ordinal(kind) < *version;
}

// Returns true once the request is handed to sendControl; what the iMac made of it arrives later
// in handleShowOnIMacStatus.
bool DisplaySenderSession::sendShowOnIMac(ShowOnIMacWire::Target kind) {
    if (!link.isConnected.get()) return false;
    // The packet carries the next number before the counter moves, so a request that can't be
    // built leaves both the counter and the last answer as they were. With the counter at 4 the
    // packet carries 5, and from then on only a status numbered 5 is accepted.
    auto packet = ShowOnIMacWire::requestPacket(kind, receiver.showOnIMacSeq + 1, receiver.receiverShowOnIMacVersion.get());
    if (!packet) return false;
    receiver.showOnIMacSeq += 1;
    forward.showOnIMacAnswer.set(std::nullopt);
    // The step-aside reason goes out ahead of the request itself. A receiver without step-aside
    // gets the request alone.
    if (kind == ShowOnIMacWire::Target::fileSharing) setStepAsideReason(StepAsideControl::Reason::fileSharing, true);
    sendControl(*packet);
    return true;
}

void DisplaySenderSession::setStepAsideReason(StepAsideControl::Reason reason, bool begin) {
    if (!link.isConnected.get()) return;
    auto& reasons = forward.stepAsideReasons;
    // A reason already in the wanted state sends nothing, so repeated calls give one begin or one
    // end.
    if (reasons.contains(reason) == begin) return;
    // Checked before the set changes, so no reason is recorded that the receiver was never told
    // of.
    const auto version = receiver.receiverStepAsideVersion;
    if (!version || *version <= 0) return;
    if (begin)
        reasons.insert(reason);
    else
        reasons.erase(reason);
    const StepAsideControl message{begin ? StepAsideControl::Action::begin : StepAsideControl::Action::end, reason};
    sendControl(makeMonitorPacket(MonitorPacketType::stepAside, message.encodePayload()));
}

void DisplaySenderSession::handleShowOnIMacStatus(const Bytes& payload) {
    auto status = ShowOnIMacWire::Status::parse(payload);
    // An answer to an earlier request is dropped once a newer one has gone out.
    if (!status || status->seq != receiver.showOnIMacSeq) return;
    forward.showOnIMacAnswer.set(status);
    if (status->opened())
        connectionLog().info("show on iMac: the iMac opened {}", logSafeText(status->show));
    else
        connectionLog().error("show on iMac: the iMac did not open {} ({})", logSafeText(status->show),
                              logSafeText(status->reason));
}

void DisplaySenderSession::handleStepAside(const Bytes& payload) {
    auto control = StepAsideControl::decodePayload(payload);
    if (!control) return;
    auto& hold = *forward.stepAsideHold;
    if (control->action == StepAsideControl::Action::started) {
        std::lock_guard lock(hold.lock);
        hold.held = true;
        return;
    }
    if (control->action != StepAsideControl::Action::ended) return;
    auto& reasons = forward.stepAsideReasons;
    // One end takes away the camera alone if it is there, otherwise everything. With camera and
    // file sharing both set, the first end leaves file sharing and the picture stays held; the
    // second empties the set and goes on to the release.
    if (reasons.contains(StepAsideControl::Reason::camera))
        reasons.erase(StepAsideControl::Reason::camera);
    else
        reasons.clear();
    if (!reasons.empty()) return;
    bool wasHeld = false;
    {
        std::lock_guard lock(hold.lock);
        // Reading and clearing in one step means a repeated end finds false and asks for no second
        // picture. The lock is released before the refresh, so code reached from there can take
        // it.
        wasHeld = std::exchange(hold.held, false);
    }
    if (!wasHeld) return;
    if (capture.pipeline)
        capture.pipeline->refreshForReceiver(VideoPipelinePort::RefreshReason::unspecified);
    else
        host_.neighbours.streaming.refreshPicture();
}

bool DisplaySenderSession::stepAsideHeld() const {
    std::lock_guard lock(forward.stepAsideHold->lock);
    return forward.stepAsideHold->held;
}

// Works locally: no end message is sent and no picture is requested. With the versions gone, new
// requests and reasons are refused until the receiver names them again.
void DisplaySenderSession::resetStepAside() {
    receiver.receiverStepAsideVersion.reset();
    forward.stepAsideReasons.clear();
    {
        std::lock_guard lock(forward.stepAsideHold->lock);
        forward.stepAsideHold->held = false;
    }
    receiver.receiverShowOnIMacVersion.set(std::nullopt);
    forward.showOnIMacAnswer.set(std::nullopt);
}

std::function<void(const std::optional<ConnectionError>&)> DisplaySenderSession::recordOpenedPane(
    const std::shared_ptr<DisplaySenderSession>& session, const std::string& permission) {
    // Weak references, so a completion still outstanding keeps neither the session nor the
    // connection alive.
    std::weak_ptr<DisplaySenderSession> weak = session;
    std::weak_ptr<StreamConnection> weakConnection = session->link.connection;
    auto queue = session->host_.mainQueue;
    return [weak, weakConnection, queue, permission](const std::optional<ConnectionError>& error) {
        if (error) return;
        queue->async([weak, weakConnection, permission] {
            auto self = weak.lock();
            auto connection = weakConnection.lock();
            // The session may have moved to another connection before this runs; the pane then
            // belongs to a link that is over and isn't recorded.
            if (!self || !connection || connection != self->link.connection) return;
            const auto& hint = permission == "accessibility" ? self->receiver.receiverAccessibilityTrustedHint
                                                              : self->receiver.receiverInputMonitoringTrustedHint;
            // Only a known grant skips the record; an unknown or false hint goes on.
            if (hint.get() == std::optional<bool>(true)) return;
            const auto which = tarnPermissionFromString(permission);
            if (!which) return;
            auto opened = self->receiver.receiverOpenedPermissions.get();
            if (opened.insert(*which).second) self->receiver.receiverOpenedPermissions.set(opened);
        });
    };
}

}  // namespace tarnwick
