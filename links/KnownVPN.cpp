/*
 * Holds one table row per VPN product and classifies a VPN found on the system by the words in its
 * name and app identifier. Most lookups index the table by enum value, while knownVPNFromString
 * scans it by case name. matchKnownVPN does not read the table: its words stand in an ordered
 * chain of rules, so a new product needs an enum case, a higher count, a row at the matching
 * position and a rule of its own. The returned views point at string literals, so they stay valid
 * for the life of the program.
 */
#include "links/KnownVPN.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>

#include "platform/LowerCase.hpp"

namespace tarnwick {

namespace {

// One product's row. The kind repeats the row's position, so a scan or KnownVPNs::at can return
// the case without casting an index.
struct Entry {
    KnownVPN kind;
    std::string_view caseName;
    std::string_view displayName;
    std::string_view bundleIdentifier;  // empty: none
    std::string_view settingKey;
};

// Row order must equal the declaration order of KnownVPN, because entry() uses the enum value as
// the index: mullvad has value 2 and sits in the third row. A surplus row fails to compile, but a
// missing one leaves a value-initialised row at the end, with empty texts and the kind of value 0,
// nordVPN.
constexpr std::array<Entry, KnownVPNs::count> kEntries{{
    {KnownVPN::nordVPN, "nordVPN", "NordVPN", "com.nordvpn.NordVPN", "sender.vpn.nordvpn"},
    {KnownVPN::protonVPN, "protonVPN", "Proton VPN", "ch.protonvpn.mac", "sender.vpn.protonvpn"},
    {KnownVPN::mullvad, "mullvad", "Mullvad", "net.mullvad.vpn", "sender.vpn.mullvad"},
    {KnownVPN::expressVPN, "expressVPN", "ExpressVPN", "com.expressvpn.ExpressVPN", "sender.vpn.expressvpn"},
    {KnownVPN::surfshark, "surfshark", "Surfshark", "com.surfshark.vpnclient.macos", "sender.vpn.surfshark"},
    {KnownVPN::privateInternetAccess, "privateInternetAccess", "Private Internet Access", "com.privateinternetaccess.vpn", "sender.vpn.pia"},
    {KnownVPN::windscribe, "windscribe", "Windscribe", "com.windscribe.gui.macos", "sender.vpn.windscribe"},
    {KnownVPN::tailscale, "tailscale", "Tailscale", "io.tailscale.ipn.macsys", "sender.vpn.tailscale"},
    {KnownVPN::ciscoSecureClient, "ciscoSecureClient", "Cisco Secure Client", "com.cisco.secureclient.gui", "sender.vpn.cisco"},
    {KnownVPN::globalProtect, "globalProtect", "GlobalProtect", "com.paloaltonetworks.GlobalProtect", "sender.vpn.globalprotect"},
    {KnownVPN::wireGuard, "wireGuard", "WireGuard", "com.wireguard.macos", "sender.vpn.wireguard"},
    {KnownVPN::cyberGhost, "cyberGhost", "CyberGhost", "com.cyberghostsrl.cyberghostmac", "sender.vpn.cyberghost"},
    {KnownVPN::ipVanish, "ipVanish", "IPVanish", "com.ixolit.IPVanilla", "sender.vpn.ipvanish"},
    {KnownVPN::hotspotShield, "hotspotShield", "Hotspot Shield", "hotspotshield", "sender.vpn.hotspotshield"},
    {KnownVPN::tunnelBear, "tunnelBear", "TunnelBear", "com.tunnelbear.mac.TunnelBear", "sender.vpn.tunnelbear"},
    {KnownVPN::openVPNConnect, "openVPNConnect", "OpenVPN Connect", "net.openvpn.connect.macos", "sender.vpn.openvpn"},
    {KnownVPN::nortonVPN, "nortonVPN", "Norton VPN", "com.symantec.norton", "sender.vpn.norton"},
    {KnownVPN::avastSecureLine, "avastSecureLine", "Avast SecureLine", "com.avast.osx.secureline", "sender.vpn.avast"},
    {KnownVPN::bitdefenderVPN, "bitdefenderVPN", "Bitdefender VPN", "com.bitdefender.vpn", "sender.vpn.bitdefender"},
    {KnownVPN::privadoVPN, "privadoVPN", "PrivadoVPN", "com.privadovpn.macos", "sender.vpn.privadovpn"},
    {KnownVPN::astrill, "astrill", "Astrill", "com.astrill.mac", "sender.vpn.astrill"},
    {KnownVPN::viscosity, "viscosity", "Viscosity", "com.sparklabs.Viscosity", "sender.vpn.viscosity"},
    {KnownVPN::cloudflareWARP, "cloudflareWARP", "Cloudflare WARP", "com.cloudflare.1dot1dot1dot1.macos", "sender.vpn.cloudflare"},
    {KnownVPN::fortiClient, "fortiClient", "FortiClient", "com.fortinet.FortiClient", "sender.vpn.forticlient"},
    {KnownVPN::zscaler, "zscaler", "Zscaler", "com.zscaler.Zscaler", "sender.vpn.zscaler"},
    {KnownVPN::ivantiConnectSecure, "ivantiConnectSecure", "Ivanti Connect Secure", "net.pulsesecure.Pulse-Secure", "sender.vpn.ivanti"},
    {KnownVPN::checkPoint, "checkPoint", "Check Point", "com.checkpoint.CheckPoint-VPN.app", "sender.vpn.checkpoint"},
    {KnownVPN::netskope, "netskope", "Netskope", "com.netskope.client.Netskope-Client", "sender.vpn.netskope"},
    {KnownVPN::twingate, "twingate", "Twingate", "com.twingate.macos", "sender.vpn.twingate"},
    // The system's own VPN: on Linux an IPsec or L2TP connection of the network
    // settings (the case name and the key stay as they are stored).
    {KnownVPN::macOSBuiltInVPN, "macOSBuiltInVPN", "IPsec or L2TP VPN", "", "sender.vpn.macos"},
    {KnownVPN::privateRelay, "privateRelay", "iCloud Private Relay", "", "sender.vpn.privaterelay"},
    {KnownVPN::mdmAlwaysOn, "mdmAlwaysOn", "Managed VPN", "", "sender.vpn.mdm"},
    {KnownVPN::unknown, "unknown", "VPN", "", "sender.vpn.generic"},
}};

// The index is not checked, so vpn must be a declared case.
const Entry& entry(KnownVPN vpn) { return kEntries[static_cast<size_t>(vpn)]; }

// Needles are found anywhere in the text, also inside a longer word. Case counts, so matchKnownVPN
// lowers both texts first and its needles must be written in lower case.
bool has(const std::string& text, std::initializer_list<std::string_view> needles) {
    for (auto n : needles)
        if (text.find(n) != std::string::npos) return true;
    return false;
}

}  // namespace

// Valid from 0 to 32. A negative index turns into a huge size_t, so it throws std::out_of_range
// just as 33 does.
KnownVPN KnownVPNs::at(int index) { return kEntries.at(size_t(index)).kind; }

std::string_view toString(KnownVPN vpn) { return entry(vpn).caseName; }

// The inverse of toString: exact and case-sensitive on the case name, not the display name.
// "nordVPN" is found and "NordVPN" is not; "unknown" gives the case unknown, which differs from
// nullopt.
std::optional<KnownVPN> knownVPNFromString(std::string_view text) {
    for (const auto& e : kEntries)
        if (e.caseName == text) return e.kind;
    return std::nullopt;
}

std::string_view displayName(KnownVPN vpn) { return entry(vpn).displayName; }

std::optional<std::string_view> bundleIdentifier(KnownVPN vpn) {
    auto id = entry(vpn).bundleIdentifier;
    // The generic kinds have no app to open, which callers see as nullopt instead of an empty
    // view.
    if (id.empty()) return std::nullopt;
    return id;
}

std::string_view settingKey(KnownVPN vpn) { return entry(vpn).settingKey; }

KnownVPN matchKnownVPN(std::string_view name, std::optional<std::string_view> bundleID) {
    // Without an identifier none of the tests on b can hold, and the name alone decides.
    const std::string b = lowered(bundleID.value_or(""));
    const std::string n = lowered(name);
    // Either text holds one of the words.
    auto either = [&](std::initializer_list<std::string_view> words) { return has(b, words) || has(n, words); };

    // The first rule that holds decides; the order settles overlaps (a name with
    // both "norton" and "openvpn" is OpenVPN Connect).
    if (has(b, {"nordvpn", "nordlynx"}) || has(n, {"nordvpn", "nordlynx"})) return KnownVPN::nordVPN;
    // Rules use separate word lists for b and n where the spellings differ: a name may be written
    // with a space, as in "proton vpn".
    if (has(b, {"protonvpn", "protonmail.vpn"}) || has(n, {"proton vpn", "protonvpn"})) return KnownVPN::protonVPN;
    if (either({"mullvad"})) return KnownVPN::mullvad;
    if (either({"tailscale"})) return KnownVPN::tailscale;
    if (has(b, {"expressvpn"}) || has(n, {"expressvpn", "express vpn"})) return KnownVPN::expressVPN;
    if (either({"surfshark"})) return KnownVPN::surfshark;
    // "pia" also occurs inside other words, such as "olympia". An identifier must therefore hold
    // it between two dots, and a name must equal it entirely.
    if (has(b, {"privateinternetaccess"}) || has(n, {"private internet access"}) || has(b, {".pia."}) || n == "pia")
        return KnownVPN::privateInternetAccess;
    if (either({"windscribe"})) return KnownVPN::windscribe;
    if (either({"cisco", "anyconnect"})) return KnownVPN::ciscoSecureClient;
    if (has(b, {"globalprotect", "paloaltonetworks"}) || has(n, {"globalprotect", "palo alto"})) return KnownVPN::globalProtect;
    // Products tested above win over this word: "Mullvad WireGuard" has already returned mullvad.
    // Moving the rule up would change such results.
    if (either({"wireguard"})) return KnownVPN::wireGuard;
    if (either({"cyberghost"})) return KnownVPN::cyberGhost;
    // The table's identifier for this product contains "ipvanilla" but not "ipvanish", hence the
    // extra word for b.
    if (has(b, {"ipvanish", "ipvanilla"}) || has(n, {"ipvanish"})) return KnownVPN::ipVanish;
    if (has(b, {"hotspotshield", "anchorfree"}) || has(n, {"hotspot shield", "hotspotshield"})) return KnownVPN::hotspotShield;
    if (has(b, {"tunnelbear"}) || has(n, {"tunnelbear", "tunnel bear"})) return KnownVPN::tunnelBear;
    if (either({"openvpn"})) return KnownVPN::openVPNConnect;
    if (either({"norton"})) return KnownVPN::nortonVPN;
    // "secureline" is enough alone, but "avast" also needs "vpn": the bare name "Avast" falls
    // through. With "avast" in the identifier, "vpn" may stand in either text; with "avast" only
    // in the name, it must be in the name too.
    if (either({"secureline"}) || (has(b, {"avast"}) && either({"vpn"})) || (has(n, {"avast"}) && has(n, {"vpn"})))
        return KnownVPN::avastSecureLine;
    // The same pairing as for Avast, so "Bitdefender VPN" matches and a bare "Bitdefender" does
    // not.
    if ((has(b, {"bitdefender"}) && either({"vpn"})) || (has(n, {"bitdefender"}) && has(n, {"vpn"})))
        return KnownVPN::bitdefenderVPN;
    if (either({"privado"})) return KnownVPN::privadoVPN;
    if (either({"astrill"})) return KnownVPN::astrill;
    if (has(b, {"viscosity", "sparklabs"}) || has(n, {"viscosity"})) return KnownVPN::viscosity;
    if (has(b, {"cloudflare", "1dot1dot1dot1"}) || has(n, {"cloudflare", "warp"})) return KnownVPN::cloudflareWARP;
    if (either({"forticlient", "fortinet"})) return KnownVPN::fortiClient;
    if (either({"zscaler"})) return KnownVPN::zscaler;
    if (has(b, {"pulsesecure", "pulse-secure", "ivanti"}) || has(n, {"pulse secure", "ivanti"})) return KnownVPN::ivantiConnectSecure;
    if (either({"checkpoint", "check point"})) return KnownVPN::checkPoint;
    if (either({"netskope"})) return KnownVPN::netskope;
    if (either({"twingate"})) return KnownVPN::twingate;
    if (has(b, {"privaterelay", "private_relay"}) || has(n, {"private relay"})) return KnownVPN::privateRelay;
    // Product rules come first, so "Zscaler always-on" is zscaler. The word "managed" in an
    // identifier counts only together with "vpn" there.
    if (either({"always-on", "alwayson"}) || has(n, {"managed vpn"}) || (has(b, {"managed"}) && has(b, {"vpn"})))
        return KnownVPN::mdmAlwaysOn;
    // Protocol words come last because branded or managed connections can carry them too:
    // "Always-On IKEv2" has already returned mdmAlwaysOn.
    if (has(b, {"racoon", "com.apple.networkextension.vpn"}) || has(n, {"ikev2", "l2tp", "ipsec", "built-in", "builtin"}))
        return KnownVPN::macOSBuiltInVPN;
    return KnownVPN::unknown;
}

}  // namespace tarnwick
