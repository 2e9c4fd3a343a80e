#pragma once
// Watches the physical cable to the iMac and condenses it into one value: the
// Thunderbolt peers attached (XDomain links), whether the Thunderbolt bridge
// interface is up and addressed, the USB link-local addresses, whether the USB
// link may be used, and how long the bridge has been gone. Any change of links,
// addresses or Thunderbolt devices, and a 5 s reconcile, re-read everything;
// `onChange` runs only when the state really changed. Main queue only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "links/InterfaceStore.hpp"
#include "platform/Clock.hpp"

namespace tarnwick {

class CableMonitor : public std::enable_shared_from_this<CableMonitor> {
public:
    struct State {
        std::vector<std::string> peers;
        bool bridgeActive = false;
        std::vector<std::string> bridgeIPs;
        std::vector<std::string> usbIPs;
        bool usbGate = false;
        int64_t msSinceThunderboltLost = 0;

        bool thunderboltUp() const { return !peers.empty() && bridgeActive && !bridgeIPs.empty(); }
        bool usbAllowed() const { return usbGate || (!thunderboltUp() && msSinceThunderboltLost >= 3000); }
        bool linkAvailable() const { return thunderboltUp() || (usbAllowed() && !usbIPs.empty()); }
        bool usesUSB() const { return usbAllowed() && !usbIPs.empty() && !thunderboltUp(); }
        std::string description() const;
        // The millisecond count alone is not compared; only its crossing of 3 s through `usbAllowed`.
        bool operator==(const State& other) const;
    };

    // What the monitor reads of the system.
    struct System {
        // The network links with their IPv4 addresses.
        std::function<std::vector<InterfaceStore::Link>()> links = [] { return std::vector<InterfaceStore::Link>(); };
        // One entry per attached XDomain link: its domain UUID, or "unknown".
        std::function<std::vector<std::string>()> peers = [] { return std::vector<std::string>(); };
        std::function<bool(const std::string& name)> isWifi = [](const std::string&) { return false; };
        // Starts watching links, addresses and Thunderbolt devices; `changed`
        // may run on any thread. The handle keeps the watch alive.
        std::function<std::shared_ptr<void>(std::function<void()> changed)> watch =
            [](std::function<void()>) { return std::shared_ptr<void>(); };

        // rtnetlink, /sys/bus/thunderbolt and udev events.
        static System onLinux(std::string sysfsRoot = "/sys");
    };

    // `hop` runs a block on the main queue (from any thread).
    CableMonitor(System system, Clock clock, std::function<void(std::function<void()>)> hop);

    State state;
    std::function<void(const State&)> onChange;
    // When set, `refresh` takes the whole state from it instead of the system.
    std::function<State()> stateProvider;
    // Whether the person or the environment asked for the USB link.
    std::function<bool()> usbGate = [] { return false; };

    // Starts watching and the reconcile timer, then refreshes. A second start does nothing.
    void start();
    void refresh();

    // Interface index → addresses of the Thunderbolt bridge interfaces, and of the USB networking ones.
    std::map<uint32_t, std::vector<std::string>> bridgeAddresses() const;
    std::map<uint32_t, std::vector<std::string>> usbAddresses() const;

    // The readers over one reading of the links.
    static bool readBridgeActive(const std::vector<InterfaceStore::Link>& links);
    static std::vector<std::string> readBridgeIPs(const std::vector<InterfaceStore::Link>& links);
    static std::vector<std::string> readUSBIPs(const std::vector<InterfaceStore::Link>& links,
                                               const std::function<bool(const std::string&)>& isWifi);

private:
    void scheduleReconcile();

    System system_;
    Clock clock_;
    std::function<void(std::function<void()>)> hop_;
    std::shared_ptr<void> watch_;
    bool started_ = false;
    std::optional<double> thunderboltLostAt_;
};

// The USB gate of the environment and the settings: `TK_PREFER_LINK` "usb"
// (read once per process), or the Boolean "app.tarnwick.preferences.usbLink"
// or "preferUSB" settings (read on every call).
class UserDefaults;
bool defaultUSBGate(const UserDefaults& defaults);
bool preferLinkIsUSB(const std::string& environmentValue);

}  // namespace tarnwick
