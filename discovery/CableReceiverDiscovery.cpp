/*
 * Runs a chain of browse, resolve and address lookup on each chosen interface and hands the
 * resulting peers to onChange as a whole sorted list. Each announced service has a Query in
 * queries_; the later callbacks carry its key and look it up again, so an answer for a withdrawn
 * service is dropped. Callbacks hold the object weakly, and releasing the stored handles ends the
 * operations.
 */
#include "discovery/CableReceiverDiscovery.hpp"

#include <algorithm>

#include "discovery/ReceiverDiscovery.hpp"
#include "discovery/TxtRecord.hpp"

namespace tarnwick {

// The constructor is private, so std::make_shared cannot be used. The object must be owned by a
// shared_ptr: otherwise weak_from_this is empty and the callbacks do nothing.
std::shared_ptr<CableReceiverDiscovery> CableReceiverDiscovery::make(std::shared_ptr<DnsSd> dnsSd) {
    return std::shared_ptr<CableReceiverDiscovery>(new CableReceiverDiscovery(std::move(dnsSd)));
}

CableReceiverDiscovery::~CableReceiverDiscovery() { stop(); }

void CableReceiverDiscovery::stop() {
    browsers_.clear();
    queries_.clear();
}

void CableReceiverDiscovery::start(const std::vector<uint32_t>& interfaceIndices) {
    stop();
    if (!dnsSd_) return;
    std::weak_ptr<CableReceiverDiscovery> weak = weak_from_this();
    for (uint32_t index : interfaceIndices) {
        // Index 0 stands for every interface and would widen the search beyond the chosen links.
        if (index == 0) continue;
        auto browser = dnsSd_->browse(index, std::string(kReceiverServiceType) + ".", "local.", false,
                                      [weak](const DnsSd::BrowseEvent& e) {
                                          if (auto self = weak.lock()) self->handleBrowseResult(e);
                                      });
        if (browser) browsers_.push_back(std::move(browser));
    }
}

void CableReceiverDiscovery::handleBrowseResult(const DnsSd::BrowseEvent& event) {
    std::string key = std::to_string(event.interfaceIndex) + "|" + event.type + "|" + event.name + "|" + event.domain;
    if (!event.added) {
        queries_.erase(key);
        publish();
        return;
    }
    // A repeated announcement keeps the running query and the addresses it has gathered.
    if (queries_.count(key)) return;
    const auto kept = std::count_if(queries_.begin(), queries_.end(), [&](const auto& entry) {
        return entry.second->interfaceIndex == event.interfaceIndex;
    });
    // Counted before the insert: with 64 queries on this interface a 65th is ignored, while other
    // interfaces keep their own room.
    if (static_cast<std::size_t>(kept) >= kMaxServicesPerInterface) return;
    auto query = std::make_shared<Query>();
    query->serviceName = event.name;
    query->interfaceIndex = event.interfaceIndex;
    // Stored before resolving starts, so that an answer delivered during the call would find its
    // query.
    queries_[key] = query;
    std::weak_ptr<CableReceiverDiscovery> weak = weak_from_this();
    query->resolveRef = dnsSd_->resolve(event.interfaceIndex, event.name, event.type, event.domain,
                                        [weak, key](const DnsSd::ResolveEvent& e) {
                                            if (auto self = weak.lock()) self->handleResolveResult(key, e);
                                        });
    if (!query->resolveRef) queries_.erase(key);
}

void CableReceiverDiscovery::handleResolveResult(const std::string& key, const DnsSd::ResolveEvent& event) {
    if (!event.ok || event.hostTarget.empty()) return;
    auto it = queries_.find(key);
    if (it == queries_.end()) return;
    auto query = it->second;
    if (event.txt) query->computerName = txtComputerName(*event.txt);
    // A query has one address lookup at a time. Later answers can still change the computer name,
    // and if the lookup could not start, the null handle lets the next answer try again.
    if (query->addressRef || event.interfaceIndex != query->interfaceIndex) return;
    std::weak_ptr<CableReceiverDiscovery> weak = weak_from_this();
    query->addressRef = dnsSd_->lookUpAddresses(event.interfaceIndex, event.hostTarget,
                                                [weak, key](const DnsSd::AddressEvent& e) {
                                                    if (auto self = weak.lock()) self->handleAddressResult(key, e);
                                                });
}

void CableReceiverDiscovery::handleAddressResult(const std::string& key, const DnsSd::AddressEvent& event) {
    auto text = ipv4AddressText(event.address);
    if (!text) return;  // IPv6 answers never become peers
    auto it = queries_.find(key);
    if (it == queries_.end()) return;
    auto& query = *it->second;
    if (event.interfaceIndex != query.interfaceIndex) return;
    if (event.added)
        query.addresses.insert(*text);
    else
        query.addresses.erase(*text);
    publish();
}

bool CableReceiverDiscovery::peerSortOrder(const AutoConnectLookup::Peer& a, const AutoConnectLookup::Peer& b) {
    int c = compareCanonical(a.serviceName, b.serviceName);
    if (c != 0) return c < 0;
    return compareCanonical(a.address, b.address) < 0;
}

void CableReceiverDiscovery::publish() {
    std::map<std::string, AutoConnectLookup::Peer> peers;
    for (const auto& [key, query] : queries_) {
        for (const auto& address : query->addresses) {  // ascending text order
            std::string peerKey = std::to_string(query->interfaceIndex) + "|" + query->serviceName + "|" + address;
            // Queries that differ only in type or domain can yield the same interface, name and
            // address. They become one peer, which takes the first computer name known.
            auto it = peers.find(peerKey);
            if (it != peers.end()) {
                if (!it->second.computerName) it->second.computerName = query->computerName;
                continue;
            }
            peers[peerKey] = {query->serviceName, query->computerName, address, query->interfaceIndex};
        }
    }
    if (!onChange) return;
    std::vector<AutoConnectLookup::Peer> list;
    for (auto& [k, p] : peers) list.push_back(p);
    std::stable_sort(list.begin(), list.end(), peerSortOrder);
    onChange(list);
}

}  // namespace tarnwick
