/*
 * Watches the machine's links for Thunderbolt bridges and USB cables and reports changes. start
 * subscribes to the system watch and sets a repeating timer; both lead to refresh, which builds a
 * new State, compares it with the last one and calls onChange only on a difference.
 * bridgeAddresses and usbAddresses read the links afresh instead of using state, so they can be
 * ahead of the last report. The callbacks hold weak references to the monitor, so it has to be
 * owned by a shared_ptr.
 */
#include "autoconnect/CableMonitor.hpp"

#include <algorithm>
#include <cctype>
#include <fmt/format.h>

#include "links/ConnectionPaths.hpp"
#include "platform/Environment.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {

namespace {

// Catches what the watch missed, and is the only repeated reading when system_.watch is empty.
constexpr double kReconcileSeconds = 5.0;

bool isLinkLocal(const std::string& address) {
    auto octets = parseIPv4Octets(address);
    return octets && octets->bytes[0] == 169 && octets->bytes[1] == 254;
}

bool isUSBAddress(const std::string& name, const std::string& address,
                  const std::function<bool(const std::string&)>& isWifi) {
    // A USB cable carrying a routable address is not counted. Wi-Fi can have a self-assigned
    // address too, so the interface itself is checked as well.
    if (!isLinkLocal(address)) return false;
    if (ConnectionDiagnostics::pathKind(name, address, {}) != ConnectionPathKind::usb) return false;
    return !isWifi(name);
}

}  // namespace

std::string CableMonitor::State::description() const {
    return fmt::format("peers={} bridgeActive={} bridgeIPs={} usbIPs={}", peers.size(), bridgeActive ? "true" : "false",
                       fmt::join(bridgeIPs, ","), fmt::join(usbIPs, ","));
}

bool CableMonitor::State::operator==(const State& other) const {
    // usbAllowed() is compared in place of msSinceThunderboltLost, which grows while Thunderbolt
    // is down. Comparing the time itself would report a change on nearly each pass; comparing the
    // answer reports only the moment it flips.
    return peers == other.peers && bridgeActive == other.bridgeActive && bridgeIPs == other.bridgeIPs &&
           usbIPs == other.usbIPs && usbGate == other.usbGate && usbAllowed() == other.usbAllowed();
}

CableMonitor::CableMonitor(System system, Clock clock, std::function<void(std::function<void()>)> hop)
    : system_(std::move(system)), clock_(std::move(clock)), hop_(std::move(hop)) {}

void CableMonitor::start() {
    if (started_) return;
    started_ = true;
    std::weak_ptr<CableMonitor> weak = weak_from_this();
    if (system_.watch) {
        watch_ = system_.watch([weak, hop = hop_] {
            hop([weak] {
                if (auto self = weak.lock()) self->refresh();
            });
        });
    }
    scheduleReconcile();
    refresh();
}

void CableMonitor::scheduleReconcile() {
    if (!clock_.schedule) return;
    std::weak_ptr<CableMonitor> weak = weak_from_this();
    // A one-shot that sets itself again; the chain ends once the monitor is gone.
    clock_.schedule(kReconcileSeconds, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->refresh();
        self->scheduleReconcile();
    });
}

bool CableMonitor::readBridgeActive(const std::vector<InterfaceStore::Link>& links) {
    return std::any_of(links.begin(), links.end(), [](const InterfaceStore::Link& l) {
        return ConnectionDiagnostics::isThunderboltBridgeName(l.name) && l.active;
    });
}

std::vector<std::string> CableMonitor::readBridgeIPs(const std::vector<InterfaceStore::Link>& links) {
    std::vector<std::string> out;
    for (const auto& l : links)
        if (ConnectionDiagnostics::isThunderboltBridgeName(l.name))
            out.insert(out.end(), l.ipv4Addresses.begin(), l.ipv4Addresses.end());
    // State compares lists in order, so without sorting a mere reordering of links would count as
    // a change.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> CableMonitor::readUSBIPs(const std::vector<InterfaceStore::Link>& links,
                                                  const std::function<bool(const std::string&)>& isWifi) {
    std::vector<std::string> out;
    for (const auto& l : links)
        for (const auto& a : l.ipv4Addresses)
            if (isUSBAddress(l.name, a, isWifi)) out.push_back(a);
    std::sort(out.begin(), out.end());
    return out;
}

std::map<uint32_t, std::vector<std::string>> CableMonitor::bridgeAddresses() const {
    std::map<uint32_t, std::vector<std::string>> out;
    for (const auto& l : system_.links())
        if (ConnectionDiagnostics::isThunderboltBridgeName(l.name) && !l.ipv4Addresses.empty())
            out[l.index] = l.ipv4Addresses;
    return out;
}

std::map<uint32_t, std::vector<std::string>> CableMonitor::usbAddresses() const {
    std::map<uint32_t, std::vector<std::string>> out;
    for (const auto& l : system_.links()) {
        if (!l.active) continue;  // a cable whose link is down carries nothing
        for (const auto& a : l.ipv4Addresses)
            if (isUSBAddress(l.name, a, system_.isWifi)) out[l.index].push_back(a);
    }
    for (auto& [index, list] : out) std::sort(list.begin(), list.end());
    return out;
}

void CableMonitor::refresh() {
    State next;
    if (stateProvider) {
        next = stateProvider();
    } else {
        const auto links = system_.links();
        next.peers = system_.peers();
        std::sort(next.peers.begin(), next.peers.end());
        next.bridgeActive = readBridgeActive(links);
        next.bridgeIPs = readBridgeIPs(links);
        next.usbIPs = readUSBIPs(links, system_.isWifi);
        const double now = clock_.now ? clock_.now() : 0;
        // A Thunderbolt link that was never up counts as lost from the first refresh. Lost at
        // 100.0 and read at 102.5 gives 2500 ms; the start time is kept until Thunderbolt is back.
        if (next.thunderboltUp()) thunderboltLostAt_.reset();
        else if (!thunderboltLostAt_) thunderboltLostAt_ = now;
        next.usbGate = usbGate();
        next.msSinceThunderboltLost =
            thunderboltLostAt_ ? static_cast<int64_t>((now - *thunderboltLostAt_) * 1000) : 0;
    }
    if (next == state) return;
    // Stored before the call, so an onChange that reads state sees the new one.
    state = next;
    if (onChange) onChange(state);
}

// Ignores case and surrounding white space: " USB " counts, an empty or blank value does not.
bool preferLinkIsUSB(const std::string& environmentValue) {
    std::string text = environmentValue;
    auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
    text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text == "usb";
}

bool defaultUSBGate(const UserDefaults& defaults) {
    // The environment is read once, at the first call, and later changes to it go unseen; a change
    // to the defaults counts from the next call.
    static const bool environmentAsksUSB = preferLinkIsUSB(Environment::value("TK_PREFER_LINK"));
    return environmentAsksUSB || defaults.boolForKey("app.tarnwick.preferences.usbLink") ||
           defaults.boolForKey("preferUSB");
}

}  // namespace tarnwick
