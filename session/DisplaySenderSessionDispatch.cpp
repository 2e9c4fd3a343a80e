// The dispatcher of the receiver's ordinary traffic: every kind maps to one
// handler case or is dropped. The receiver's clipboard, condition and camera
// state are handled here, and so is an input event of the receiver: applied
// only while its role drives this computer, and only over an encrypted link
// (a pinned, authenticated receiver); otherwise dropped and counted.
#include "links/ConnectionPaths.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/Environment.hpp"
#include "platform/Log.hpp"
#include "protocol/DisplayTweakMessages.hpp"
#include "protocol/InputMessages.hpp"
#include "protocol/Json.hpp"
#include "protocol/MonitorPresentFeedback.hpp"
#include "session/AuxKeyCodes.hpp"
#include "session/ClipboardPort.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/LogSafeText.hpp"
#include "session/SenderInboundCase.hpp"
#include "session/SessionServices.hpp"

namespace tarnwick {

namespace {

bool watchOnIMacEnabled() { return Environment::isOne("TK_WATCH_ON_IMAC"); }

enum class ControlKind { switchPrev, switchNext, prevSpace, nextSpace, missionControl, appExpose, brightnessKey, deactivate, other };

ControlKind controlKindOf(const std::string& kind) {
    if (kind == "switchPrevTarget") return ControlKind::switchPrev;
    if (kind == "switchNextTarget") return ControlKind::switchNext;
    if (kind == "switchPrevSpace") return ControlKind::prevSpace;
    if (kind == "switchNextSpace") return ControlKind::nextSpace;
    if (kind == "missionControl") return ControlKind::missionControl;
    if (kind == "appExpose") return ControlKind::appExpose;
    if (kind == "brightnessKey") return ControlKind::brightnessKey;
    if (kind == "deactivateInputControl") return ControlKind::deactivate;
    return ControlKind::other;
}
}  // namespace

void DisplaySenderSession::dispatchControlPacket(MonitorPacketType kind, const Bytes& payload) {
    auto& features = host_.neighbours.features;
    if (kind == MonitorPacketType::pointerHomeStatus) {
        // Like the receiver's input, a follow status counts only over an encrypted link.
        auto secure = pairing.secureSession;
        if (secure && secure->transport().phase() == SecureSessionPhase::encrypted) features.pointerHomeStatus(payload);
        return;
    }
    if (kind == MonitorPacketType::cameraFrame) {
        try {
            features.cameraFrame(payload);
        } catch (const std::exception&) {
            features.resetCamera();
        }
        return;
    }
    auto handler = senderInboundCase(kind);
    if (!handler) return;
    using C = SenderInboundCase;
    switch (*handler) {
        case C::receiverCondition: applyReceiverCondition(payload); return;
        case C::displayProfile: applyDisplayProfile(payload); return;
        case C::heartbeat: link.silence->heartbeatArrived(); return;
        case C::teardown:
            setStatus(DisplaySenderStatusState::of(DisplaySenderStatusState::Case::receiverTerminatedSession));
            teardown(std::nullopt, true, "sender_internal_stop", false, {});
            return;
        case C::inputEvent: applyRemoteInputEvent(payload); return;
        case C::clipboard: applyClipboard(payload); return;
        case C::audioVolume:
            services->handleAudioVolume(payload);
            features.audioVolume(payload);
            return;
        case C::displayTweaks:
            if (auto report = decodeReceiverMessage<MonitorDisplayTweaks>(kind, payload, inbound.undecodableLogged))
                applyDisplayTweaksReport(*report);
            return;
        case C::presentFeedback:
            if (auto report = decodeReceiverMessage<MonitorPresentFeedback>(kind, payload, inbound.undecodableLogged))
                handlePresentFeedback(*report);
            return;
        case C::tileRefresh: applyTileRefresh(payload); return;
        case C::watchStatus:
            if (watchOnIMacEnabled()) features.watchStatus(payload);
            return;
        case C::stepAside: handleStepAside(payload); return;
        case C::pairProbe: handlePairProbeMessage(payload); return;
        case C::diagnosticsLog: handleDiagnosticsLog(payload); return;
        case C::desktopVisitStatus:
            if (payload.size() == 12) features.desktopVisitStatus(payload);
            return;
        case C::showOnIMacStatus: handleShowOnIMacStatus(payload); return;
        case C::promptRelay: features.promptRelay(payload); return;
        case C::iMacDisks: features.iMacDisks(wiring.pairingRecordID, payload); return;
        case C::cameraState: applyCameraState(payload); return;
    }
}

void DisplaySenderSession::applyReceiverCondition(const Bytes& payload) {
    if (auto flags = parseReceiverCondition(payload)) receiver.receiverCondition.set(*flags);
}

void DisplaySenderSession::applyCameraState(const Bytes& payload) {
    auto state = parseCameraState(payload);
    if (state && receiver.iMacCameraState.get() != state) receiver.iMacCameraState.set(state);
}

void DisplaySenderSession::applyTileRefresh(const Bytes& payload) {
    auto reason = parseTileRefresh(payload);
    if (!reason || !capture.pipeline) return;
    capture.pipeline->refreshForReceiver(*reason);
}

// The receiver's clipboard reaches this computer only from an authenticated
// receiver over an encrypted link.
void DisplaySenderSession::applyClipboard(const Bytes& payload) {
    auto clipboard =
        decodeReceiverMessage<MonitorClipboard>(MonitorPacketType::clipboard, payload, inbound.undecodableLogged);
    if (!clipboard || !inputAllowedByPhase("clipboard")) return;
    if (!host_.neighbours.clipboard) return;
    host_.neighbours.clipboard->setText(clipboard->text);
}

bool DisplaySenderSession::inputAllowedByPhase(const char* what) {
    auto secure = pairing.secureSession;
    if (secure && secure->transport().phase() == SecureSessionPhase::encrypted) return true;
    inbound.unencryptedInputDropped += 1;
    if (!inbound.unencryptedInputLogged) {
        inbound.unencryptedInputLogged = true;
        inputLog().notice("Tarnwick: the receiver's input, clipboard and brightness keys are ignored: the link is not "
                          "encrypted (first dropped: {})",
                          what);
    }
    return false;
}

void DisplaySenderSession::applyRemoteInputEvent(const Bytes& payload) {
    if (pointer.inputControlRole.get() != InputControlRole::receiverMaster) return;
    auto event =
        decodeReceiverMessage<MonitorInputEvent>(MonitorPacketType::inputEvent, payload, inbound.undecodableLogged);
    if (!event) return;
    if (!inputAllowedByPhase("input event")) return;
    auto& relay = host_.neighbours.inputRelay;
    relay.forwardedEvent(*event);
    inbound.inputEventsReceived += 1;
    const int64_t count = inbound.inputEventsReceived;
    // Kinds and counts only: never key codes or characters.
    if (count < 21 || count % 100 == 0) inputLog().debug("input: received #{} kind={}", count, logSafeText(event->kind));
    runControlKind(*event);
}

void DisplaySenderSession::runControlKind(const MonitorInputEvent& event) {
    auto& relay = host_.neighbours.inputRelay;
    const ControlKind kind = controlKindOf(event.kind);
    auto arrow = [&](ControlArrow direction) {
        relay.releaseHeldModifiers();
        relay.postControlArrow(direction);
    };
    switch (kind) {
        case ControlKind::switchPrev: relay.releaseHeldModifiers(); relay.switchTarget(-1); return;
        case ControlKind::switchNext: relay.releaseHeldModifiers(); relay.switchTarget(1); return;
        case ControlKind::prevSpace: arrow(ControlArrow::left); return;
        case ControlKind::nextSpace: arrow(ControlArrow::right); return;
        case ControlKind::missionControl: arrow(ControlArrow::up); return;
        case ControlKind::appExpose: arrow(ControlArrow::down); return;
        case ControlKind::brightnessKey: {
            const int step = event.keyCode == kAuxKeyBrightnessUp     ? 1
                             : event.keyCode == kAuxKeyBrightnessDown ? -1
                                                                      : 0;  // not a brightness key
            if (step != 0 && !relay.stepBrightness(step) && forward.auxKeyDispatch)
                forward.auxKeyDispatch(*event.keyCode);
            return;
        }
        case ControlKind::deactivate: relay.releaseHeldModifiers(); relay.deactivateInputControl(); return;
        case ControlKind::other: relay.inject(event); return;
    }
}

}  // namespace tarnwick
