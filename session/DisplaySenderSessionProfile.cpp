// The receiver's display profile: the first one of a connection brings the
// link up (capabilities published, the "[pair]" line, the hello again, the
// input control mode, the streaming start exactly once); later ones refresh
// the version and permission fields only.
#include <fmt/core.h>

#include "discovery/NudgeKeyStore.hpp"
#include "display/HDRController.hpp"
#include "links/ClockProbe.hpp"
#include "links/ConnectionPaths.hpp"
#include "platform/Log.hpp"
#include "protocol/Json.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/SessionServices.hpp"
#include "session/ShortVersion.hpp"

namespace tarnwick {

namespace {
const Log& pairLog() {
    static const Log log("pair");
    return log;
}
// How long a link-up waits for discovery to name a receiver it has no key for.
constexpr double kNudgeDiscoveryWait = 10.0;
}  // namespace

void DisplaySenderSession::applyDisplayProfile(const Bytes& payload) {
    auto decoded = decodeJsonRecord<MonitorDisplayProfile>(payload);
    if (!decoded) return;
    // Its names are shown, logged and made into identity keys: one line of
    // plain text from here on.
    const MonitorDisplayProfile profile = withPlainTexts(std::move(*decoded));
    rememberReceiverForNudges(profile);
    refreshLinkedProfile(profile);
    if (receiver.activeProfile) return;
    receiver.activeProfile = profile;
    resolveColourProfile();  // the panel's colour space is known now
    host_.neighbours.linkUp.applyAutoConfiguration(profile);
    startClockProbe(profile);
    const auto& facts = host_.neighbours.pairProbe;
    pairLog().info("[pair] this computer: {} | iMac: {} | link {} {}", facts.macDescription(), facts.imacDescription(profile),
                   link.connectInterfaceName.value_or("?"), link.localInterfaceIP.get());
    publishReceiverCapabilities(profile);
    pointerProfileArrived();
    services->applyLightOnProfile();
    link.receiverPanelText.set(profile.receiverName);
    sendHello();
    sendInputControlMode();
    inbound.streamingStarts += 1;
    host_.neighbours.linkUp.startStreamingAfterLinkUp(profile);
}

// What every profile refreshes: the feature versions and the permission hints.
void DisplaySenderSession::refreshLinkedProfile(const MonitorDisplayProfile& profile) {
    receiver.receiverOpenPaneVersion.set(profile.openPane);
    receiver.receiverDesktopVisitVersion = profile.desktopVisit;
    receiver.receiverStepAsideVersion = profile.stepAside;
    receiver.receiverShowOnIMacVersion.set(profile.showOnIMac);
    receiver.receiverInputMonitoringTrustedHint.set(profile.inputMonitoringTrusted);
    receiver.receiverAccessibilityTrustedHint.set(profile.accessibilityTrusted);
    auto opened = receiver.receiverOpenedPermissions.get();
    if (profile.inputMonitoringTrusted == true) opened.erase(TarnPermission::inputMonitoring);
    if (profile.accessibilityTrusted == true) opened.erase(TarnPermission::accessibility);
    if (opened != receiver.receiverOpenedPermissions.get()) receiver.receiverOpenedPermissions.set(opened);
}

void DisplaySenderSession::publishReceiverCapabilities(const MonitorDisplayProfile& p) {
    auto& r = receiver;
    if (p.supportsHEVCDecode) r.receiverSupportsHEVCDecodeHint = p.supportsHEVCDecode;
    r.receiverSupportsNightShift.set(p.supportsNightShift.value_or(false));
    r.reportedNightShiftEnabled.set(std::nullopt);
    r.reportedTrueToneEnabled.set(std::nullopt);
    r.reportedHalvaneEnabled.set(std::nullopt);
    tone.pinkEdgesSettled = false;
    r.receiverSupportsTrueTone.set(p.supportsTrueTone.value_or(false));
    r.receiverSupportsPinkEdges.set(p.supportsPinkEdges.value_or(false));
    const bool lightV2 = p.lightControlVersion == 2;
    r.receiverSupportsAutoBrightness.set(lightV2 && p.supportsAutoBrightness.value_or(false));
    r.receiverSupportsNightShiftStrength.set(lightV2 && p.supportsNightShiftStrength.value_or(false));
    r.receiverHasHalvane.set(lightV2 && p.halvaneInstalled.value_or(false));
    r.receiverHalvaneVersion.set(r.receiverHasHalvane.get() ? validatedShortVersion(p.halvaneVersion) : std::nullopt);
    r.receiverSupportsPointerSmoothing.set(p.pointerSmoothing.value_or(0) > 0);
    r.receiverSupportsMouseSpeed.set(p.inputGain.value_or(0) > 0);
    r.receiverSupportsInstantPointer.set(p.localPointer.value_or(0) > 0);
    r.reportedMouseGain.set(p.inputGainNow.value_or(1.0));
    r.reportedInstantPointer.set(p.localPointerNow == 1);
    if (!r.hdrController) r.hdrController = std::make_shared<HDRController>();
    r.hdrController->applyProfile(p);
    const auto capability = r.hdrController->capability();
    r.receiverHDRHeadroom.set(capability.headroom);
    r.receiverSupportsHDR.set(capability.headroom > HDRController::hdrThreshold);
    r.reportedPinkProfile.reset();
}

// The clock echo of a link that offers one, unless the link was dialled for
// a cable test or has no host for the cursor lane.
void DisplaySenderSession::startClockProbe(const MonitorDisplayProfile& profile) {
    auto secure = pairing.secureSession;
    if (!secure) return;
    const auto phase = secure->transport().phase();
    const bool linkPhase = phase == SecureSessionPhase::off || phase == SecureSessionPhase::encrypted ||
                           phase == SecureSessionPhase::plain;
    if (!linkPhase || profile.clockEcho.value_or(0) <= 0 || link.dialledForCableTest || !link.cursorLaneHost) return;
    auto transport = secure->transportPointer();
    ClockProbe::DatagramSealing sealing{[transport](ByteView d) { return transport->sealDatagram(d); },
                                        [transport](ByteView d) { return transport->openDatagram(d); }};
    if (receiver.clockProbe) receiver.clockProbe->stop();
    // The probe's telemetry lines join the running stream's frame trace.
    ClockProbe::Options options;
    if (auto write = host_.neighbours.streaming.writeFrameTrace)
        options.frameTrace = [write](const std::string& line) { write([&line] { return line; }); };
    receiver.clockProbe =
        std::make_shared<ClockProbe>(*link.cursorLaneHost, link.localInterfaceIP.get(), sealing, std::move(options));
    receiver.clockProbe->start();
}

// A receiver's nudge key is taken only from a pinned receiver over an
// encrypted link, and kept in the nudge key store's keychain item under the
// receiver's "service:" key.
void DisplaySenderSession::rememberReceiverForNudges(const MonitorDisplayProfile& profile) {
    auto store = host_.neighbours.nudgeKeys;
    if (!store || !profile.nudgeKey) return;
    const bool encrypted = pairing.secureSession && pairing.secureSession->transport().phase() == SecureSessionPhase::encrypted;
    if (!encrypted || !pairing.pairingPin) return;
    if (receiverIdentityKey()) return saveNudgeCredential(profile);
    // Nothing to name the receiver by yet: discovery may still find it.
    std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
    std::weak_ptr<StreamConnection> connection = link.connection;
    waitForDiscoveredReceiver(kNudgeDiscoveryWait, [weak, connection, profile](double) {
        auto self = weak.lock();
        if (self && connection.lock() == self->link.connection) self->saveNudgeCredential(profile);
    });
}

// Kept under the receiver's identity key; without one nothing is kept.
void DisplaySenderSession::saveNudgeCredential(const MonitorDisplayProfile& profile) {
    auto store = host_.neighbours.nudgeKeys;
    const auto key = receiverIdentityKey();
    if (!store || !key) return;
    std::optional<int> port;
    if (profile.nudgePort && *profile.nudgePort > 0 && *profile.nudgePort <= 65535) port = static_cast<int>(*profile.nudgePort);
    store->save(*key, profile.nudgeKey, port);
}

}  // namespace tarnwick
