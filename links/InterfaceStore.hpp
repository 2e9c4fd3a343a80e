#pragma once
// The system's live table of network links and their IPv4 addresses, with a
// notification whenever a link or an address changes. On Linux it is an
// rtnetlink subscription (links/linux/NetlinkInterfaceStore.cpp); tests hand
// the interface monitor their own.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick {

class InterfaceStore {
public:
    struct Link {
        std::string name;
        uint32_t index = 0;
        bool active = false;                     // administratively up and carrying a link
        std::vector<std::string> ipv4Addresses;  // dotted decimal, in the system's order
        bool operator==(const Link&) const = default;
    };

    virtual ~InterfaceStore() = default;
    // The links as the system has them now, by ascending index; empty when the
    // table cannot be read.
    virtual std::vector<Link> links() = 0;
};

// Opens the rtnetlink store in the calling thread's network namespace.
// `changed` runs on the store's own thread after each change notification
// (several close together may be folded into one). Null when the socket cannot
// be opened.
std::unique_ptr<InterfaceStore> openNetlinkInterfaceStore(std::function<void()> changed);

}  // namespace tarnwick
