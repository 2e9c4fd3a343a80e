#pragma once
// The host of a session without a network, for unit tests: ephemeral
// defaults, the pumped main queue, a manual-clock connection queue, no
// interfaces of its own and no hardware encoder.

#include <memory>

#include "DisplayShared/LocalizationStore.hpp"
#include "pairing/PairingCoordinator.hpp"
#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "session/DisplaySenderSessionHost.hpp"

namespace tarnwick::testing {

inline void fillOfflineSessionHost(DisplaySenderSessionHost& host, VPNMonitor* vpn) {
    host.defaults = UserDefaults::ephemeral();
    host.standardDefaults = UserDefaults::ephemeral();
    host.standardDefaults->set(kPairingDefaultsKey, false);
    host.mainQueue = MainQueue::pumped();
    host.connectionQueue = std::make_shared<PumpedQueue>("app.tarnwick.monitor.sender.connection", true);
    host.pairingCoordinator = &PairingCoordinator::shared();
    host.vpnMonitor = vpn;
    host.localization = &LocalizationStore::shared();
    host.interfaces = [] { return std::vector<ConnectionDiagnostics::LocalInterface>{}; };
    host.interfaceAvailable = [](const std::string&) { return true; };
    host.usbSpeedMbps = [](const std::string&) { return std::optional<double>(); };
    host.hardwareHEVCEncoderAvailable = [] { return false; };
    host.senderName = [] { return std::string("Test Mac"); };
}

}  // namespace tarnwick::testing
