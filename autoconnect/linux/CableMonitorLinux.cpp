// The cable monitor's Linux readers: the rtnetlink table of links and
// addresses (each change wakes the monitor) and the XDomain entries of
// /sys/bus/thunderbolt, which the monitor's 5 s reconcile re-reads.

#include <mutex>

#include "autoconnect/CableMonitor.hpp"
#include "links/InterfaceKindReader.hpp"
#include "links/ThunderboltRegistry.hpp"

namespace tarnwick {

namespace {

struct NetlinkLinks {
    std::mutex mutex;
    std::function<void()> changed;  // guarded by mutex
    std::unique_ptr<InterfaceStore> store;
};

}  // namespace

CableMonitor::System CableMonitor::System::onLinux(std::string sysfsRoot) {
    auto shared = std::make_shared<NetlinkLinks>();
    std::weak_ptr<NetlinkLinks> weak = shared;
    shared->store = openNetlinkInterfaceStore([weak] {
        auto links = weak.lock();
        if (!links) return;
        std::function<void()> changed;
        {
            std::lock_guard lock(links->mutex);
            changed = links->changed;
        }
        if (changed) changed();
    });
    System system;
    system.links = [shared] {
        return shared->store ? shared->store->links() : std::vector<InterfaceStore::Link>();
    };
    system.peers = [sysfsRoot] { return ThunderboltRegistry(sysfsRoot).xdomainDomainUUIDs(); };
    system.isWifi = [sysfsRoot](const std::string& name) {
        return InterfaceKindReader(sysfsRoot).kind(name) == InterfaceHardwareKind::wifi;
    };
    system.watch = [shared](std::function<void()> changed) -> std::shared_ptr<void> {
        {
            std::lock_guard lock(shared->mutex);
            shared->changed = std::move(changed);
        }
        return std::shared_ptr<void>(nullptr, [shared](void*) {
            std::lock_guard lock(shared->mutex);
            shared->changed = nullptr;
        });
    };
    return system;
}

}  // namespace tarnwick
