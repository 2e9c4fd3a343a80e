#pragma once
// The link monitors the app runs beside the sender service. The network
// interface monitor (rtnetlink) has the service read its links again whenever
// a USB network interface comes up, goes or changes its address. On the same
// changes, and every two seconds, the Thunderbolt hardware is read and folded
// into one health verdict, published and logged when it changes. Lives on the
// main queue; ends its watches when dropped.

#include <functional>
#include <memory>

#include "links/NetworkInterfaceMonitor.hpp"
#include "links/ThunderboltHealth.hpp"
#include "platform/Clock.hpp"
#include "platform/Published.hpp"

namespace tarnwick {

class DispatchTimer;
class DispatchQueue;

struct LinkMonitorSystem {
    NetworkInterfaceMonitor::System interfaces;
    // A fresh reading of the Thunderbolt hardware; unset: never read.
    std::function<ThunderboltSnapshot()> thunderboltSnapshot;
    std::shared_ptr<DispatchQueue> mainQueue;

    // rtnetlink, sysfs and the main queue.
    static LinkMonitorSystem onLinux();
};

class LinkMonitors {
public:
    static constexpr double thunderboltInterval = 2.0;

    // `refreshLinks` runs on the main queue after each change of the USB interfaces.
    static std::shared_ptr<LinkMonitors> start(LinkMonitorSystem system, std::function<void()> refreshLinks);
    ~LinkMonitors();

    Published<ThunderboltHealth::State> thunderboltHealth{ThunderboltHealth::State::absent};
    const NetworkInterfaceMonitor& interfaces() const { return *interfaces_; }
    // Reads the Thunderbolt hardware now and folds it in.
    void evaluateThunderbolt();

private:
    LinkMonitors() = default;

    LinkMonitorSystem system_;
    std::shared_ptr<NetworkInterfaceMonitor> interfaces_;
    ThunderboltHealthTracker tracker_;
    std::unique_ptr<DispatchTimer> timer_;
};

}  // namespace tarnwick
