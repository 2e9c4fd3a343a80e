#pragma once
// DNS-SD as the discovery area uses it: browse a service type (on every
// interface or on one), resolve one service instance, and look up the IPv4
// addresses of a host on one interface. The app's backend is Avahi
// (AvahiDnsSd.hpp); tests script an in-memory one. Every event arrives on the
// queue the backend was made with (the main queue). An operation runs until
// the returned handle is released; a null handle means it could not start.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "discovery/DiscoveredReceiver.hpp"
#include "platform/Bytes.hpp"

namespace tarnwick {

// The most services of one type that discovery keeps per interface. A network
// that announces more (a flood) cannot grow what discovery holds, resolves and
// sorts; later announcements on that interface are ignored until one goes.
inline constexpr std::size_t kMaxServicesPerInterface = 64;

class DnsSd {
public:
    class Operation {
    public:
        virtual ~Operation() = default;
    };

    // Interface index 0 means every interface.
    struct BrowseEvent {
        bool added = false;
        uint32_t interfaceIndex = 0;
        std::string name;
        std::string type;
        std::string domain;
    };
    struct ResolveEvent {
        bool ok = false;  // false: the resolution failed
        uint32_t interfaceIndex = 0;
        std::string hostTarget;
        uint16_t port = 0;
        std::optional<Bytes> txt;
        std::vector<SocketAddress> addresses;
    };
    struct AddressEvent {
        bool added = false;
        uint32_t interfaceIndex = 0;
        SocketAddress address;
    };

    virtual ~DnsSd() = default;

    // With `mergeInterfaces`, one instance found on several interfaces is
    // reported once (interface index 0): added on its first appearance,
    // removed when it has gone from every interface.
    virtual std::unique_ptr<Operation> browse(uint32_t interfaceIndex, const std::string& type, const std::string& domain,
                                              bool mergeInterfaces, std::function<void(const BrowseEvent&)> handler) = 0;
    virtual std::unique_ptr<Operation> resolve(uint32_t interfaceIndex, const std::string& name, const std::string& type,
                                               const std::string& domain, std::function<void(const ResolveEvent&)> handler) = 0;
    // IPv4 only.
    virtual std::unique_ptr<Operation> lookUpAddresses(uint32_t interfaceIndex, const std::string& host,
                                                       std::function<void(const AddressEvent&)> handler) = 0;
};

}  // namespace tarnwick
