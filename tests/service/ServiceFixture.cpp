/*
 * Builds a sender service whose settings, keychain, interface table and queue are under the test's
 * control. The constructor fills a setup that a test may still change; start() makes the service
 * from a copy of it, and later changes to the setup do not reach that service. The main and the
 * connection queue are the same pumped queue, so queued work waits for pump(). What the service
 * sends, and the display modes it chooses, land in shared records the test can read.
 */
#include "tests/service/ServiceFixture.hpp"

#include "DisplayShared/LocalizationStore.hpp"
#include "pairing/PairingStore.hpp"
#include "platform/Keychain.hpp"
#include "platform/MainQueue.hpp"
#include "platform/PumpedQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "session/DisplaySenderSession.hpp"

namespace tarnwick::testing {

ServiceFixture::ServiceFixture() {
    clearTestKeychain();
    vpn = std::make_unique<VPNMonitor>(VPNMonitor::System{});
    pairing = std::make_unique<PairingCoordinator>(
        std::make_shared<KeychainSecretStore>(std::string(kPairingKeychainService), false, testKeychain()));
    defaults = UserDefaults::atPath(settingsFile());
    setup.defaults = defaults;
    setup.standardDefaults = defaults;
    auto& host = setup.sessionHost;
    host.mainQueue = MainQueue::pumped();
    host.connectionQueue = MainQueue::pumped();
    host.pairingCoordinator = pairing.get();
    host.vpnMonitor = vpn.get();
    host.localization = &LocalizationStore::shared();
    host.interfaces = [] { return std::vector<ConnectionDiagnostics::LocalInterface>{}; };
    setup.links.addressTable = [] { return std::vector<InterfaceAddressEntry>{}; };
    setup.preferredLanguages = {"en-GB"};
    // The port captures the shared record instead of the fixture, so it stays valid for as long as
    // the service keeps it.
    auto sentPackets = sent;
    setup.ports.sendToReceivers = [sentPackets](std::vector<std::string> addresses, Bytes packet) {
        sentPackets->addresses.push_back(std::move(addresses));
        sentPackets->packets.push_back(std::move(packet));
    };
    auto chosen = modes;
    setup.ports.chooseDisplayMode = [chosen](DisplaySenderSession& s, DisplayMode mode) {
        chosen->push_back(s.wiring.id + ":" + std::string(toString(mode)));
    };
}

// The session host holds plain pointers to the pairing and VPN members. Letting go of the service
// and then running its last queued work happens here, before the members are destroyed.
ServiceFixture::~ServiceFixture() {
    service.reset();
    pump();
}

std::shared_ptr<DisplaySenderService> ServiceFixture::start(bool restore) {
    // The setup itself is left intact, so a test can call start() again on the same settings file.
    auto copy = setup;
    copy.restore = restore;
    service = DisplaySenderService::make(std::move(copy));
    return service;
}

void ServiceFixture::pump() { MainQueue::pumped()->runUntilIdle(); }

DiscoveredReceiver receiverNamed(const std::string& name, const std::string& uuid, const std::string& address) {
    DiscoveredReceiver r;
    r.receiverUUID = uuid;
    r.serviceName = uuid;
    r.receiverName = name;
    r.preferredIP = address;
    r.thunderboltIP = address;
    return r;
}

}  // namespace tarnwick::testing
