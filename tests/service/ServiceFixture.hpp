#pragma once
// A sender service over throw-away settings, the test main queue, a scripted
// interface table and recording ports; and a file-backed settings store so
// that a test can start the service twice over the same file.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "links/VPNMonitor.hpp"
#include "pairing/PairingCoordinator.hpp"
#include "platform/Bytes.hpp"
#include "service/DisplaySenderService.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick::testing {

struct SentPackets {
    std::vector<std::vector<std::string>> addresses;
    std::vector<Bytes> packets;
};

class ServiceFixture {
public:
    ServiceFixture();
    ~ServiceFixture();

    // The setup a test may change before start().
    DisplaySenderServiceSetup setup;
    std::shared_ptr<DisplaySenderService> start(bool restore = true);
    std::shared_ptr<DisplaySenderService> service;

    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<SentPackets> sent = std::make_shared<SentPackets>();
    std::shared_ptr<std::vector<std::string>> modes = std::make_shared<std::vector<std::string>>();
    std::unique_ptr<PairingCoordinator> pairing;
    std::unique_ptr<VPNMonitor> vpn;
    TempDir folder;
    std::filesystem::path settingsFile() const { return folder / "settings.json"; }
    // Runs the main queue until nothing is due.
    void pump();
};

// A discovered receiver with its UUID and Thunderbolt address.
DiscoveredReceiver receiverNamed(const std::string& name, const std::string& uuid, const std::string& address);

}  // namespace tarnwick::testing
