/*
 * Wires a sender session to the services of a Linux machine and words pairing store failures for
 * the user. onLinux() fills a host value with settings, queues, pointers to shared services and
 * small callables; the network, display and encoder queries run only when their callable is
 * invoked. The three display callables share one pair of X server readers, opened by whichever is
 * called first. Streaming is left unbound here: bindStreaming installs it later into the host it
 * is handed.
 */
#include "session/DisplaySenderSessionHost.hpp"

#include <mutex>

#include "DisplayShared/LocalizationStore.hpp"
#include "links/InterfaceKindReader.hpp"
#include "links/USBTransportHealthMonitor.hpp"
#include "pairing/PairingCoordinator.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/MainQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/HostFacts.hpp"
#include "display/x11/X11ColourProfilePlatform.hpp"
#include "display/x11/X11DisplayConfiguration.hpp"
#include "session/linux/X11StreamingPort.hpp"

namespace tarnwick {

bool hardwareHEVCEncoderAvailable();
std::unique_ptr<LinkPathWatch> watchLinkPathOnLinux(std::function<void(LinkPathUpdate)> update);

// Gives one sentence for each kind of failure. Only the keychain case looks at the status, and
// only the unexpected case passes on the failure's own text, with a fixed sentence when that text
// is empty.
std::string describePairingFailure(const PairingStoreFailure& failure) {
    using C = PairingStoreFailure::Case;
    // There is no default label, so compilers that check enum switches can point out a newly added
    // kind. A value outside the listed cases leaves the switch and gets the general sentence at
    // the end.
    switch (failure.kind) {
        case C::keychainDenied: return "The keyring refused access to the pairing.";
        case C::keychain:
            // The two statuses the user can act on get a remedy; any other status falls through
            // both tests to the plain "could not be read".
            if (failure.status == KeychainStatus::serviceUnavailable)
                return "No Secret Service answered on the session bus: install gnome-keyring (KWallet provides one "
                       "on KDE) and try again.";
            if (failure.status == KeychainStatus::noUnlockedCollection)
                return "The Secret Service has no unlocked login keyring: unlock it, or make a default keyring in "
                       "Passwords and Keys (seahorse), and try again.";
            return "The keyring could not be read.";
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

namespace {

// The display facts of the reconfiguration handling and the settings
// snapshot, read from the X server (one connection each, made on first use).
// An X11 mode has no separate point size: the pixel size is both.
void readDisplaysFromX11(SessionSystemEventsPort& port) {
    // Holds both connections for the three callables below. Each keeps a shared pointer to it, so
    // the connections live as long as the last copy of a callable.
    struct Readers {
        std::once_flag once;
        std::shared_ptr<X11DisplayConfiguration> displays;
        std::shared_ptr<X11ColourProfilePlatform> profiles;
        Readers& get() {
            // Concurrent first calls connect once, and the later ones wait for the result. A
            // connect that returns null also counts as done: it isn't tried again, and the
            // callables go on with their answers for a missing reader.
            std::call_once(once, [this] {
                displays = X11DisplayConfiguration::connect({}, X11DisplayConfiguration::Changes::refused);
                profiles = X11ColourProfilePlatform::connect();
            });
            return *this;
        }
    };
    // Shared rather than captured by value because a once_flag can't be copied, while
    // std::function needs a copyable callable.
    auto readers = std::make_shared<Readers>();
    port.displayActiveAndAwake = [readers](uint32_t display) {
        auto& r = readers->get();
        // Without an X connection each display counts as active and awake. With one, both
        // conditions must hold: an active display that is asleep gives false.
        return !r.displays || (r.displays->isActive(display) && !r.displays->isAsleep(display));
    };
    using Mode = SessionSystemEventsPort::DisplayModeReading;
    port.displayMode = [readers](uint32_t display) -> std::optional<Mode> {
        auto& r = readers->get();
        // Here a missing connection gives no reading, unlike the activity answer above, which
        // assumes the display is usable.
        if (!r.displays || !r.displays->isOnline(display)) return std::nullopt;
        const DisplayRect rect = r.displays->bounds(display);
        // The casts drop fractions before the check, so a width of 0.5 becomes 0 and yields no
        // mode.
        const auto w = static_cast<int64_t>(rect.width), h = static_cast<int64_t>(rect.height);
        if (w <= 0 || h <= 0) return std::nullopt;
        return Mode{w, h, w, h};
    };
    using Profile = SessionSystemEventsPort::ColourProfileReading;
    port.displayColourProfile = [readers](uint32_t display) -> std::optional<Profile> {
        auto& r = readers->get();
        // A missing reader and a display without a profile end the same way, as no reading.
        auto profile = r.profiles ? r.profiles->displayProfile(display) : std::nullopt;
        if (!profile) return std::nullopt;
        return Profile{profile->description, false};  // published by this app, never by the system
    };
}

}  // namespace

DisplaySenderSessionHost DisplaySenderSessionHost::onLinux() {
    DisplaySenderSessionHost host;
    host.defaults = UserDefaults::standard();
    host.standardDefaults = UserDefaults::standard();
    host.mainQueue = MainQueue::get();
    host.connectionQueue = DispatchQueue::make("app.tarnwick.monitor.sender.connection");
    // The static is created on the first call and shared by each host made afterwards, whereas
    // connectionQueue above is new for each call.
    static const auto pairingQueue = DispatchQueue::makeOnOwnThread("app.tarnwick.pairing");  // one for every session
    host.pairingQueue = pairingQueue;
    // The host only points at these three shared instances and doesn't own them.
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
    // The qualified name is needed: the host has a member of the same name, which would be found
    // first inside this member function.
    host.hardwareHEVCEncoderAvailable = [] { return tarnwick::hardwareHEVCEncoderAvailable(); };
    host.senderName = [] { return helloSenderName(std::nullopt); };
    host.watchLinkPath = [](std::function<void(LinkPathUpdate)> update) { return watchLinkPathOnLinux(std::move(update)); };
    // ---- wake, screen sleep and display reconfiguration
    host.neighbours.systemEvents.watch = [](SystemEventHandlers handlers) {
        return watchSystemEventsOnLinux(std::move(handlers));
    };
    // Fills displayActiveAndAwake, displayMode and displayColourProfile; it opens no X connection
    // yet.
    readDisplaysFromX11(host.neighbours.systemEvents);
    // Captures nothing and works on the host passed in. The local host is returned by value, so a
    // reference to it kept here would dangle.
    host.bindStreaming = [](DisplaySenderSessionHost& sessionHost) -> std::shared_ptr<SessionStreamingBinding> {
        return installX11Streaming(sessionHost, X11StreamingParts::system());
    };
    return host;
}

}  // namespace tarnwick
