#pragma once
// Recognises a VPN that may refuse traffic to the local network (and with it
// the cable link to the iMac), names it, and words what the user should change.
// The detection reads the system afresh on each refresh through a small record
// of closures; on Linux (links/linux/VPNMonitorLinux.cpp) those read
// NetworkManager's active VPN connections over D-Bus, the VPN-type interfaces
// (tun, WireGuard, PPP) with the processes that hold them, and the running
// processes. Main queue only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "links/KnownVPN.hpp"
#include "platform/Published.hpp"

namespace tarnwick {

class LocalizationStore;

// One VPN service of the network configuration.
struct VPNConfiguration {
    std::string serviceID;
    std::string name;
    std::optional<std::string> bundleID;
    bool isConnected = false;
    bool operator==(const VPNConfiguration&) const = default;
};

// The VPN the monitor reports.
struct DetectedVPN {
    KnownVPN kind = KnownVPN::unknown;
    std::string name;
    std::optional<std::string> bundleID;     // found on the system (provider or running program)
    std::optional<std::string> appBundleID;  // the app to open
    std::string settingKey;
    bool operator==(const DetectedVPN&) const = default;

    // The localised text of the VPN's setting ("sender.vpn.unknown" without a VPN).
    static std::string settingText(const std::optional<DetectedVPN>& vpn, DisplaySenderLanguage language, LocalizationStore& store);
    static std::string openActionTitle(const std::optional<DetectedVPN>& vpn, DisplaySenderLanguage language, LocalizationStore& store);
    static std::string setupTitle(const std::optional<DetectedVPN>& vpn, DisplaySenderLanguage language, LocalizationStore& store);
    // "In NordVPN, open Settings → Connection and turn off “Invisibility on LAN”." from
    // a setting text in step form; none otherwise.
    static std::optional<std::string> settingsPathText(std::string_view settingText, std::string_view vpnName);
    // Opens the VPN's app (`openApplication` answers false when it finds none),
    // else the network settings.
    static void openSettings(const std::optional<DetectedVPN>& vpn, const std::function<bool(const std::string&)>& openApplication,
                             const std::function<void()>& openNetworkSettings);
};

// What a connection's path says when it is not usable.
struct NetworkPathState {
    bool unsatisfied = false;
    bool localNetworkDenied = false;  // the unsatisfied reason: local-network access was denied
    bool operator==(const NetworkPathState&) const = default;
};

enum class NetworkInterfaceType { ppp, ipsec, tunnel, other };

class VPNMonitor {
public:
    // The state of one configured VPN service as the system reports it.
    struct ServiceVPNState {
        std::optional<int64_t> status;  // 0 disconnected, 1 connecting, 2 connected, 3 disconnecting
        bool operator==(const ServiceVPNState&) const = default;
    };
    struct ServiceIPv4State {
        std::vector<std::string> addresses;
        bool operator==(const ServiceIPv4State&) const = default;
    };
    struct VPNServiceRecord {
        std::string serviceID;
        std::optional<std::string> subType;
        std::optional<std::string> userDefinedName;
        std::optional<std::string> providerBundleIdentifier;
        std::optional<ServiceVPNState> vpnState;
        std::optional<ServiceIPv4State> ipv4State;
    };
    struct NetworkService {
        std::string serviceID;
        std::string name;
        bool enabled = true;
        std::optional<NetworkInterfaceType> interfaceType;
        std::string bsdName;
    };
    struct RunningApplication {
        std::optional<std::string> bundleIdentifier;
        std::optional<std::string> localizedName;
    };

    // What the detection and the open actions need of the platform. A missing
    // closure reads as an unavailable service.
    struct System {
        // Configured VPN services; none when the configuration cannot be read.
        std::function<std::optional<std::vector<VPNServiceRecord>>()> vpnServices;
        // The network services in order; none when they cannot be listed.
        std::function<std::optional<std::vector<NetworkService>>()> networkServices;
        // Identifiers of the services that hold IPv4 state; none when the state cannot be read.
        std::function<std::optional<std::vector<std::string>>()> servicesWithIPv4;
        // Tunnel interfaces that hold IPv4 state.
        std::function<std::vector<std::string>()> tunnelInterfacesWithIPv4;
        std::function<std::vector<RunningApplication>()> runningApplications;
        // Opens the app; false when no app is found for the identifier.
        std::function<bool(const std::string& bundleID)> openApplication;
        std::function<void()> openNetworkSettings;

        struct LinuxRoots {
            std::filesystem::path proc = "/proc";
            std::filesystem::path sysfs = "/sys";
            // The bus NetworkManager is asked on; the system bus when absent.
            std::optional<std::string> busAddress;
        };
        // NetworkManager over D-Bus, sysfs and /proc, and the desktop's tools.
        static System onLinux(LinuxRoots roots);
        static System onLinux();
        // What a test host is given: it reads nothing of this machine (no
        // bus, interface, address or process), so that no tunnel another
        // program makes becomes the VPN in use, and its open actions start
        // nothing.
        static System inert();
        // The same over trees and a bus of a test's own: the file reads of
        // onLinux pointed at `roots` (a root left at this machine's /proc or
        // /sys is not read), NetworkManager only on a bus named in `roots`,
        // and no addresses.
        static System inert(LinuxRoots roots);
    };

    static constexpr std::string_view policyDenialMarkers[] = {"NECP", "denied by NECP", "Policy denied"};

    static VPNMonitor& shared();
    // Creation runs one refresh.
    explicit VPNMonitor(System system);

    Published<std::optional<DetectedVPN>> connectedVPN;
    Published<bool> isCableLinkDeniedByPolicy{false};
    // When set, replaces the whole detection.
    std::function<std::optional<DetectedVPN>()> detectionOverride;

    // Setting true refreshes the detection right after.
    void setCableLinkDeniedByPolicy(bool denied);
    void refresh();
    bool noVPNDetected() const { return !connectedVPN.get().has_value(); }

    std::vector<VPNConfiguration> vpnConfigurations() const;
    std::optional<std::string> activeVPNServiceName() const;
    std::optional<std::string> firstVPNLikeServiceName() const;
    std::optional<DetectedVPN> detectFromRunningApps() const;
    const System& system() const { return system_; }
    // DetectedVPN::openSettings through this monitor's platform.
    void openSettings(const std::optional<DetectedVPN>& vpn) const;

    static bool isServiceConnected(const std::optional<ServiceVPNState>& vpnState, const std::optional<ServiceIPv4State>& ipv4State);
    static bool isVPNLikeService(std::optional<NetworkInterfaceType> interfaceType, std::string_view bsdName, std::string_view serviceName);
    static std::optional<DetectedVPN> detectFromConfigurations(const std::vector<VPNConfiguration>& configurations);
    // Whether a failed or waiting connection was refused by a network policy.
    static bool isPolicyDenial(const std::optional<std::string>& errorDescription, const std::optional<NetworkPathState>& path);
    // One English sentence naming the VPN and the setting to change.
    static std::string localTrafficGuidance(std::string_view vpnName);

private:
    System system_;
};


}  // namespace tarnwick
