#pragma once
// The cable rule: whether the iMac's address is reached over the cable (the
// Thunderbolt bridge or a USB link) and over nothing else.

#include <functional>
#include <string>
#include <vector>

namespace tarnwick::CableRoute {

// One local IPv4 interface address.
struct Interface {
    std::string name;
    std::string address;  // dotted
    std::string netmask;  // dotted
    bool operator==(const Interface&) const = default;
};

using CableTest = std::function<bool(const std::string& name)>;

// Allows when `local` sits on a cable interface whose subnet holds `host`, and
// no other interface's subnet holds it too.
bool allows(const std::string& host, const std::string& local, const std::vector<Interface>& interfaces,
            const CableTest& isCable);
// "bridge0 169.254.10.1/255.255.0.0, en0 …", or "none".
std::string describe(const std::vector<Interface>& interfaces);

// This machine's IPv4 interfaces that are up and not loopback, in the
// system's order; empty when the list cannot be read.
std::vector<Interface> localInterfaces();
// A Thunderbolt bridge ("bridge…", "thunderbolt…") or an interface backed by a USB device.
bool isCableInterface(const std::string& name);

}  // namespace tarnwick::CableRoute
