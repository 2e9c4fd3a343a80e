// The standby link's watch on Linux: an rtnetlink subscription of its own whose
// notifications hop to the main queue.

#include <atomic>

#include "autoconnect/StandbyLinkWatch.hpp"
#include "links/InterfaceStore.hpp"
#include "platform/DispatchQueue.hpp"

namespace tarnwick {

namespace {

struct NetlinkSubscription {
    std::unique_ptr<InterfaceStore> store;
    std::shared_ptr<std::atomic<bool>> live = std::make_shared<std::atomic<bool>>(true);
    ~NetlinkSubscription() { live->store(false); }
};

}  // namespace

StandbyLinkWatch standbyLinkWatchOnLinux(std::shared_ptr<DispatchQueue> mainQueue) {
    return [mainQueue](std::function<void()> changed) -> std::shared_ptr<void> {
        auto subscription = std::make_shared<NetlinkSubscription>();
        auto live = subscription->live;
        subscription->store = openNetlinkInterfaceStore([mainQueue, live, changed] {
            if (!live->load()) return;
            mainQueue->async([live, changed] {
                if (live->load()) changed();
            });
        });
        if (!subscription->store) return nullptr;
        return subscription;
    };
}

}  // namespace tarnwick
