// The general network path on Linux: the rtnetlink table of links and
// addresses. The path is satisfied while some active, non-loopback link holds
// an IPv4 address. Linux has no local-network policy layer, so the path never
// reports a local-network denial.
#include <atomic>

#include "links/InterfaceStore.hpp"
#include "session/DisplaySenderSessionHost.hpp"

namespace tarnwick {

namespace {

class NetlinkLinkPathWatch final : public LinkPathWatch {
public:
    explicit NetlinkLinkPathWatch(std::function<void(LinkPathUpdate)> update) : update_(std::move(update)) {}

    void open() {
        store_ = openNetlinkInterfaceStore([this] { report(); });
        opened_ = store_.get();
        report();
    }

    // The store's destructor ends its thread, so no report runs after it.
    ~NetlinkLinkPathWatch() override { store_.reset(); }

private:
    // On the store's thread, or on the opener's thread once at the start.
    void report() {
        InterfaceStore* store = opened_.load();
        if (!store) return;
        LinkPathUpdate update;
        update.status = LinkPathUpdate::Status::unsatisfied;
        for (const auto& l : store->links())
            if (l.active && l.name != "lo" && !l.ipv4Addresses.empty()) update.status = LinkPathUpdate::Status::satisfied;
        update_(update);
    }

    std::function<void(LinkPathUpdate)> update_;
    std::atomic<InterfaceStore*> opened_{nullptr};
    std::unique_ptr<InterfaceStore> store_;
};

}  // namespace

std::unique_ptr<LinkPathWatch> watchLinkPathOnLinux(std::function<void(LinkPathUpdate)> update) {
    auto watch = std::make_unique<NetlinkLinkPathWatch>(std::move(update));
    watch->open();
    return watch;
}

}  // namespace tarnwick
