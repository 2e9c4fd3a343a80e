#pragma once
// Finds the receivers on every network: browses "_tarnwick._tcp" in "local.",
// resolves each service, follows its addresses and TXT record, and publishes
// one DiscoveredReceiver per service instance name, sorted. At most
// kMaxServicesPerInterface services are kept per interface; the sorted list is
// kept up to date one record at a time. Main queue only.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "discovery/DiscoveredReceiver.hpp"
#include "discovery/DnsSd.hpp"
#include "platform/Published.hpp"

namespace tarnwick {

inline constexpr const char* kReceiverServiceType = "_tarnwick._tcp";

class ReceiverDiscovery : public std::enable_shared_from_this<ReceiverDiscovery> {
public:
    // Starts one browse per search type. Without a DNS-SD backend (or with no
    // searches, as under a test harness) the list stays empty.
    static std::shared_ptr<ReceiverDiscovery> make(std::shared_ptr<DnsSd> dnsSd, std::vector<std::string> searches);
    ~ReceiverDiscovery();

    Published<std::vector<DiscoveredReceiver>> receivers;

    // Searches again from scratch; the list keeps its records meanwhile.
    void restart();

    // The service type as a key: trailing dots removed, lower-cased.
    static std::string normalizedServiceType(const std::string& type);

private:
    struct Service {
        std::string key;
        uint32_t interfaceIndex = 0;
        std::string name;
        std::string type;
        std::string domain;
        std::optional<std::string> hostName;
        std::vector<SocketAddress> addresses;
        Bytes txt;
        bool resolved = false;
        std::unique_ptr<DnsSd::Operation> resolve;
        std::unique_ptr<DnsSd::Operation> addressLookup;
    };
    struct Search {
        std::string type;
        std::unique_ptr<DnsSd::Operation> browser;
    };

    ReceiverDiscovery(std::shared_ptr<DnsSd> dnsSd, std::vector<std::string> searches);
    void startSearches();
    void found(const std::string& searchType, const DnsSd::BrowseEvent& event);
    void removed(const std::string& searchType, const DnsSd::BrowseEvent& event);
    void resolvedOrFailed(const std::shared_ptr<Service>& service, const DnsSd::ResolveEvent& event);
    void addressChanged(const std::shared_ptr<Service>& service, const DnsSd::AddressEvent& event);
    // One published record with its sort keys, worked out once.
    struct Listed {
        std::string serviceName;  // as announced: the list's identity
        std::string nameKey;
        std::string idKey;
        DiscoveredReceiver receiver;
    };

    void update(const Service& service);
    void releaseName(const std::string& name);
    bool unlist(const std::string& serviceName);
    bool hasRoomOn(uint32_t interfaceIndex) const;
    void publish();
    std::string serviceKey(const std::string& searchType, const std::string& type, const std::string& name) const;

    std::shared_ptr<DnsSd> dnsSd_;
    std::vector<Search> searches_;
    std::map<std::string, std::shared_ptr<Service>> services_;
    std::vector<Listed> listed_;  // in receiverSortOrder
    std::map<std::string, int> heldByName_;
};

}  // namespace tarnwick
