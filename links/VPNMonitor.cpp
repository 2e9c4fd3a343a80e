/*
 * Looks for the VPN in use in three places in turn and stops at the first that names one: the
 * configured VPN services, then the network services and tunnel interfaces, then the running
 * programs. The outcome is published through connectedVPN, and the static functions turn it into
 * texts for the user or open the app behind it. The platform is reached through the closures in
 * system_, and one that is not set counts as a source without an answer.
 */
#include "links/VPNMonitor.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "DisplayShared/LocalizationStore.hpp"
#include "platform/Environment.hpp"
#include "platform/LowerCase.hpp"
#include "platform/OutsideText.hpp"

namespace tarnwick {

namespace {

bool containsIgnoringCase(std::string_view text, std::string_view needle) { return lowered(text).find(lowered(needle)) != std::string::npos; }

// The result is a view into the caller's text, so that text must outlive it. The cast matters
// because std::isspace is undefined for negative values, which bytes of UTF-8 text can be where
// char is signed.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// Words that give a network service away as a VPN, tested on its lower-cased name.
constexpr std::array<std::string_view, 32> kServiceKeywords{
    "vpn",      "nord",      "tailscale", "wireguard",   "mullvad",    "proton", "surfshark", "express",
    "cisco",    "warp",      "anyconnect", "forti",      "globalprotect", "cyberghost", "ipvanish", "hotspot",
    "tunnelbear", "openvpn", "norton",    "avast",       "bitdefender", "privado", "astrill",  "viscosity",
    "zscaler",  "pulse",     "ivanti",    "checkpoint",  "netskope",   "twingate", "racoon",  "relay",
};

// Interface names of VPN tunnels: the BSD names, and the Linux names for the
// same kinds of link ("tun0", "wg0").
constexpr std::array<std::string_view, 5> kVPNInterfacePrefixes{"utun", "ppp", "ipsec", "tun", "wg"};

// Each quote takes several bytes in UTF-8, so the parser below steps over it by its size() and
// never by one.
constexpr std::string_view kOpenQuote = "\u201C";   // “
constexpr std::string_view kCloseQuote = "\u201D";  // ”
// The blanks belong to the separator: "A→B" without them stays one part.
constexpr std::string_view kStepArrow = " \u2192 ";  // " → "

DetectedVPN detected(KnownVPN kind, std::string name, std::optional<std::string> bundleID, std::optional<std::string> appBundleID) {
    return {kind, std::move(name), std::move(bundleID), std::move(appBundleID), std::string(settingKey(kind))};
}

// Not every kind has an identifier, so callers must cope with none; detectFromRunningApps then
// falls back to the program's own.
std::optional<std::string> kindBundle(KnownVPN kind) {
    if (auto b = bundleIdentifier(kind)) return std::string(*b);
    return std::nullopt;
}

}  // namespace

// The object is never deleted, so code that runs during static destruction can still use it. The
// first call also runs a whole detection, through the constructor.
VPNMonitor& VPNMonitor::shared() {
    // Built here, so decided here: a test host gets the inert system.
    static VPNMonitor* monitor = new VPNMonitor(isRunningUnderTestHost() ? System::inert() : System::onLinux());  // lives as long as the app
    return *monitor;
}

// No override can be set yet, so this first refresh goes through the closures; after setting
// detectionOverride, call refresh again.
VPNMonitor::VPNMonitor(System system) : system_(std::move(system)) { refresh(); }

// The flag changes before the detection runs, so connectedVPN can still hold the earlier result
// when the flag turns true. Clearing the flag leaves the last result in place.
void VPNMonitor::setCableLinkDeniedByPolicy(bool denied) {
    isCableLinkDeniedByPolicy.set(denied);
    if (denied) refresh();
}

void VPNMonitor::refresh() {
    std::optional<DetectedVPN> candidate;
    // An override that answers none is final: the other sources are not asked.
    if (detectionOverride) {
        candidate = detectionOverride();
    } else {
        candidate = detectFromConfigurations(vpnConfigurations());
        if (!candidate) {
            if (auto name = activeVPNServiceName()) {
                const KnownVPN kind = matchKnownVPN(*name, std::nullopt);
                // Only a name is known here, so bundleID stays empty; the app to open comes from
                // the kind. An unknown kind keeps the service's own name.
                candidate = detected(kind, kind == KnownVPN::unknown ? *name : std::string(displayName(kind)), std::nullopt, kindBundle(kind));
            }
        }
        // A running program shows only that the app is open, not that it is connected, so it is
        // asked last.
        if (!candidate) candidate = detectFromRunningApps();
    }
    // A connection's or a program's name is the person's or another
    // program's text: shown and logged as one line of plain text.
    if (candidate) candidate->name = cleanOutsideText(candidate->name);
    connectedVPN.setIfChanged(std::move(candidate));
}

std::vector<VPNConfiguration> VPNMonitor::vpnConfigurations() const {
    std::vector<VPNConfiguration> out;
    auto records = system_.vpnServices ? system_.vpnServices() : std::nullopt;
    // An unreadable configuration gives the same empty list as one without services, and refresh
    // moves on to the next source.
    if (!records) return out;
    for (const auto& r : *records) {
        if (r.serviceID.empty()) continue;
        // With subType "abc" and no user-defined name, both the name and the bundle become "abc".
        // detectFromConfigurations relies on this equality, and on the literal "VPN", to tell that
        // the person chose no name.
        std::string name = r.userDefinedName ? *r.userDefinedName : r.subType ? *r.subType : "VPN";
        std::optional<std::string> bundle = r.subType ? r.subType : r.providerBundleIdentifier;
        out.push_back({r.serviceID, std::move(name), std::move(bundle), isServiceConnected(r.vpnState, r.ipv4State)});
    }
    return out;
}

// When a VPN state exists it decides alone, and only status 0 means not connected: 1, 3 and a
// missing status all count as connected. Addresses are looked at only when there is no VPN state.
bool VPNMonitor::isServiceConnected(const std::optional<ServiceVPNState>& vpnState, const std::optional<ServiceIPv4State>& ipv4State) {
    if (vpnState) return !(vpnState->status && *vpnState->status == 0);
    return ipv4State && !ipv4State->addresses.empty();
}

bool VPNMonitor::isVPNLikeService(std::optional<NetworkInterfaceType> type, std::string_view bsdName, std::string_view serviceName) {
    if (type && (*type == NetworkInterfaceType::ppp || *type == NetworkInterfaceType::ipsec || *type == NetworkInterfaceType::tunnel))
        return true;
    // A name shorter than the prefix simply compares unequal. "tun0" matches "tun", while "eth0"
    // matches none and goes on to the keywords.
    for (auto prefix : kVPNInterfacePrefixes)
        if (bsdName.substr(0, prefix.size()) == prefix) return true;
    // Keywords match anywhere in the name and must be written in lower case: "My NordVPN" becomes
    // "my nordvpn", which holds "vpn".
    const std::string name = lowered(serviceName);
    return std::any_of(kServiceKeywords.begin(), kServiceKeywords.end(), [&](std::string_view k) { return name.find(k) != std::string::npos; });
}

// The first enabled match in list order wins. IPv4 state is not considered, so a hit says that the
// service is set up, not that it carries traffic.
std::optional<std::string> VPNMonitor::firstVPNLikeServiceName() const {
    auto services = system_.networkServices ? system_.networkServices() : std::nullopt;
    if (!services) return std::nullopt;
    for (const auto& s : *services)
        if (s.enabled && isVPNLikeService(s.interfaceType, s.bsdName, s.name)) return s.name;
    return std::nullopt;
}

std::optional<std::string> VPNMonitor::activeVPNServiceName() const {
    // An interface's or a program's name, shown and logged: one line of plain text.
    return cleanOutsideText([&]() -> std::optional<std::string> {
        auto withIPv4 = system_.servicesWithIPv4 ? system_.servicesWithIPv4() : std::nullopt;
        // Without IPv4 state there is nothing to narrow the choice, so the names alone decide.
        if (!withIPv4) return firstVPNLikeServiceName();
        if (!withIPv4->empty()) {
            auto services = system_.networkServices ? system_.networkServices() : std::nullopt;
            // The order of the identifiers decides which VPN wins, not the order of the services.
            // Holding IPv4 state is enough here; the enabled flag is not asked.
            for (const auto& id : *withIPv4) {
                if (!services) break;
                auto s = std::find_if(services->begin(), services->end(), [&](const NetworkService& n) { return n.serviceID == id; });
                if (s != services->end() && isVPNLikeService(s->interfaceType, s->bsdName, s->name)) return s->name;
            }
        }
        // An addressed tunnel is reported even when no service can name it, under the plain name
        // "VPN".
        if (system_.tunnelInterfacesWithIPv4 && !system_.tunnelInterfacesWithIPv4().empty())
            return firstVPNLikeServiceName().value_or("VPN");
        return firstVPNLikeServiceName();
    }());
}

std::optional<DetectedVPN> VPNMonitor::detectFromConfigurations(const std::vector<VPNConfiguration>& configurations) {
    // Only the first connected entry is used, so the order of the list matters when several VPNs
    // are up.
    auto connected = std::find_if(configurations.begin(), configurations.end(), [](const VPNConfiguration& c) { return c.isConnected; });
    if (connected == configurations.end()) return std::nullopt;
    const KnownVPN kind = matchKnownVPN(connected->name, connected->bundleID);
    std::string name(displayName(kind));
    if (kind == KnownVPN::unknown && !connected->name.empty()) name = connected->name;
    // The system's own VPN has no product name: a connection the person
    // named in the network settings goes by that name.
    const bool namedByThePerson = !connected->name.empty() && connected->name != "VPN" && connected->name != connected->bundleID;
    // A built-in connection called "Office" shows as "Office"; one called "VPN", or named like its
    // bundleID, keeps the display name.
    if (kind == KnownVPN::macOSBuiltInVPN && namedByThePerson) name = connected->name;
    return detected(kind, std::move(name), connected->bundleID, kindBundle(kind));
}

std::optional<DetectedVPN> VPNMonitor::detectFromRunningApps() const {
    if (!system_.runningApplications) return std::nullopt;
    for (const auto& app : system_.runningApplications()) {
        if (!app.bundleIdentifier) continue;
        const KnownVPN kind = matchKnownVPN(app.localizedName.value_or(""), app.bundleIdentifier);
        // The system's own VPN is no program of its own: it shows as its
        // connection and its interface. A program whose name merely holds
        // "builtin", "ipsec" or "l2tp" (an idle daemon, a test) connects none.
        if (kind == KnownVPN::unknown || kind == KnownVPN::macOSBuiltInVPN) continue;
        // The fallback to the program's own identifier gives openSettings something to open even
        // for a kind without one.
        return detected(kind, std::string(displayName(kind)), app.bundleIdentifier, kindBundle(kind).value_or(*app.bundleIdentifier));
    }
    return std::nullopt;
}

bool VPNMonitor::isPolicyDenial(const std::optional<std::string>& errorDescription, const std::optional<NetworkPathState>& path) {
    if (errorDescription)
        for (auto marker : policyDenialMarkers)
            if (containsIgnoringCase(*errorDescription, marker)) return true;
    if (!path) return false;
    // Both flags are needed: a path can be unsatisfied for reasons that have nothing to do with
    // policy.
    return path->unsatisfied && path->localNetworkDenied;
}

std::string VPNMonitor::localTrafficGuidance(std::string_view name) {
    const std::string n(name);
    // The two settings work in opposite directions, so "nordvpn" is told to turn one off and other
    // names to turn one on.
    if (containsIgnoringCase(name, "Nord"))
        return n + " is blocking local traffic \u2014 turn off \u201C" + "Stay invisible on a local network" + "\u201D to reconnect.";
    return n + " is blocking local traffic \u2014 turn on \u201C" + "Allow local network access" + "\u201D to reconnect.";
}

void VPNMonitor::openSettings(const std::optional<DetectedVPN>& vpn) const {
    DetectedVPN::openSettings(vpn, system_.openApplication, system_.openNetworkSettings);
}

std::string DetectedVPN::settingText(const std::optional<DetectedVPN>& vpn, DisplaySenderLanguage language, LocalizationStore& store) {
    if (!vpn) return store.text("sender.vpn.unknown", language);
    // The unknown kind takes the generic key whatever settingKey holds, so a default-built
    // DetectedVPN, whose settingKey is empty, still gets a usable key.
    const std::string_view key = vpn->kind == KnownVPN::unknown ? std::string_view("sender.vpn.generic") : std::string_view(vpn->settingKey);
    return store.text(key, language, {{"vpn", vpn->name}});
}

std::string DetectedVPN::openActionTitle(const std::optional<DetectedVPN>& vpn, DisplaySenderLanguage language, LocalizationStore& store) {
    if (vpn && !vpn->name.empty()) return store.text("sender.vpn.open", language, {{"vpn", vpn->name}});
    return store.text("sender.cable.action.openVPN", language);
}

std::string DetectedVPN::setupTitle(const std::optional<DetectedVPN>& vpn, DisplaySenderLanguage language, LocalizationStore& store) {
    const std::string name = vpn && !vpn->name.empty() ? vpn->name : store.text("sender.setup.v2.vpn_unknown_name", language);
    return store.text("sender.setup.v2.vpn_title", language, {{"vpn", name}});
}

// "X: Settings → LAN → “Hide” off" with the name "Y" splits into "Settings", "LAN" and "“Hide”
// off", and gives "In Y, open Settings → LAN and turn off “Hide”." The words before the first ": "
// are dropped in favour of vpnName.
std::optional<std::string> DetectedVPN::settingsPathText(std::string_view text, std::string_view vpnName) {
    const auto colon = text.find(": ");
    if (colon == std::string_view::npos || vpnName.empty()) return std::nullopt;
    std::vector<std::string_view> parts;
    for (std::string_view rest = text.substr(colon + 2);;) {
        const auto at = rest.find(kStepArrow);
        parts.push_back(rest.substr(0, at));
        // This must come before remove_prefix: adding to npos would wrap around.
        if (at == std::string_view::npos) break;
        rest.remove_prefix(at + kStepArrow.size());
    }
    if (parts.size() < 2) return std::nullopt;
    const std::string_view last = parts.back();
    const auto open = last.find(kOpenQuote);
    const auto close = last.rfind(kCloseQuote);
    if (open == std::string_view::npos || close == std::string_view::npos || open >= close) return std::nullopt;
    if (!trimmed(last.substr(0, open)).empty()) return std::nullopt;
    const std::string_view setting = last.substr(open + kOpenQuote.size(), close - open - kOpenQuote.size());
    // The outermost quotes were taken, so two quoted settings in the last part leave quotes
    // inside; such a text is rejected.
    if (setting.find(kOpenQuote) != std::string_view::npos || setting.find(kCloseQuote) != std::string_view::npos) return std::nullopt;
    const std::string_view state = trimmed(last.substr(close + kCloseQuote.size()));
    // Only the exact English words pass, as the sentence built below is English.
    if (state != "on" && state != "off") return std::nullopt;
    std::string steps;
    // The last part is the setting itself and is left out of the steps.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (i) steps += kStepArrow;
        steps += parts[i];
    }
    return "In " + std::string(vpnName) + ", open " + steps + " and turn " + std::string(state) + " " + std::string(kOpenQuote) +
           std::string(setting) + std::string(kCloseQuote) + ".";
}

void DetectedVPN::openSettings(const std::optional<DetectedVPN>& vpn, const std::function<bool(const std::string&)>& openApplication,
                               const std::function<void()>& openNetworkSettings) {
    if (vpn && openApplication) {
        // The kind's app is tried first, then the identifier found on the system; the network
        // settings open only when neither succeeds.
        if (vpn->appBundleID && openApplication(*vpn->appBundleID)) return;
        if (vpn->bundleID && openApplication(*vpn->bundleID)) return;
    }
    if (openNetworkSettings) openNetworkSettings();
}

}  // namespace tarnwick
