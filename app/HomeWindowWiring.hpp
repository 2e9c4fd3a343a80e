#pragma once
// The home window's reading of the service: each session numbered once for
// the window's navigation, its facts for the root (has a receiver, active,
// ready on the cable, streaming) and its words (summary, status line, steps,
// cable) from the session, the auto-connect controller, the cable nudges and
// the VPN monitor; handed to the windows through the seams together with the
// request bus the panel posts to, and what the window asks of the service
// (cable actions, the settings panels, links, stop-all, forget, add). Main queue only; it must not outlive the
// seams.

#include <functional>
#include <memory>

#include "ui/home/HomeConnectionFeed.hpp"
#include "ui/home/HomeServiceActions.hpp"

namespace tarnwick {

class AutoConnect;
class AutoConnectWiring;
class DiscoveryWiring;
class DisplaySenderService;
class DisplaySenderSession;
struct PairingBlock;
class HomeRequests;
class NudgeController;
class StreamClock;
class VPNMonitor;
struct ServiceSeams;

class HomeWindowWiring {
public:
    // Brings the pairing-code window for a session's pairing block.
    using OpenPairing = std::function<void(const std::shared_ptr<DisplaySenderSession>&, const PairingBlock&)>;
    struct Parts {
        std::shared_ptr<DisplaySenderService> service;
        std::function<std::shared_ptr<AutoConnect>()> autoConnect;
        std::function<std::shared_ptr<NudgeController>()> nudges;
        VPNMonitor* vpn = nullptr;
        std::shared_ptr<HomeRequests> requests;
        OpenPairing openPairing;
    };
    HomeWindowWiring(ServiceSeams& seams, Parts parts);
    ~HomeWindowWiring();
    HomeWindowWiring(const HomeWindowWiring&) = delete;
    HomeWindowWiring& operator=(const HomeWindowWiring&) = delete;
    void setOpenPairing(OpenPairing open);
    // The panel's record of when each session started streaming.
    void setStreamClock(std::shared_ptr<StreamClock> clock);

private:
    struct State;
    static HomeServiceActions actions(std::weak_ptr<State> state);
    static std::optional<HomeConnectionFeed> connectionFeed(std::weak_ptr<State> state, HomeSessionId id);
    ServiceSeams& seams_;
    std::shared_ptr<State> state_;
};

// The wiring of this desktop: the controller and the nudges from their wirings.
std::shared_ptr<HomeWindowWiring> makeDesktopHomeWindowWiring(ServiceSeams& seams,
                                                              std::shared_ptr<DisplaySenderService> service,
                                                              std::shared_ptr<AutoConnectWiring> autoConnect,
                                                              std::shared_ptr<DiscoveryWiring> discovery,
                                                              VPNMonitor* vpn, std::shared_ptr<HomeRequests> requests);

}  // namespace tarnwick
