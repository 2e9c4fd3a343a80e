#include "app/PanelWiring.hpp"

#include "app/AutoConnectWiring.hpp"
#include "app/TarnApp.hpp"
#include "autoconnect/AutoConnect.hpp"
#include "links/VPNMonitor.hpp"
#include "platform/DispatchQueue.hpp"
#include "relays/AudioCaptureDevice.hpp"
#include "service/DisplaySenderService.hpp"
#include "ui/panel/HomeRequests.hpp"
#include "ui/panel/PanelOperations.hpp"
#include "ui/panel/StreamClock.hpp"

namespace tarnwick {

PanelWiring::PanelWiring(ServiceSeams& seams, Parts parts)
    : seams_(seams), parts_(std::move(parts)), requests_(std::make_shared<HomeRequests>()),
      streamClock_(std::make_shared<StreamClock>()) {
    auto autoConnect = parts_.autoConnect;
    VPNMonitor* vpn = parts_.vpn;
    PanelOperationPorts ports;
    ports.cableFacts = [autoConnect, vpn] {
        CableFacts facts;
        if (auto controller = autoConnect()) facts.cable = controller->cableState();
        if (vpn) facts.noVPNDetected = vpn->noVPNDetected();
        return facts;
    };
    ports.lookupRunning = [autoConnect] {
        auto controller = autoConnect();
        return controller && controller->lookupRunning();
    };
    ports.refreshAutoConnect = [autoConnect] {
        if (auto controller = autoConnect()) controller->refresh();
    };
    ports.captureDevicePresent = [present = capturePresent_] { return *present; };
    if (vpn) {
        ports.openNetworkSettings = [vpn] {
            if (vpn->system().openNetworkSettings) vpn->system().openNetworkSettings();
        };
        ports.openVPN = [vpn] { vpn->openSettings(vpn->connectedVPN.get()); };
    }
    ports.clock = parts_.clock;
    operations_ = PanelOperations::make(parts_.service, requests_, std::move(ports));

    std::weak_ptr<PanelOperations> operations = operations_;
    seams_.panelSessionActions = [operations](PanelActions& actions, std::function<void()> openApp) {
        if (auto o = operations.lock()) o->fill(actions, std::move(openApp));
    };
    std::weak_ptr<StreamClock> clock = streamClock_;
    std::weak_ptr<DisplaySenderService> service = parts_.service;
    seams_.panelPhasesRefreshed = [clock, service, now = parts_.now] {
        auto c = clock.lock();
        auto s = service.lock();
        if (c && s) c->update(s->sessions.get(), now());
    };

    if (parts_.findCaptureDevice) {
        // The sound server may keep a caller waiting: asked on a queue of its own.
        auto main = parts_.service->mainQueue();
        std::weak_ptr<bool> present = capturePresent_;
        soundQueue_ = DispatchQueue::make("app.tarnwick.panel.sound");
        soundQueue_->async([find = parts_.findCaptureDevice, main, present] {
            const bool found = find();
            main->async([present, found] {
                if (auto p = present.lock()) *p = found;
            });
        });
    }
}

PanelWiring::~PanelWiring() {
    seams_.panelSessionActions = nullptr;
    seams_.panelPhasesRefreshed = nullptr;
}

std::shared_ptr<PanelWiring> makeDesktopPanelWiring(ServiceSeams& seams, std::shared_ptr<DisplaySenderService> service,
                                                    std::shared_ptr<AutoConnectWiring> autoConnect, VPNMonitor* vpn) {
    PanelWiring::Parts parts;
    parts.clock = Clock::on(service->mainQueue());
    parts.service = std::move(service);
    std::weak_ptr<AutoConnectWiring> weak = autoConnect;
    parts.autoConnect = [weak] {
        auto wiring = weak.lock();
        return wiring ? wiring->autoConnect() : std::shared_ptr<AutoConnect>();
    };
    parts.vpn = vpn;
    parts.findCaptureDevice = [] { return makePulseAudioCaptureDevice()->present(); };
    parts.now = [] { return wallClockSeconds(); };
    return std::make_shared<PanelWiring>(seams, std::move(parts));
}

}  // namespace tarnwick
