#pragma once
// Watches the wired interfaces and publishes the USB network interfaces that
// are up and hold a usable self-assigned (link-local) IPv4 address: the sign
// that a USB networking cable to the iMac is live. Also holds the small
// link-local address rules that discovery, the service and auto-connect share.
// Main queue only.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "links/InterfaceStore.hpp"
#include "links/LocalLinkInterface.hpp"

namespace tarnwick {

class NetworkInterfaceMonitor : public std::enable_shared_from_this<NetworkInterfaceMonitor> {
public:
    struct Interface {
        std::string name;
        uint32_t index = 0;
        bool active = false;
        bool isUSB = false;
        std::vector<std::string> addresses;
        bool operator==(const Interface&) const = default;
    };
    using Interfaces = std::vector<Interface>;

    // What the system reader needs of the platform.
    struct System {
        // Opens the store; `changed` may run on any thread.
        std::function<std::unique_ptr<InterfaceStore>(std::function<void()> changed)> openStore;
        std::function<bool(const std::string& name)> isUSB;
        std::function<bool(const std::string& name)> isWifi;
        // rtnetlink for the store, sysfs for the USB ancestry and the Wi-Fi check.
        static System onLinux();
        // Watches nothing and finds nothing: what a test host is given.
        static System inert() { return System{}; }
    };

    // The place that builds the monitor hands it the Linux system or a stand-in.
    explicit NetworkInterfaceMonitor(System system);
    ~NetworkInterfaceMonitor();

    // Called after each change of the published list.
    std::function<void(const Interfaces&)> onChange;
    // When set, replaces the system reader.
    std::function<Interfaces()> readInterfaces;

    const Interfaces& usbInterfaces() const { return usbInterfaces_; }
    bool isWatching() const { return store_ != nullptr; }

    // Begins watching (idempotent).
    void start();
    // Stops watching and forgets the list (without calling onChange).
    void stop();
    // Reads the interfaces now and publishes when the list changed.
    void refresh();

    // The system reader: wired interfaces with IPv4 addresses, from the store.
    Interfaces readSystemInterfaces() const;

    // The first link-local address of the list (169.254.x.y, loosely parsed), or none.
    static std::optional<std::string> firstLinkLocalAddress(const std::vector<std::string>& addresses);
    // 169.254.1.0 to 169.254.254.255, strictly parsed.
    static bool isUsableLinkLocal(std::string_view address);
    // Picks the interface to use, preferring a link-local one that is not avoided.
    static std::optional<LocalLinkInterface> preferredLocalInterface(const std::vector<LocalLinkInterface>& interfaces,
                                                                     const std::set<std::string>& avoided);

private:
    System system_;
    Interfaces usbInterfaces_;
    std::unique_ptr<InterfaceStore> store_;
    // Folds a burst of change notifications into one refresh on the main queue.
    std::shared_ptr<std::atomic<bool>> refreshPending_;
};

}  // namespace tarnwick
