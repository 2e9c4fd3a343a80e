// The general network path on Linux: the rtnetlink table of links and
// addresses. The path is satisfied while some active, non-loopback link holds
// an IPv4 address. Linux has no local-network policy layer, so the path never
// reports a local-network denial.
#include "links/InterfaceStore.hpp"
#include "session/DisplaySenderSessionHost.hpp"

namespace tarnwick {

namespace {

class NetlinkLinkPathWatch final : public LinkPathWatch {
public:
    explicit NetlinkLinkPathWatch(std::function<void(LinkPathUpdate)> update) : update_(std::move(update)) {}

    void open() {
        store_ = openNetlinkInterfaceStore([this] { report(); });
        report();
    }

    ~NetlinkLinkPathWatch() override { store_.reset(); }

private:
    void report() {
        if (!store_) return;
        LinkPathUpdate update;
        update.status = LinkPathUpdate::Status::unsatisfied;
        for (const auto& l : store_->links())
            if (l.active && l.name != "lo" && !l.ipv4Addresses.empty()) update.status = LinkPathUpdate::Status::satisfied;
        update_(update);
    }

    std::function<void(LinkPathUpdate)> update_;
    std::unique_ptr<InterfaceStore> store_;
};

}  // namespace

std::unique_ptr<LinkPathWatch> watchLinkPathOnLinux(std::function<void(LinkPathUpdate)> update) {
    auto watch = std::make_unique<NetlinkLinkPathWatch>(std::move(update));
    watch->open();
    return watch;
}

}  // namespace tarnwick
