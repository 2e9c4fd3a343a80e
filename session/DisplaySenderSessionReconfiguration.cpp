// A change of this computer's displays (one added, removed, moved, mirrored,
// its mode or the desktop's shape changed): what the session keeps in step,
// and the snapshot of the virtual display's own settings.
#include <algorithm>
#include <mutex>

#include "pipeline/VideoPipelinePort.hpp"
#include "platform/UserDefaults.hpp"
#include "session/DisplayChangeFlags.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/SessionHandOff.hpp"
#include "session/SessionServices.hpp"
#include "session/VirtualClockGuard.hpp"

namespace tarnwick {

namespace {

constexpr const char* kLidDisplayModeKey = "app.tarnwick.preferences.lidDisplayMode";

bool has(uint32_t flags, DisplayChangeFlag flag) { return (flags & static_cast<uint32_t>(flag)) != 0; }

}  // namespace

void DisplaySenderSession::handleDisplayReconfiguration(uint32_t display, uint32_t flags) {
    auto& n = host_.neighbours;
    n.inputRelay.forgetKeptDisplays();
    const bool settled = !has(flags, DisplayChangeFlag::beginConfiguration);
    if (settled) keepIMacOnlySafe(display, flags);
    if (host_.standardDefaults && host_.standardDefaults->boolForKey(kLidDisplayModeKey)) n.builtIn.rereadLid();
    if (settled) {
        services->handOff().resumeModeAfterLid();
        n.builtIn.windowLayoutDisplaysChanged();
        services->handOff().windowLayoutDisplaysChanged();
        const bool arranged = has(flags, DisplayChangeFlag::desktopShapeChanged) ||
                              has(flags, DisplayChangeFlag::unMirror) || has(flags, DisplayChangeFlag::setMain) ||
                              has(flags, DisplayChangeFlag::moved);
        // A screen that grew, shrank, came or went, or a display moved:
        // the displays beside it step aside or close up before a place is saved.
        n.virtualDisplay.arrangeDisplays();
        if (arranged && n.virtualDisplay.arrangementRecordingArmed()) n.virtualDisplay.saveArrangement();
        if (!n.virtualDisplay.firstPictureJoined()) n.virtualDisplay.unmirrorIfNeeded();
        // A held button keeps its drag's anchor.
        bool buttonHeld;
        {
            std::lock_guard lock(inbound.injection->lock);
            buttonHeld = forward.injectedButtons.pressed != 0;
        }
        if (!buttonHeld) n.inputRelay.forgetInjectedPointerAnchor();
    }
    const uint32_t own = n.streaming.virtualDisplayID();
    const bool ours = own != 0 && display == own;
    // In Mirror the display follows this computer's screen: where a change
    // (the screen's new mode or place) left it outside the mirror, it gets
    // the mirror's placement attempts again, which mirror it anew. On X11 a
    // mirror is a display on the screen's rectangle, which such a change breaks.
    if (settled && own != 0 && link.isStreaming.get() &&
        capture.captureSource.get() == DisplayCaptureSource::desktopMirror)
        n.services.handOff.scheduleMirrorRecovery(own);
    if (ours && (has(flags, DisplayChangeFlag::desktopShapeChanged) || has(flags, DisplayChangeFlag::setMode)) &&
        capture.pipeline)
        capture.pipeline->resetClockRegime();
    if (capture.virtualClockGuard) capture.virtualClockGuard->requestCheckSoon();
    logDisplayReconfiguration(display, flags, ours);
}

// iMac-only switched this computer's own display off for a route through
// another display: when that display goes, the mode ends so that the person
// is never left without a screen.
void DisplaySenderSession::keepIMacOnlySafe(uint32_t display, uint32_t flags) {
    auto& n = host_.neighbours;
    const auto offDisplay = n.builtIn.iMacOnlyOffDisplay();
    if (!offDisplay) return;
    bool vanished = display == *offDisplay &&
                    (has(flags, DisplayChangeFlag::remove) || has(flags, DisplayChangeFlag::disabled));
    if (!vanished) {
        const auto online = n.systemEvents.onlineDisplayIDs();
        vanished = std::find(online.begin(), online.end(), *offDisplay) == online.end() ||
                   !n.systemEvents.displayActiveAndAwake(*offDisplay);
    }
    if (vanished) n.builtIn.turnIMacOnlyOff("iMac display vanished");
}

void DisplaySenderSession::updateDisplaySettingsSnapshot() {
    auto& n = host_.neighbours;
    const uint32_t id = n.streaming.virtualDisplayID();
    SessionDisplaySnapshot snapshot;
    if (receiver.activeProfile && id != 0 && n.streaming.displayOnline(id)) {
        if (auto mode = n.systemEvents.displayMode(id))
            snapshot.size = SessionDisplaySnapshot::Size{mode->pixelWidth, mode->pixelHeight, mode->pointWidth,
                                                         mode->pointHeight};
        if (auto profile = n.systemEvents.displayColourProfile(id))
            snapshot.profile = SessionDisplaySnapshot::Profile{profile->name, profile->setAutomatically};
        if (snapshot == forward.displaySettingsSnapshot.get()) return;
    }
    setDisplaySettingsSnapshot(snapshot);
}

}  // namespace tarnwick
