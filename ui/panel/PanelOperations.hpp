#pragma once
// What the panel's buttons do: each operation finds its session by id in the
// service's sessions (nothing when it has gone) and changes the session or
// asks the service. The status item controller's PanelActions record calls
// these. A connect from the panel on a session in trouble counts, in the
// session's retry state, an attempt that has not started connecting right
// after the call as failed at once. Main queue only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "protocol/TarnPermission.hpp"
#include "ui/panel/HomeRequests.hpp"
#include "ui/panel/PanelActions.hpp"
#include "ui/panel/SessionStatus.hpp"

namespace tarnwick {

class DisplaySenderService;

// The watch-on-iMac command bindings: "nothing" until that feature comes.
struct WatchCommandBindings {
    std::function<void(const std::string& sessionID, const std::string& action)> perform =
        [](const std::string&, const std::string&) {};
};

// The setup walk's entries: no unfinished setup and a guide that opens
// nothing, until the setup assistant comes.
struct SetupWalkEntryPort {
    std::function<std::optional<std::string>()> unfinishedSetup = [] { return std::optional<std::string>(); };
    std::function<void(const std::optional<std::string>& key)> openGuide = [](const std::optional<std::string>&) {};
};

struct PanelOperationPorts {
    // The auto-connect controller: its cable facts and its refresh.
    std::function<CableFacts()> cableFacts = [] { return CableFacts{}; };
    std::function<void()> refreshAutoConnect = [] {};
    // The driver's capture device ("TarnwickAudio_Capture") is there.
    std::function<bool()> captureDevicePresent = [] { return false; };
    // This computer lets the app drive its keyboard and pointer.
    std::function<bool()> accessibilityTrusted = [] { return true; };
    std::function<void(TarnPermission)> openPermissionSettings = [](TarnPermission) {};
    std::function<void()> openNetworkSettings = [] {};
    std::function<void()> openVPN = [] {};
    WatchCommandBindings watch;
    SetupWalkEntryPort setupWalk;
};

class PanelOperations : public std::enable_shared_from_this<PanelOperations> {
public:
    static std::shared_ptr<PanelOperations> make(std::shared_ptr<DisplaySenderService> service,
                                                 std::shared_ptr<HomeRequests> requests, PanelOperationPorts ports);

    std::shared_ptr<DisplaySenderSession> session(const PanelSessionID& id) const;

    void connect(const PanelSessionID& id);
    void disconnect(const PanelSessionID& id);
    void setToggle(const PanelSessionID& id, const std::string& toggle, bool on);
    void setArrangement(const PanelSessionID& id, PanelArrangement arrangement);
    void setBrightness(const PanelSessionID& id, double level);
    void setBrightnessMode(const PanelSessionID& id, LightMode mode);
    void setWarmth(const PanelSessionID& id, double level);
    void setWarmthEditing(const PanelSessionID& id, bool editing);
    void setVolume(const PanelSessionID& id, double level);
    void setBrightnessEditing(const PanelSessionID& id, bool editing);
    void setColourMode(const PanelSessionID& id, LightMode mode);
    void openHalvane(const PanelSessionID& id);
    void allowIMacInput(const PanelSessionID& id);
    // Each of these then brings the home window forward with `openApp`.
    void runSetupCheck(const PanelSessionID& id, const std::function<void()>& openApp);
    void showHowItWorks(const std::function<void()>& openApp);
    void addIMac(const std::function<void()>& openApp);
    void finishSetup();

    // The session actions of the panel's record; the controller adds its own
    // (open the app, the settings, quit, the drive).
    void fill(PanelActions& actions, std::function<void()> openApp);

    std::optional<CableGuide::Issue> cableIssueOf(const DisplaySenderSession& session) const;

private:
    PanelOperations(std::shared_ptr<DisplaySenderService> service, std::shared_ptr<HomeRequests> requests,
                    PanelOperationPorts ports);

    std::shared_ptr<DisplaySenderService> service_;
    std::shared_ptr<HomeRequests> requests_;
    PanelOperationPorts ports_;
};

}  // namespace tarnwick
