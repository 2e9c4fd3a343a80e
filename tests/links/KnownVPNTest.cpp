/*
 * Checks how a name plus an optional bundle identifier or program name is turned into a KnownVPN
 * value, and how that value leads on to its shown text, setting key and identifier. Two tables
 * feed matchKnownVPN row by row, and the rows are independent of each other. The last test walks
 * the enumeration through KnownVPNs::count and KnownVPNs::at instead, so a value added there is
 * covered without a new row.
 */
#include <gtest/gtest.h>

#include "links/KnownVPN.hpp"

namespace tarnwick {
namespace {

struct MatchCase {
    const char* name;
    std::optional<const char*> bundleID;
    KnownVPN expected;
};

TEST(KnownVPNTest, MatchClassifiesNamesAndBundleIdentifiers) {
    // Several rows are near misses that pin how strict a rule is: "PIA" matches but "Pia Tunnel"
    // does not, and "Avast SecureLine" matches while "Avast Antivirus" with com.avast.av stays
    // unknown. In others, such as "Work VPN", the name says nothing and the bundle identifier must
    // decide alone.
    const MatchCase cases[] = {
        {"NordVPN", std::nullopt, KnownVPN::nordVPN},
        {"Work VPN", "com.nordvpn.macos.extension", KnownVPN::nordVPN},
        {"PIA", std::nullopt, KnownVPN::privateInternetAccess},
        {"Pia Tunnel", std::nullopt, KnownVPN::unknown},
        {"Avast SecureLine", std::nullopt, KnownVPN::avastSecureLine},
        {"Avast Antivirus", "com.avast.av", KnownVPN::unknown},
        {"IKEv2 Office", std::nullopt, KnownVPN::macOSBuiltInVPN},
        {"Corporate", "com.apple.networkextension.vpn.office", KnownVPN::macOSBuiltInVPN},
        {"Always-On VPN", std::nullopt, KnownVPN::mdmAlwaysOn},
        {"", std::nullopt, KnownVPN::unknown},
        // Overlaps settled by rule order.
        {"Norton OpenVPN profile", std::nullopt, KnownVPN::openVPNConnect},
        {"Bitdefender", std::nullopt, KnownVPN::unknown},
        {"Bitdefender", "com.bitdefender.vpn", KnownVPN::bitdefenderVPN},
        {"Warp Drive", std::nullopt, KnownVPN::cloudflareWARP},
        {"Tailscale", "io.tailscale.ipn.macsys", KnownVPN::tailscale},
        {"Proton VPN", std::nullopt, KnownVPN::protonVPN},
        {"wg0", "com.wireguard.macos", KnownVPN::wireGuard},
        {"Office", "com.nordvpn.macos", KnownVPN::nordVPN},
        {"Relay", "com.apple.privaterelay", KnownVPN::privateRelay},
        {"Device policy", "com.example.managed.vpn", KnownVPN::mdmAlwaysOn},
        {"Lab Tunnel", std::nullopt, KnownVPN::unknown},
    };
    for (const auto& c : cases) {
        // Converted by hand so that a missing identifier stays nullopt and does not become an
        // empty string. The view points at a string literal, so it remains valid during the call.
        auto bundle = c.bundleID ? std::optional<std::string_view>(*c.bundleID) : std::nullopt;
        EXPECT_EQ(matchKnownVPN(c.name, bundle), c.expected) << c.name << " / " << c.bundleID.value_or("(none)");
    }
}

// The names the Linux readers hand over (NetworkManager connections,
// interfaces, and the programs that run or hold a tunnel) and the name the
// person is shown: the system's own IPsec or L2TP VPN is called what it is on
// Linux.
TEST(KnownVPNTest, LinuxNamesAndWhatThePersonIsShown) {
    // The program goes in through the same second parameter that takes a bundle identifier in the
    // table above.
    struct LinuxCase {
        const char* name;
        std::optional<const char*> program;
        KnownVPN expected;
        const char* shown;
    };
    // A bare "wg0", "tun0" or "ppp0" names no product and must stay unknown, while "wg0-mullvad"
    // is settled by the product in its suffix.
    const LinuxCase cases[] = {
        {"ipsec0", std::nullopt, KnownVPN::macOSBuiltInVPN, "IPsec or L2TP VPN"},        // an IPsec interface
        {"Office L2TP", std::nullopt, KnownVPN::macOSBuiltInVPN, "IPsec or L2TP VPN"},   // a connection
        {"ikev2-lab", std::nullopt, KnownVPN::macOSBuiltInVPN, "IPsec or L2TP VPN"},
        {"xl2tpd", "xl2tpd", KnownVPN::macOSBuiltInVPN, "IPsec or L2TP VPN"},            // the L2TP daemon
        {"nordlynx", std::nullopt, KnownVPN::nordVPN, "NordVPN"},
        {"nordvpnd", "nordvpnd", KnownVPN::nordVPN, "NordVPN"},
        {"tailscale0", std::nullopt, KnownVPN::tailscale, "Tailscale"},
        {"wg0-mullvad", std::nullopt, KnownVPN::mullvad, "Mullvad"},
        {"warp-svc", "warp-svc", KnownVPN::cloudflareWARP, "Cloudflare WARP"},
        {"wg0", std::nullopt, KnownVPN::unknown, "VPN"},
        {"tun0", std::nullopt, KnownVPN::unknown, "VPN"},
        {"ppp0", std::nullopt, KnownVPN::unknown, "VPN"},
    };
    for (const auto& c : cases) {
        auto program = c.program ? std::optional<std::string_view>(*c.program) : std::nullopt;
        const KnownVPN kind = matchKnownVPN(c.name, program);
        EXPECT_EQ(kind, c.expected) << c.name;
        EXPECT_EQ(displayName(kind), c.shown) << c.name;
    }
    // Covers the whole enumeration, since an enumerator such as macOSBuiltInVPN has the word in
    // its own name and the shown text must not repeat it.
    for (int i = 0; i < KnownVPNs::count; ++i)
        EXPECT_EQ(displayName(KnownVPNs::at(i)).find("macOS"), std::string_view::npos) << toString(KnownVPNs::at(i));
}

TEST(KnownVPNTest, EveryProductIsRecognisedByItsOwnNameAndBundle) {
    for (int i = 0; i < KnownVPNs::count; ++i) {
        const KnownVPN vpn = KnownVPNs::at(i);
        EXPECT_EQ(knownVPNFromString(toString(vpn)), vpn);
        // Values without an identifier, such as mdmAlwaysOn, get only the round trip through
        // toString.
        if (auto bundle = bundleIdentifier(vpn)) {
            // The empty name leaves the identifier as the sole evidence; the next check does the
            // reverse. Both fail if an earlier rule claims another product's text.
            EXPECT_EQ(matchKnownVPN("", bundle), vpn) << toString(vpn);
            EXPECT_EQ(matchKnownVPN(displayName(vpn), std::nullopt), vpn) << toString(vpn);
        }
    }
    // Parsing takes the toString spelling, so the shown name has to be refused.
    EXPECT_FALSE(knownVPNFromString("NordVPN"));
    EXPECT_EQ(displayName(KnownVPN::unknown), "VPN");
    EXPECT_EQ(settingKey(KnownVPN::privateInternetAccess), "sender.vpn.pia");
    EXPECT_EQ(settingKey(KnownVPN::unknown), "sender.vpn.generic");
    EXPECT_FALSE(bundleIdentifier(KnownVPN::mdmAlwaysOn));
    EXPECT_EQ(bundleIdentifier(KnownVPN::hotspotShield), "hotspotshield");
}

}  // namespace
}  // namespace tarnwick
