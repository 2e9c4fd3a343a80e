/*
 * Watches the network interfaces and the Thunderbolt hardware and publishes one health state.
 * Interface changes and a repeating timer both lead to evaluateThunderbolt, which folds a new
 * snapshot into the tracker and publishes the outcome when it differs.
 */
#include "app/LinkWiring.hpp"

#include "links/ThunderboltRegistry.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/DispatchTimer.hpp"
#include "platform/Log.hpp"
#include "platform/MainQueue.hpp"

namespace tarnwick {

LinkMonitorSystem LinkMonitorSystem::onLinux() {
    LinkMonitorSystem system;
    system.interfaces = NetworkInterfaceMonitor::System::onLinux();
    system.thunderboltSnapshot = [registry = std::make_shared<ThunderboltRegistry>()] { return registry->snapshot(); };
    system.mainQueue = MainQueue::get();
    return system;
}

std::shared_ptr<LinkMonitors> LinkMonitors::start(LinkMonitorSystem system, std::function<void()> refreshLinks) {
    std::shared_ptr<LinkMonitors> monitors(new LinkMonitors());
    monitors->system_ = std::move(system);
    monitors->interfaces_ = std::make_shared<NetworkInterfaceMonitor>(monitors->system_.interfaces);
    // The callbacks are stored in objects that the monitors own, so a strong pointer here would
    // form a cycle and the destructor would never run.
    std::weak_ptr<LinkMonitors> weak = monitors;
    // Set before start(), so that no change is reported while there is no handler.
    monitors->interfaces_->onChange = [weak, refreshLinks = std::move(refreshLinks)](const NetworkInterfaceMonitor::Interfaces&) {
        if (refreshLinks) refreshLinks();
        if (auto self = weak.lock()) self->evaluateThunderbolt();
    };
    monitors->interfaces_->start();
    if (monitors->system_.thunderboltSnapshot && monitors->system_.mainQueue) {
        monitors->timer_ = std::make_unique<DispatchTimer>(monitors->system_.mainQueue);
        monitors->timer_->scheduleRepeating(0, thunderboltInterval, [weak] {
            if (auto self = weak.lock()) self->evaluateThunderbolt();
        });
    }
    return monitors;
}

LinkMonitors::~LinkMonitors() {
    if (timer_) timer_->cancel();
    if (interfaces_) {
        // Cleared before stop(), so nothing that stop() does can call the handler.
        interfaces_->onChange = nullptr;
        interfaces_->stop();
    }
}

void LinkMonitors::evaluateThunderbolt() {
    if (!system_.thunderboltSnapshot || !system_.mainQueue) return;
    // The tracker gets each reading with its time, even when the state stays the same.
    const auto state = tracker_.update(system_.thunderboltSnapshot(), system_.mainQueue->now());
    if (state == thunderboltHealth.get()) return;
    // Logged before set(), while the published value is still the old one.
    Log("links").info("[cable] Thunderbolt health {} -> {}", ThunderboltHealth::toString(thunderboltHealth.get()),
                      ThunderboltHealth::toString(state));
    thunderboltHealth.set(state);
}

}  // namespace tarnwick
