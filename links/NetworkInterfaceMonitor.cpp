/*
 * Tracks active USB network links that have a usable link-local address, and calls onChange when
 * that set differs from the last one. start() opens the store, whose notifications arrive on
 * another thread and are folded into a refresh() on the main queue. refresh() reads the
 * interfaces, through readInterfaces when set and otherwise from the store, then filters, orders
 * and compares them with usbInterfaces_. That list has no lock, so start(), stop() and refresh()
 * belong on the main queue's thread.
 */
#include "links/NetworkInterfaceMonitor.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "links/ConnectionPaths.hpp"
#include "links/InterfaceKindReader.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/MainQueue.hpp"

namespace tarnwick {

namespace {

// Wired interfaces that can carry a USB networking cable: the "en" family, and
// the Linux names for the same links ("eth0", "usb0").
bool isWiredCandidateName(std::string_view name) {
    // Only the beginning is compared, so "enp3s0" passes and "wlan0" does not.
    for (std::string_view prefix : {"en", "eth", "usb"})
        if (name.substr(0, prefix.size()) == prefix) return true;
    return false;
}

// An optional sign and one or more decimal digits that fit a 64-bit signed integer.
std::optional<int64_t> signedDecimal(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // std::from_chars accepts a leading minus but not a plus, so only the plus is cut off.
    std::string_view number = text.front() == '+' ? digits : text;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

}  // namespace

NetworkInterfaceMonitor::System NetworkInterfaceMonitor::System::onLinux() {
    System system;
    system.openStore = [](std::function<void()> changed) { return openNetlinkInterfaceStore(std::move(changed)); };
    system.isUSB = [](const std::string& name) { return InterfaceKindReader().isUSBNetworkInterface(name); };
    system.isWifi = [](const std::string& name) { return InterfaceKindReader().kind(name) == InterfaceHardwareKind::wifi; };
    return system;
}

NetworkInterfaceMonitor::NetworkInterfaceMonitor(System system) : system_(std::move(system)) {}

NetworkInterfaceMonitor::~NetworkInterfaceMonitor() = default;

void NetworkInterfaceMonitor::start() {
    // A second start() is a no-op while a store is open; if opening failed, the next call tries
    // again.
    if (store_) return;
    // The store's notifications hold the monitor weakly: they never keep it
    // alive, and one that arrives after the monitor has gone does nothing.
    std::weak_ptr<NetworkInterfaceMonitor> weak = weak_from_this();
    auto pending = std::make_shared<std::atomic<bool>>(false);
    auto changed = [weak, pending] {
        // Only the first notification of a burst queues a refresh; the others find the flag
        // already set and return.
        if (pending->exchange(true)) return;
        MainQueue::get()->async([weak, pending] {
            // Cleared before the read, so a change that arrives during refresh() queues another
            // one instead of being lost.
            pending->store(false);
            auto monitor = weak.lock();
            // After stop() the store is null, so a refresh still in the queue does nothing.
            if (monitor && monitor->store_) monitor->refresh();
        });
    };
    if (system_.openStore) store_ = system_.openStore(changed);
    if (store_) refreshPending_ = pending;
    // Reading after the store is open leaves no gap: earlier changes are in this read, and later
    // ones bring a notification. It also runs when no store opened, since readInterfaces may
    // supply the list.
    refresh();
}

// Clears the list without calling onChange; links still present at the next start() are therefore
// reported again.
void NetworkInterfaceMonitor::stop() {
    store_.reset();
    refreshPending_.reset();
    usbInterfaces_.clear();
}

void NetworkInterfaceMonitor::refresh() {
    Interfaces found = readInterfaces ? readInterfaces() : readSystemInterfaces();
    Interfaces kept;
    for (auto& interface : found) {
        if (interface.index == 0 || !interface.isUSB || !interface.active) continue;
        std::vector<std::string> usable;
        for (const auto& address : interface.addresses)
            if (isUsableLinkLocal(address)) usable.push_back(address);
        if (usable.empty()) continue;
        // Sorted so that a mere change in the system's address order does not count as a change
        // below.
        std::sort(usable.begin(), usable.end());
        interface.addresses = std::move(usable);
        kept.push_back(std::move(interface));
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Interface& a, const Interface& b) { return a.index < b.index; });
    if (kept == usbInterfaces_) return;
    usbInterfaces_ = std::move(kept);
    // The new list is stored first, so a callback that looks at the monitor sees the current
    // state.
    if (onChange) onChange(usbInterfaces_);
}

// Without a store the result is empty. Links with no IPv4 address or an unsuitable name are
// skipped before the hardware checks are made.
NetworkInterfaceMonitor::Interfaces NetworkInterfaceMonitor::readSystemInterfaces() const {
    Interfaces out;
    if (!store_) return out;
    for (const auto& link : store_->links()) {
        if (link.ipv4Addresses.empty() || !isWiredCandidateName(link.name)) continue;
        if (system_.isWifi && system_.isWifi(link.name)) continue;
        out.push_back({link.name, link.index, link.active, system_.isUSB && system_.isUSB(link.name), link.ipv4Addresses});
    }
    return out;
}

std::optional<std::string> NetworkInterfaceMonitor::firstLinkLocalAddress(const std::vector<std::string>& addresses) {
    for (const auto& address : addresses) {
        std::vector<std::string_view> parts;
        std::string_view rest = address;
        while (!rest.empty()) {
            auto dot = rest.find('.');
            auto part = rest.substr(0, dot);
            if (!part.empty()) parts.push_back(part);
            if (dot == std::string_view::npos) break;
            rest.remove_prefix(dot + 1);
        }
        if (parts.size() != 4) continue;
        std::array<std::optional<int64_t>, 4> values;
        bool numeric = true;
        for (size_t i = 0; i < 4; ++i) numeric = numeric && (values[i] = signedDecimal(parts[i])).has_value();
        // numeric must be tested first, because the dereferences after it need all four values to
        // be present.
        if (!numeric || parts[0] != "169" || parts[1] != "254" || *values[2] > 255 || *values[3] > 255) continue;
        return address;
    }
    return std::nullopt;
}

// The third octet must be 1 to 254, as the first and last 256 addresses of the link-local range
// are reserved. firstLinkLocalAddress is wider and accepts 0 and 255 there.
bool NetworkInterfaceMonitor::isUsableLinkLocal(std::string_view address) {
    auto ip = parseIPv4Octets(address);
    return ip && ip->bytes[0] == 169 && ip->bytes[1] == 254 && ip->bytes[2] >= 1 && ip->bytes[2] <= 254;
}

// Prefers the first link-local address unless it is avoided, then the first interface not avoided,
// then simply the first. Only one link-local address is considered: if it is avoided, a later one
// is chosen only when it is also the first interface not avoided.
std::optional<LocalLinkInterface> NetworkInterfaceMonitor::preferredLocalInterface(const std::vector<LocalLinkInterface>& interfaces,
                                                                                  const std::set<std::string>& avoided) {
    if (interfaces.empty()) return std::nullopt;
    auto notAvoided = std::find_if(interfaces.begin(), interfaces.end(), [&](const auto& i) { return !avoided.count(i.ip); });
    const LocalLinkInterface& fallback = notAvoided != interfaces.end() ? *notAvoided : interfaces.front();
    std::vector<std::string> ips;
    for (const auto& i : interfaces) ips.push_back(i.ip);
    if (auto linkLocal = firstLinkLocalAddress(ips); linkLocal && !avoided.count(*linkLocal)) {
        auto match = std::find_if(interfaces.begin(), interfaces.end(), [&](const auto& i) { return i.ip == *linkLocal; });
        if (match != interfaces.end()) return *match;
    }
    return fallback;
}

}  // namespace tarnwick
