#pragma once
// Looks for receivers on chosen interfaces only (the cable links): browses the
// receiver service on each interface, resolves every service found there,
// follows the host's IPv4 addresses on the same interface, and reports one
// peer per interface, service name and address (at most
// kMaxServicesPerInterface services per interface). The computer name is the
// TXT value made one line of plain text (txtComputerName); the service name
// is as announced (it identifies the service), and the log writes it escaped.
// Main queue only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "discovery/DnsSd.hpp"

namespace tarnwick {

namespace AutoConnectLookup {
struct Peer {
    std::string serviceName;
    std::optional<std::string> computerName;
    std::string address;
    uint32_t interfaceIndex = 0;
    bool operator==(const Peer&) const = default;
};
}  // namespace AutoConnectLookup

class CableReceiverDiscovery : public std::enable_shared_from_this<CableReceiverDiscovery> {
public:
    static std::shared_ptr<CableReceiverDiscovery> make(std::shared_ptr<DnsSd> dnsSd);
    ~CableReceiverDiscovery();

    std::function<void(const std::vector<AutoConnectLookup::Peer>&)> onChange;

    // Stops, then browses on each non-zero index. Without DNS-SD (the app's
    // factory gives none under a test host) it only stops.
    void start(const std::vector<uint32_t>& interfaceIndices);
    void stop();

    static bool peerSortOrder(const AutoConnectLookup::Peer& a, const AutoConnectLookup::Peer& b);

private:
    struct Query {
        std::string serviceName;
        uint32_t interfaceIndex = 0;
        std::optional<std::string> computerName;
        std::set<std::string> addresses;
        std::unique_ptr<DnsSd::Operation> resolveRef;
        std::unique_ptr<DnsSd::Operation> addressRef;
    };

    explicit CableReceiverDiscovery(std::shared_ptr<DnsSd> dnsSd) : dnsSd_(std::move(dnsSd)) {}
    void handleBrowseResult(const DnsSd::BrowseEvent& event);
    void handleResolveResult(const std::string& key, const DnsSd::ResolveEvent& event);
    void handleAddressResult(const std::string& key, const DnsSd::AddressEvent& event);
    void publish();

    std::shared_ptr<DnsSd> dnsSd_;
    std::vector<std::unique_ptr<DnsSd::Operation>> browsers_;
    std::map<std::string, std::shared_ptr<Query>> queries_;
};

}  // namespace tarnwick
