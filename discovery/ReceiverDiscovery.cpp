/*
 * Turns DNS-SD events into the sorted receiver list. A browse event creates or drops a service;
 * its resolution and address lookup then lead to update(), which replaces the record listed under
 * the service's name and publishes the whole list. Services are keyed by type and name but records
 * by name alone, so heldByName_ counts the services behind each name and the record goes when the
 * last of them is released. Callbacks hold weak pointers, so an event that comes after its target
 * is gone does nothing.
 */
#include "discovery/ReceiverDiscovery.hpp"

#include <algorithm>
#include <cctype>
#include <tuple>

namespace tarnwick {

// The searches start only once a shared_ptr owns the object: inside the constructor
// weak_from_this() would be empty, and no callback could ever reach the object.
std::shared_ptr<ReceiverDiscovery> ReceiverDiscovery::make(std::shared_ptr<DnsSd> dnsSd, std::vector<std::string> searches) {
    auto discovery = std::shared_ptr<ReceiverDiscovery>(new ReceiverDiscovery(std::move(dnsSd), std::move(searches)));
    discovery->startSearches();
    return discovery;
}

ReceiverDiscovery::ReceiverDiscovery(std::shared_ptr<DnsSd> dnsSd, std::vector<std::string> searches)
    : dnsSd_(std::move(dnsSd)) {
    for (auto& type : searches) searches_.push_back({std::move(type), nullptr});
}

ReceiverDiscovery::~ReceiverDiscovery() {
    for (auto& s : searches_) s.browser.reset();
    services_.clear();
    heldByName_.clear();
}

std::string ReceiverDiscovery::normalizedServiceType(const std::string& type) {
    std::string out = type;
    while (!out.empty() && out.back() == '.') out.pop_back();
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// An event without a type takes the search type as it stands. Type "_Tarnwick._TCP." with name
// "Desk" gives "_tarnwick._tcp|Desk".
std::string ReceiverDiscovery::serviceKey(const std::string& searchType, const std::string& type,
                                          const std::string& name) const {
    std::string t = normalizedServiceType(type);
    if (t.empty()) t = searchType;
    return t + "|" + name;
}

void ReceiverDiscovery::startSearches() {
    if (!dnsSd_) return;
    std::weak_ptr<ReceiverDiscovery> weak = weak_from_this();
    for (auto& search : searches_) {
        std::string type = search.type;
        search.browser = dnsSd_->browse(0, type, "local.", true, [weak, type](const DnsSd::BrowseEvent& e) {
            auto self = weak.lock();
            if (!self) return;
            if (e.added)
                self->found(type, e);
            else
                self->removed(type, e);
        });
    }
}

// Counts afresh on each call, so no separate counter has to follow removals and replacements.
bool ReceiverDiscovery::hasRoomOn(uint32_t interfaceIndex) const {
    const auto kept = std::count_if(services_.begin(), services_.end(),
                                    [&](const auto& entry) { return entry.second->interfaceIndex == interfaceIndex; });
    return static_cast<std::size_t>(kept) < kMaxServicesPerInterface;
}

void ReceiverDiscovery::found(const std::string& searchType, const DnsSd::BrowseEvent& event) {
    std::string key = serviceKey(searchType, event.type, event.name);
    // A known key is replaced, not added, so it skips both the limit and the name count. Counting
    // it twice would keep the record listed after its only service had gone.
    if (!services_.count(key)) {
        if (!hasRoomOn(event.interfaceIndex)) return;
        heldByName_[event.name] += 1;
    }
    auto service = std::make_shared<Service>();
    service->key = key;
    service->interfaceIndex = event.interfaceIndex;
    service->name = event.name;
    service->type = event.type.empty() ? searchType : event.type;
    service->domain = event.domain;
    services_[key] = service;  // replaces (and stops) an earlier service object
    std::weak_ptr<ReceiverDiscovery> weak = weak_from_this();
    // The service owns the operation that holds this callback. A strong pointer here would form a
    // cycle and keep a replaced service alive.
    std::weak_ptr<Service> weakService = service;
    service->resolve = dnsSd_->resolve(event.interfaceIndex, event.name, service->type, event.domain,
                                       [weak, weakService](const DnsSd::ResolveEvent& e) {
                                           auto self = weak.lock();
                                           auto service = weakService.lock();
                                           if (self && service) self->resolvedOrFailed(service, e);
                                       });
}

void ReceiverDiscovery::removed(const std::string& searchType, const DnsSd::BrowseEvent& event) {
    std::string key = serviceKey(searchType, event.type, event.name);
    auto it = services_.find(key);
    if (it == services_.end()) return;
    services_.erase(it);  // stops its resolution and address lookup
    // One release per erased entry balances the one count found() made for its key.
    releaseName(event.name);
}

void ReceiverDiscovery::resolvedOrFailed(const std::shared_ptr<Service>& service, const DnsSd::ResolveEvent& event) {
    if (!event.ok) {
        // Once an address is known, a failed resolution changes nothing: the service and its
        // record stay.
        if (!service->addresses.empty()) return;
        auto it = services_.find(service->key);
        // The pointer is compared as well as the key, because a newer service may hold the key by
        // now; that one must keep its entry and its name count.
        if (it != services_.end() && it->second == service) {
            services_.erase(it);
            releaseName(service->name);
        }
        return;
    }
    service->hostName = event.hostTarget.empty() ? std::nullopt : std::optional<std::string>(event.hostTarget);
    // An answer without a TXT record leaves the earlier one in force.
    if (event.txt) service->txt = *event.txt;
    for (const auto& a : event.addresses)
        if (std::find(service->addresses.begin(), service->addresses.end(), a) == service->addresses.end())
            service->addresses.push_back(a);
    // Taken before the flag is set, since the last step needs to know whether this is the first
    // answer. The first one lists the receiver even without an address.
    bool wasResolved = service->resolved;
    service->resolved = true;
    // Follow every address of the host, not just the one the resolver picked.
    if (!service->addressLookup && !event.hostTarget.empty()) {
        std::weak_ptr<ReceiverDiscovery> weak = weak_from_this();
        std::weak_ptr<Service> weakService = service;
        service->addressLookup = dnsSd_->lookUpAddresses(0, event.hostTarget, [weak, weakService](const DnsSd::AddressEvent& e) {
            auto self = weak.lock();
            auto service = weakService.lock();
            if (self && service) self->addressChanged(service, e);
        });
    }
    // A later answer of a running resolution is a TXT change: it counts only
    // once the service has an address.
    if (!wasResolved || !service->addresses.empty()) update(*service);
}

void ReceiverDiscovery::addressChanged(const std::shared_ptr<Service>& service, const DnsSd::AddressEvent& event) {
    auto& list = service->addresses;
    auto it = std::find(list.begin(), list.end(), event.address);
    if (event.added && it == list.end()) {
        list.push_back(event.address);
    } else if (!event.added && it != list.end()) {
        list.erase(it);
    } else {
        // A repeated add or the removal of an unknown address is no change, so nothing is
        // published.
        return;
    }
    if (service->resolved) update(*service);
}

void ReceiverDiscovery::update(const Service& service) {
    // The old record goes first because its sort keys may have changed, and the search below needs
    // a sorted list without it. Services of different types that share a name share this one
    // record, and the latest update fills it.
    unlist(service.name);
    Listed entry;
    entry.serviceName = service.name;
    entry.receiver = DiscoveredReceiver::make(service.name, service.hostName, service.addresses, service.txt);
    entry.nameKey = canonicalForm(entry.receiver.displayName().value_or(entry.receiver.receiverName));
    entry.idKey = canonicalForm(entry.receiver.id());
    // The same order as receiverSortOrder, on keys normalised once.
    auto at = std::upper_bound(listed_.begin(), listed_.end(), entry, [](const Listed& a, const Listed& b) {
        return std::tie(a.nameKey, a.idKey) < std::tie(b.nameKey, b.idKey);
    });
    // Equal names are ordered by id, and a record equal in both keys goes after those already
    // there.
    listed_.insert(at, std::move(entry));
    publish();
}

bool ReceiverDiscovery::unlist(const std::string& serviceName) {
    auto it = std::find_if(listed_.begin(), listed_.end(), [&](const Listed& l) { return l.serviceName == serviceName; });
    if (it == listed_.end()) return false;
    listed_.erase(it);
    return true;
}

// With two services under one name, the first release lowers the count from 2 to 1 and keeps the
// record; the second drops the count, unlists the record and publishes. A name that was never
// listed, such as one removed before it resolved, publishes nothing.
void ReceiverDiscovery::releaseName(const std::string& name) {
    auto it = heldByName_.find(name);
    if (it == heldByName_.end()) return;
    if (it->second >= 2) {
        it->second -= 1;
        return;
    }
    heldByName_.erase(it);
    if (unlist(name)) publish();
}

void ReceiverDiscovery::publish() {
    std::vector<DiscoveredReceiver> list;
    list.reserve(listed_.size());
    for (const auto& l : listed_) list.push_back(l.receiver);
    receivers.set(std::move(list));
}

void ReceiverDiscovery::restart() {
    // Services and name counts must be cleared together, or a leftover count would hold a record
    // after its service is removed. listed_ is left alone on purpose: a service found again
    // replaces its own record by name in update().
    services_.clear();
    heldByName_.clear();
    for (auto& s : searches_) s.browser.reset();
    startSearches();
}

}  // namespace tarnwick
