// The configuration picture of a session for the set-up check list, the
// missing iMac input permission, and the shortcuts to the privacy settings.
#include "links/ConnectionPaths.hpp"
#include "links/VPNMonitor.hpp"
#include "service/DisplaySenderService.hpp"
#include "service/SessionSelection.hpp"
#include "session/DisplaySenderSession.hpp"

namespace tarnwick {

namespace {

bool needsHEVC(DisplayCapturePreset preset) {
    switch (preset) {
        case DisplayCapturePreset::standard1440p:
        case DisplayCapturePreset::smooth1440p60:
        case DisplayCapturePreset::smooth1800p60: return false;
        default: return true;
    }
}

}  // namespace

ConfigurationDiagnosticSnapshot DisplaySenderService::configurationSnapshot(const SessionPtr& session) const {
    const auto& s = *session;
    ConfigurationDiagnosticSnapshot out;
    out.screenRecordingGranted = ports_.permissions.screenRecordingGranted();
    out.pictureNeedsHEVC = needsHEVC(s.capture.capturePreset.get());
    out.path.expectsThunderbolt = s.link.transportKind.get() == TransportKind::thunderboltBridge;
    const auto local = s.link.localInterfaceIP.get();
    const auto addresses = sessionHost_.interfaces ? sessionHost_.interfaces() : ConnectionDiagnostics::ipv4AddressesByInterface();
    for (const auto& entry : addresses)
        if (!local.empty() && entry.ip == local) {
            out.path.interface = entry.name;
            break;
        }
    // A live link that names no local address of its own (a network link the
    // system routes) goes out of the interface the routes choose.
    const bool live = s.link.isConnected.get() || s.link.isStreaming.get();
    if (!out.path.interface && live && !out.path.expectsThunderbolt)
        out.path.interface = ConnectionDiagnostics::interfaceToward(trimmedText(s.link.receiverIP.get()));
    out.path.measuredRate = s.link.cableTestResult.get();
    out.path.refusedByPolicy = s.link.isCableLinkDeniedByPolicy.get();
    if (sessionHost_.vpnMonitor)
        out.path.vpn = sessionHost_.vpnMonitor->connectedVPN.get();
    out.receiver.address = trimmedText(s.link.receiverIP.get());
    // The display details are in once the iMac sent its profile, whether or
    // not that profile says anything of HEVC.
    out.receiver.profileKnown = s.receiver.receiverSupportsHEVCDecodeHint.has_value() || s.receiver.activeProfile.has_value();
    out.receiver.decodesHEVC = s.receiver.receiverSupportsHEVCDecodeHint;
    out.receiver.openPaneVersion = s.receiver.receiverOpenPaneVersion.get();
    out.receiver.openedPanes = s.receiver.receiverOpenedPermissions.get();
    const bool drives = s.pointer.inputControlRole.get() == InputControlRole::receiverMaster;
    out.senderInputMonitoring = {false, ports_.permissions.inputMonitoringGranted()};
    out.senderAccessibility = {drives, ports_.permissions.accessibilityTrusted()};
    out.receiverInputMonitoring = {drives, s.receiver.receiverInputMonitoringTrustedHint.get()};
    out.receiverAccessibility = {drives, s.receiver.receiverAccessibilityTrustedHint.get()};
    return out;
}

std::optional<IMacInputPermissionIssue> DisplaySenderService::missingIMacPermission(const SessionPtr& session) const {
    const auto& s = *session;
    if (s.pointer.inputControlRole.get() != InputControlRole::receiverMaster) return std::nullopt;
    if (!s.link.isConnected.get() && !s.link.isStreaming.get()) return std::nullopt;
    const auto paneVersion = s.receiver.receiverOpenPaneVersion.get();
    const bool canOpen = paneVersion && *paneVersion > 0;
    if (s.receiver.receiverAccessibilityTrustedHint.get() == std::optional<bool>(false))
        return IMacInputPermissionIssue{TarnPermission::accessibility, canOpen};
    if (s.receiver.receiverInputMonitoringTrustedHint.get() == std::optional<bool>(false))
        return IMacInputPermissionIssue{TarnPermission::inputMonitoring, canOpen};
    return std::nullopt;
}

// X11 has no privacy panes: the grants these open are always given here, so
// the shortcuts open nothing.
void DisplaySenderService::openInputMonitoringSettings() {}
void DisplaySenderService::openAccessibilitySettings() {}

}  // namespace tarnwick
