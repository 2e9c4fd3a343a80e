#pragma once
// The menu panel in the app: the request bus, the stream clock and the
// panel's operations on the service, handed to the tray item through the
// seams (the session actions of its one PanelActions record, and the stream
// clock's update at every refresh of the phases). The cable facts come from
// the auto-connect controller and the VPN monitor; the driver's capture
// device is looked for once, off the main queue. The watch bindings and the
// setup walk answer "nothing" until their features come. Main queue only;
// it must not outlive the seams.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/TarnPermission.hpp"
#include "ui/panel/PanelModel.hpp"
#include "ui/panel/PanelPhase.hpp"

namespace tarnwick {

class AutoConnect;
class AutoConnectWiring;
class DispatchQueue;
class DisplaySenderService;
class DisplaySenderSession;
class HomeRequests;
class PanelOperations;
class StreamClock;
class VPNMonitor;
struct ServiceSeams;

class PanelWiring {
public:
    struct Parts {
        std::shared_ptr<DisplaySenderService> service;
        std::function<std::shared_ptr<AutoConnect>()> autoConnect = [] { return std::shared_ptr<AutoConnect>(); };
        VPNMonitor* vpn = nullptr;
        // Whether the driver's capture device can be had; asked once, off the
        // main queue. Empty: never there.
        std::function<bool()> findCaptureDevice;
        // The wall clock's seconds, the stream clock's dates.
        std::function<double()> now;
        // What the missing-permission notice probes.
        TarnPermissions::Probes permissionProbes;
    };

    PanelWiring(ServiceSeams& seams, Parts parts);
    ~PanelWiring();
    PanelWiring(const PanelWiring&) = delete;
    PanelWiring& operator=(const PanelWiring&) = delete;

    const std::shared_ptr<HomeRequests>& requests() const { return requests_; }
    const std::shared_ptr<StreamClock>& streamClock() const { return streamClock_; }
    const std::shared_ptr<PanelOperations>& operations() const { return operations_; }

private:
    void phasesRefreshed();
    std::string cableHelp(const DisplaySenderSession& session) const;

    ServiceSeams& seams_;
    Parts parts_;
    std::shared_ptr<HomeRequests> requests_;
    std::shared_ptr<StreamClock> streamClock_;
    std::shared_ptr<PanelOperations> operations_;
    std::shared_ptr<bool> capturePresent_ = std::make_shared<bool>(false);
    std::shared_ptr<DispatchQueue> soundQueue_;
    std::map<std::string, PanelPhase> loggedPhases_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The panel's notice of a missing screen recording permission: the first
// blocking permission for what the service uses, when it is screen recording.
std::optional<PanelPermissionIssue> screenRecordingIssue(const DisplaySenderService& service,
                                                         const TarnPermissions::Probes& probes,
                                                         DisplaySenderLanguage language);

// The panel of this desktop: auto-connect's controller, the VPN monitor, the
// sound server's capture device and the wall clock.
std::shared_ptr<PanelWiring> makeDesktopPanelWiring(ServiceSeams& seams, std::shared_ptr<DisplaySenderService> service,
                                                    std::shared_ptr<AutoConnectWiring> autoConnect, VPNMonitor* vpn);

}  // namespace tarnwick
