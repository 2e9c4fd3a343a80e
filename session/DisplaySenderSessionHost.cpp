#include "session/DisplaySenderSessionHost.hpp"

#include "DisplayShared/LocalizationStore.hpp"
#include "links/InterfaceKindReader.hpp"
#include "links/USBTransportHealthMonitor.hpp"
#include "pairing/PairingCoordinator.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/MainQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/HostFacts.hpp"
#include "session/linux/X11StreamingPort.hpp"

namespace tarnwick {

bool hardwareHEVCEncoderAvailable();
std::unique_ptr<LinkPathWatch> watchLinkPathOnLinux(std::function<void(LinkPathUpdate)> update);

std::string describePairingFailure(const PairingStoreFailure& failure) {
    using C = PairingStoreFailure::Case;
    switch (failure.kind) {
        case C::keychainDenied: return "The keyring refused access to the pairing.";
        case C::keychain: return "The keyring could not be read.";
        case C::unexpected: return failure.text.empty() ? "An unexpected pairing store error." : failure.text;
        case C::keychainLocked: return "The keyring is locked.";
        case C::corrupt: return "The stored pairing is damaged.";
        case C::full: return "The pairing store is full.";
        case C::alreadyPinned: return "The receiver is already paired.";
        case C::notPinned: return "The receiver is not paired.";
        case C::identityMissing: return "This computer's pairing identity is missing.";
        case C::identityChanged: return "This computer's pairing identity changed.";
        case C::invalidArgument: return "The pairing record is not valid.";
        case C::randomUnavailable: return "No random numbers are available.";
    }
    return "The pairing store failed.";
}

DisplaySenderSessionHost DisplaySenderSessionHost::onLinux() {
    DisplaySenderSessionHost host;
    host.defaults = UserDefaults::standard();
    host.standardDefaults = UserDefaults::standard();
    host.mainQueue = MainQueue::get();
    host.connectionQueue = DispatchQueue::make("app.tarnwick.monitor.sender.connection");
    host.pairingCoordinator = &PairingCoordinator::shared();
    host.vpnMonitor = &VPNMonitor::shared();
    host.localization = &LocalizationStore::shared();
    host.interfaces = [] { return ConnectionDiagnostics::ipv4AddressesByInterface(); };
    host.interfaceAvailable = [](const std::string& name) {
        return ConnectionDiagnostics::networkInterface(name).has_value();
    };
    host.usbSpeedMbps = [](const std::string& name) {
        return USBTransportHealthMonitor::readNegotiatedSpeedMbps(name, InterfaceKindReader());
    };
    host.hardwareHEVCEncoderAvailable = [] { return tarnwick::hardwareHEVCEncoderAvailable(); };
    host.senderName = [] { return helloSenderName(std::nullopt); };
    host.watchLinkPath = [](std::function<void(LinkPathUpdate)> update) { return watchLinkPathOnLinux(std::move(update)); };
    // ---- wake, screen sleep and display reconfiguration
    host.neighbours.systemEvents.watch = [](SystemEventHandlers handlers) {
        return watchSystemEventsOnLinux(std::move(handlers));
    };
    host.bindStreaming = [](DisplaySenderSessionHost& sessionHost) -> std::shared_ptr<SessionStreamingBinding> {
        return installX11Streaming(sessionHost, X11StreamingParts::system());
    };
    return host;
}

}  // namespace tarnwick
