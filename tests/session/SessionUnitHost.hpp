#pragma once
// The host of a session under unit test: ephemeral settings with pairing
// off, the pumped main queue, a pumped connection queue, the shared pairing
// coordinator and plain answers for this machine's facts; and a fixture that
// makes one per test.

#include <gtest/gtest.h>

#include <memory>

#include "DisplayShared/LocalizationStore.hpp"
#include "pairing/PairingCoordinator.hpp"
#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "session/DisplaySenderSessionHost.hpp"

namespace tarnwick::testing {

inline DisplaySenderSessionHost unitSessionHost(VPNMonitor* vpn) {
    DisplaySenderSessionHost host;
    host.defaults = UserDefaults::ephemeral();
    host.standardDefaults = UserDefaults::ephemeral();
    host.standardDefaults->set(kPairingDefaultsKey, false);
    host.mainQueue = MainQueue::pumped();
    host.connectionQueue = std::make_shared<PumpedQueue>("app.tarnwick.monitor.sender.connection", true);
    host.pairingCoordinator = &PairingCoordinator::shared();
    host.vpnMonitor = vpn;
    host.localization = &LocalizationStore::shared();
    host.interfaces = [] { return std::vector<ConnectionDiagnostics::LocalInterface>{{"bridge0", "169.254.1.1"}}; };
    host.interfaceAvailable = [](const std::string&) { return true; };
    host.usbSpeedMbps = [](const std::string&) { return std::optional<double>(); };
    host.hardwareHEVCEncoderAvailable = [] { return false; };
    host.senderName = [] { return std::string("Test Mac"); };
    return host;
}

// An iMac discovery has already found, so that a streaming start makes its
// display at once instead of first giving discovery its chance.
inline void discoveredAlready(DisplaySenderSessionHost& host) {
    host.neighbours.discovery.matchingReceiver = [] {
        return std::optional<SessionDiscoveredReceiver>(SessionDiscoveredReceiver{"uuid:XYZ", "Studio", std::nullopt});
    };
}

// A test of sessions made on the unit host; what they left on the main queue
// runs out at the end.
class SessionOnUnitHost : public ::testing::Test {
protected:
    void SetUp() override {
        vpn_ = std::make_unique<VPNMonitor>(VPNMonitor::System{});
        host_ = unitSessionHost(vpn_.get());
    }
    void TearDown() override { MainQueue::pumped()->advance(10.0); }

    std::unique_ptr<VPNMonitor> vpn_;
    DisplaySenderSessionHost host_;
};

}  // namespace tarnwick::testing
