#pragma once
// The input relay of each session: the receiver's keyboard, mouse and
// trackpad on this computer. Every session gets an injection of its own
// (XTest on a connection of the injection's own), fed with the session's
// facts, behind the session's input relay port; the input debug log follows
// the beta channel.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "input/LocalPointerModifierBridge.hpp"

namespace tarnwick {

class InjectedMotionCount;
class InjectionBackend;
class InputDebugLog;
struct DisplaySenderSessionHost;

struct InputRelayParts {
    // The backend of one session; `dropped` hears the kind of an event it could not map.
    std::function<std::shared_ptr<InjectionBackend>(std::function<void(std::string_view)> dropped)> backend;
    std::shared_ptr<InputDebugLog> log;
    // Hears the beta channel now and on every change (main queue); the returned
    // object keeps the watch.
    std::function<std::shared_ptr<void>(std::function<void(bool)>)> watchBetaChannel;
    // None: the modifier bridge is unavailable (X11).
    LocalPointerModifierBridge::TapFactory modifierTap;
    bool acceleration = false;
    bool smoothing = false;
    // Runs before a session's link first lets the relay inject: the app
    // starts its display watcher there, which lets go of what the relay holds
    // should the app end without its clean-up (guardHeldInput).
    std::function<void()> beforeInput;

    // XTest on `displayName` (empty: $DISPLAY), counting its motions in
    // `ownMotions` (the count the cursor lane's move tap reads), the log in
    // "Logs" of the data folder, the app's beta channel, the motion switches
    // from the environment.
    static InputRelayParts x11(const std::string& displayName = {},
                               std::shared_ptr<InjectedMotionCount> ownMotions = nullptr);
};

// Fills each session's input relay port (through the host's streaming binding).
void wireInputRelay(DisplaySenderSessionHost& host, InputRelayParts parts = InputRelayParts::x11());

}  // namespace tarnwick
