/*
 * Provides the nudge's network on top of DNS-SD: a browse merged over all interfaces, and UDP
 * connections given a resolver for their endpoint. The returned BrowseHandle owns the
 * ServiceBrowse state, which the DNS-SD callbacks hold only weakly. Changes reach onResults as the
 * whole current list: a new service is listed at once without TXT data, and the list is sent again
 * when its record arrives.
 */
#include "discovery/DnsSdNudgeNetwork.hpp"

#include <algorithm>
#include <map>

#include "discovery/TxtRecord.hpp"
#include "discovery/UdpDatagramConnection.hpp"

namespace tarnwick {

namespace {

class ServiceBrowse final : public NudgeNetwork::Browse, public std::enable_shared_from_this<ServiceBrowse> {
public:
    struct Found {
        uint32_t interfaceIndex = 0;
        NudgeBrowseResult result;
        std::unique_ptr<DnsSd::Operation> resolve;
    };
    std::shared_ptr<DnsSd> dnsSd;
    std::function<void(std::vector<NudgeBrowseResult>)> onResults;
    std::unique_ptr<DnsSd::Operation> browser;
    std::map<std::string, Found> found;

    // The results are copied out in key order before the call. onResults must hold a function,
    // since calling an empty std::function throws.
    void report() {
        std::vector<NudgeBrowseResult> all;
        for (const auto& [key, f] : found) all.push_back(f.result);
        onResults(all);
    }
    void event(const DnsSd::BrowseEvent& e) {
        // The interface is left out of the key because the merged browse reports a service once
        // for all interfaces.
        std::string key = e.type + "|" + e.domain + "|" + e.name;
        if (!e.added) {
            if (found.erase(key)) report();
            return;
        }
        if (found.count(key)) return;
        // Merged events carry interface index 0, so the entries share one count and the limit of
        // 64 holds for the whole browse.
        const auto kept = std::count_if(found.begin(), found.end(),
                                        [&](const auto& entry) { return entry.second.interfaceIndex == e.interfaceIndex; });
        if (static_cast<std::size_t>(kept) >= kMaxServicesPerInterface) return;
        Found f;
        f.interfaceIndex = e.interfaceIndex;
        f.result.endpoint.name = e.name;
        f.result.endpoint.type = e.type;
        f.result.endpoint.domain = e.domain;
        std::weak_ptr<ServiceBrowse> weak = weak_from_this();
        f.resolve = dnsSd->resolve(0, e.name, e.type, e.domain, [weak, key](const DnsSd::ResolveEvent& r) {
            auto self = weak.lock();
            if (!self || !r.ok) return;
            // The service may have been withdrawn since, so the entry is looked up by key and not
            // captured by reference.
            auto it = self->found.find(key);
            if (it == self->found.end()) return;
            // An answer without a TXT record is parsed as an empty one and replaces what an
            // earlier answer gave.
            it->second.result.txt = parseTxtRecord(r.txt.value_or(Bytes{}));
            self->report();
        });
        found.emplace(key, std::move(f));
        report();
    }
};

// Keeps the browse state alive for as long as the controller holds the handle.
class BrowseHandle final : public NudgeNetwork::Browse {
public:
    explicit BrowseHandle(std::shared_ptr<ServiceBrowse> browse) : browse_(std::move(browse)) {}
    ~BrowseHandle() override {
        // Releasing the operations here ends them even if a running callback still holds the
        // state. The browse goes first, so it adds no entry while the resolves are released.
        browse_->browser.reset();
        browse_->found.clear();
    }

private:
    std::shared_ptr<ServiceBrowse> browse_;
};

}  // namespace

DnsSdNudgeNetwork::DnsSdNudgeNetwork(std::shared_ptr<DnsSd> dnsSd, std::shared_ptr<DispatchQueue> queue)
    : dnsSd_(std::move(dnsSd)), queue_(std::move(queue)) {}

std::unique_ptr<NudgeNetwork::Browse> DnsSdNudgeNetwork::browse(std::function<void(std::vector<NudgeBrowseResult>)> onResults) {
    auto state = std::make_shared<ServiceBrowse>();
    state->dnsSd = dnsSd_;
    state->onResults = std::move(onResults);
    std::weak_ptr<ServiceBrowse> weak = state;
    state->browser = dnsSd_->browse(0, kNudgeServiceType, "local.", true, [weak](const DnsSd::BrowseEvent& e) {
        if (auto self = weak.lock()) self->event(e);
    });
    return std::make_unique<BrowseHandle>(state);
}

std::shared_ptr<DatagramConnection> DnsSdNudgeNetwork::connect(const NudgeEndpoint& endpoint) {
    // A local copy lets the resolver keep the DNS-SD backend without capturing this, so it may
    // outlive the network object.
    auto dnsSd = dnsSd_;
    UdpDatagramConnection::Resolver resolver =
        [dnsSd](const NudgeEndpoint& e, std::function<void(std::optional<std::pair<std::string, uint16_t>>)> done) {
            // One answer is enough; the operation ends with the first one.
            auto holder = std::make_shared<std::unique_ptr<DnsSd::Operation>>();
            auto answered = std::make_shared<bool>(false);
            *holder = dnsSd->resolve(0, e.name, e.type, e.domain, [holder, answered, done](const DnsSd::ResolveEvent& r) {
                // done is called for the first answer only, even if that answer is a failure.
                if (*answered) return;
                *answered = true;
                // Stays absent when the resolve failed or gave no IPv4 address; otherwise the
                // first IPv4 address is paired with the service's port.
                std::optional<std::pair<std::string, uint16_t>> address;
                if (r.ok)
                    for (const auto& a : r.addresses)
                        if (auto text = ipv4AddressText(a)) {
                            address = std::make_pair(*text, r.port);
                            break;
                        }
                done(address);
                holder->reset();
            });
            // A null handle means the resolve could not start and no answer will come, so the
            // caller is told here.
            if (!*holder) done(std::nullopt);
        };
    return UdpDatagramConnection::make(endpoint, queue_, resolver);
}

}  // namespace tarnwick
