#pragma once
// What the desktop join, the saved arrangement and the mode switch read of the
// sender session and ask of it. The session fills the closures; tests pass
// their own. Every closure is called on the main queue.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "display/DisplayGeometry.hpp"
#include "protocol/SessionMessages.hpp"
#include "protocol/SharedChoices.hpp"

namespace tarnwick {

class UserDefaults;

struct DisplaySessionContext {
    std::function<DisplayCaptureSource()> captureSource;
    std::function<bool()> isStreaming;
    // The capture is being restarted (a mode switch, a wake): the link and the
    // display stay and the picture comes back; not streaming meanwhile.
    std::function<bool()> isRestartingCapture;
    // While the lid override holds, the built-in display and iMac-only handling
    // own the display configuration.
    std::function<bool()> lidOverrideActive;
    std::function<std::optional<MonitorDisplayProfile>()> activeProfile;
    std::function<bool()> pairProbeGate;
    std::function<DisplayID()> virtualDisplayID;
    std::function<std::string()> identityDescription;
    std::function<DisplayMode()> currentDisplayMode;
    // The receiver's display identity text, recorded in the identity pins.
    std::function<std::string(const MonitorDisplayProfile&)> pinReceiverDisplayIdentity;
    // What the receiver's saved place is kept under (its key, its UUID or its
    // address, never its name); without it, the display identity.
    std::function<std::string(const MonitorDisplayProfile&)> receiverPlaceIdentity;
    // The session's store of receiver data.
    std::shared_ptr<UserDefaults> receiverDefaults;
    // The session's one teardown, with its reason.
    std::function<void(const std::string& reason)> teardown;
    // Tells the watch-on-iMac capture adapter that the picture arrived (it checks
    // its own state and generation).
    std::function<void()> watchPictureArrived;
    // The window layout keeper, when the session keeps windows.
    std::function<bool()> hasWindowLayoutKeeper;
    std::function<void()> arrangementApplied;
    // The localised text of a key in the session's language.
    std::function<std::string(const std::string& key, const std::map<std::string, std::string>& arguments)>
        localizedText;
    std::function<void()> restartVirtualClockGuard;
    // Restarts capture without dropping the link; `done` runs when it finished.
    std::function<void(const MonitorDisplayProfile&, const std::string& reason, std::function<void()> done)>
        softRestartCapture;
};

}  // namespace tarnwick
