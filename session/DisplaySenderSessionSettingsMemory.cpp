// What a session remembers per receiver and shows before the link is up: the
// receiver's light and pointer capabilities, the display mode last used with
// it and the colour profile chosen for it; the sunrise switch; and the
// request that opens one of the iMac's privacy panes.
#include "display/DisplayModeController.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/MonitorPacket.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/KnownCapabilities.hpp"

namespace tarnwick {

namespace {

constexpr const char* kSunriseKey = "app.tarnwick.preferences.sunriseEnabled";

// The open-pane byte of a permission, less one (the packet adds it).
std::optional<uint8_t> paneOf(std::string_view permission) {
    if (permission == "accessibility") return uint8_t{0};
    if (permission == "inputMonitoring") return uint8_t{1};
    return std::nullopt;
}

}  // namespace

// The session's own did-sets, and the colour profile it starts with.
void DisplaySenderSession::startSettingsMemory() {
    link.selectedReceiverID.addDidSet([this](const std::string&) { selectedReceiverIDDidChange(); });
    link.receiverIP.addDidSet([this](const std::string& old) { receiverIPDidChange(old); });
    resolveColourProfile();
}

void DisplaySenderSession::restoreKnownCapabilities() {
    if (link.isConnected.get() || link.isStreaming.get()) return;
    const auto record = readKnownCapabilities(*host_.defaults, knownCapabilitiesKey());
    if (!record) return;
    auto& r = receiver;
    // The light features keep their value when the record has no entry; they
    // are published even when unchanged.
    auto light = [&](Published<bool>& flag, std::string_view name) {
        auto it = record->find(name);
        flag.set(it != record->end() ? it->second : flag.get());
    };
    auto pointerFlag = [&](Published<bool>& flag, std::string_view name) {
        auto it = record->find(name);
        flag.set(it != record->end() && it->second);
    };
    light(r.receiverSupportsNightShift, "nightShift");
    light(r.receiverSupportsNightShiftStrength, "nightShiftStrength");
    light(r.receiverSupportsPinkEdges, "pinkEdges");
    light(r.receiverSupportsAutoBrightness, "autoBrightness");
    light(r.receiverSupportsTrueTone, "trueTone");
    light(r.receiverHasHalvane, "halvane");
    pointerFlag(r.receiverSupportsPointerSmoothing, "pointerSmoothing");
    pointerFlag(r.receiverSupportsMouseSpeed, "mouseSpeed");
    pointerFlag(r.receiverSupportsInstantPointer, "instantPointer");
}

void DisplaySenderSession::restoreDisplayMode() {
    if (host_.neighbours.settings.lidOverrideActive()) return;
    const auto mode = DisplayModeManager(host_.defaults).lastMode(wiring.pairingRecordID);
    if (!mode) return;
    switch (*mode) {
        case DisplayMode::extend: capture.captureSource.set(DisplayCaptureSource::extendedDesktop); break;
        case DisplayMode::mirror: capture.captureSource.set(DisplayCaptureSource::desktopMirror); break;
        case DisplayMode::imacOnly:
            capture.captureSource.set(DisplayCaptureSource::extendedDesktop);
            wiring.restoredIMacOnly = true;
            break;
    }
    // The stream summary follows the capture source; observers hear of the session.
    if (live.onFiguresChanged) live.onFiguresChanged();
}

void DisplaySenderSession::resolveColourProfile() {
    const auto& port = host_.neighbours.settings;
    if (!port.colourProfileMenuEnabled(*host_.standardDefaults)) {
        settings.colourProfile.set(ColourProfileChoice::displayP3());
        capture.colourProfileChosen.set(false);
        return;
    }
    const auto stored = port.loadColourProfile(colourProfileReceiverKeys(), *host_.defaults);
    std::optional<std::string> panelName;
    if (receiver.activeProfile && receiver.activeProfile->capability)
        panelName = receiver.activeProfile->capability->colourSpace;
    const bool imacAllowed = port.isPresetColourSpaceName(panelName);
    settings.colourProfile.set(stored ? port.resolveColourProfile(stored, imacAllowed) : ColourProfileChoice::displayP3());
    capture.colourProfileChosen.set(stored.has_value());
}

void DisplaySenderSession::setSunriseEnabled(bool value) {
    tone.sunriseEnabled.set(value);
    host_.defaults->set(kSunriseKey, value);
    sendHeartbeat();
}

void DisplaySenderSession::requestIMacOpenPane(std::string_view permission) {
    if (!link.connection || !receiver.activeProfile) return;
    const auto pane = paneOf(permission);
    if (!pane) return;
    auto packet = makeOpenPanePacket(receiver.receiverOpenPaneVersion.get(), *pane);
    if (!packet) return;
    std::weak_ptr<DisplaySenderSession> weak = weak_from_this();
    std::weak_ptr<StreamConnection> sentOn = link.connection;
    auto queue = host_.mainQueue;
    sendControl(*packet, SendCompletion::contentProcessed([weak, sentOn, queue, name = std::string(permission)](
                                                              std::optional<ConnectionError> error) {
        queue->async([weak, sentOn, name, error] {
            if (auto self = weak.lock()) self->recordOpenedPane(sentOn, name, error);
        });
    }));
}

// The iMac opened the pane: the settings show it as asked for until the
// receiver reports the permission granted.
void DisplaySenderSession::recordOpenedPane(const std::weak_ptr<StreamConnection>& sentOn,
                                            const std::string& permission,
                                            const std::optional<ConnectionError>& error) {
    const auto connection = sentOn.lock();
    if (error || !connection || connection != link.connection) return;
    const auto& hint = permission == "accessibility" ? receiver.receiverAccessibilityTrustedHint
                                                     : receiver.receiverInputMonitoringTrustedHint;
    if (hint.get() == true) return;
    const auto which = tarnPermissionFromString(permission);
    if (!which) return;
    auto opened = receiver.receiverOpenedPermissions.get();
    if (!opened.insert(*which).second) return;
    receiver.receiverOpenedPermissions.set(std::move(opened));
}

}  // namespace tarnwick
