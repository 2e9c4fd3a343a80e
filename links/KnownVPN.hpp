#pragma once
// The VPN products the sender can name when a VPN is in the way of the cable
// link, with the app to open and the localisation key of the text that says
// where the product's local-network setting lives.

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

enum class KnownVPN {
    nordVPN,
    protonVPN,
    mullvad,
    expressVPN,
    surfshark,
    privateInternetAccess,
    windscribe,
    tailscale,
    ciscoSecureClient,
    globalProtect,
    wireGuard,
    cyberGhost,
    ipVanish,
    hotspotShield,
    tunnelBear,
    openVPNConnect,
    nortonVPN,
    avastSecureLine,
    bitdefenderVPN,
    privadoVPN,
    astrill,
    viscosity,
    cloudflareWARP,
    fortiClient,
    zscaler,
    ivantiConnectSecure,
    checkPoint,
    netskope,
    twingate,
    macOSBuiltInVPN,
    privateRelay,
    mdmAlwaysOn,
    unknown,
};

namespace KnownVPNs {
// Every case, in declaration order.
inline constexpr int count = 33;
KnownVPN at(int index);
}  // namespace KnownVPNs

std::string_view toString(KnownVPN vpn);
std::optional<KnownVPN> knownVPNFromString(std::string_view text);

// The product's name as the user knows it ("NordVPN"; "VPN" for unknown).
std::string_view displayName(KnownVPN vpn);
// The bundle identifier of the product's app; none for the generic kinds.
std::optional<std::string_view> bundleIdentifier(KnownVPN vpn);
// The localisation key of the product's setting text ("sender.vpn.nordvpn").
std::string_view settingKey(KnownVPN vpn);

// Classifies a VPN found on the system by its name and the identifier of its
// app or provider; `unknown` when no rule recognises it.
KnownVPN matchKnownVPN(std::string_view name, std::optional<std::string_view> bundleID);

}  // namespace tarnwick
