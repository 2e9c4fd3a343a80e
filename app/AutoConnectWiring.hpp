#pragma once
// Auto-connect in the app. Before the service is made, the wiring fills the
// service's auto-connect ports (the person's connect of the first session, the
// setting's switch), the sessions' "the person stopped this session" hook and
// their "the receiver's picture is up" hook; once the service exists, `attach`
// makes the controller with the cable monitor over rtnetlink, sysfs and udev,
// the standby link's rtnetlink watch, the Thunderbolt ports read once a cable
// tick, the screens' sleep and lock as they are at start, the cable nudges'
// last nap request, the Bonjour browse on the cable interfaces and the
// service's first session, and starts it (under a test host it logs that it
// never starts). Sleep, wake, screen sleep and the screen lock then come
// through the sessions' own system-event watch. Main queue only.

#include <functional>
#include <memory>
#include <string>

#include "platform/Published.hpp"
#include "session/SystemEventWatch.hpp"

namespace tarnwick {

class AutoConnect;
class DispatchQueue;
class DisplaySenderService;
struct DisplaySenderServiceSetup;

class AutoConnectWiring {
public:
    explicit AutoConnectWiring(DisplaySenderServiceSetup& setup);
    ~AutoConnectWiring();
    AutoConnectWiring(const AutoConnectWiring&) = delete;
    AutoConnectWiring& operator=(const AutoConnectWiring&) = delete;

    void attach(const std::shared_ptr<DisplaySenderService>& service);
    // Update Now's hold: true keeps auto-connect waiting while the iMac's
    // receiver app updates, false lets it dial again. No controller yet: nothing.
    std::function<void(bool)> iMacUpdateHold() const;
    std::shared_ptr<AutoConnect> autoConnect() const;
    // Reads the controller afresh at each call (none before `attach`), without
    // keeping the wiring alive.
    std::function<std::shared_ptr<AutoConnect>()> controllerSource() const;
    // The person answered a session's pairing block (the alert, the pairing window).
    std::function<void(const std::string& sessionID)> pairingActed() const;

private:
    std::function<std::unique_ptr<SystemEventWatch>(SystemEventHandlers)> watchSystemEvents_;
    std::unique_ptr<SystemEventWatch> systemEvents_;
    std::shared_ptr<std::shared_ptr<AutoConnect>> controller_ = std::make_shared<std::shared_ptr<AutoConnect>>();
    std::shared_ptr<std::shared_ptr<DispatchQueue>> mainQueue_ = std::make_shared<std::shared_ptr<DispatchQueue>>();
};

}  // namespace tarnwick
