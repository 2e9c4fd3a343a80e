#pragma once
// What a sender session is made with: its settings stores, its queues, the
// shared pairing, VPN and text services, the readers of this machine's
// network interfaces, the path watch and the neighbouring areas. onLinux()
// gives the app's wiring; tests replace single members.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "links/ConnectionPaths.hpp"
#include "links/VPNMonitor.hpp"
#include "session/SessionNeighbours.hpp"

namespace tarnwick {

class DispatchQueue;
class LocalizationStore;
class PairingCoordinator;
class UserDefaults;

// One update of the machine's general network path.
struct LinkPathUpdate {
    enum class Status { satisfied, unsatisfied, requiresConnection };
    Status status = Status::satisfied;
    bool localNetworkDenied = false;  // the unsatisfied reason
    bool operator==(const LinkPathUpdate&) const = default;
};

// A running path watch; dropping it ends the watch.
class LinkPathWatch {
public:
    virtual ~LinkPathWatch() = default;
};

class DisplaySenderSession;
struct DisplaySenderSessionHost;

// What fills a session's streaming neighbours for the one session it serves:
// made from the host before the session, attached once the session exists
// and kept by it.
class SessionStreamingBinding {
public:
    virtual ~SessionStreamingBinding() = default;
    virtual void attach(const std::shared_ptr<DisplaySenderSession>& session) = 0;
};

struct DisplaySenderSessionHost {
    std::shared_ptr<UserDefaults> defaults;          // the session's own keys
    std::shared_ptr<UserDefaults> standardDefaults;  // the app's settings
    std::shared_ptr<DispatchQueue> mainQueue;
    std::shared_ptr<DispatchQueue> connectionQueue;  // "app.tarnwick.monitor.sender.connection"
    // "app.tarnwick.pairing", a thread of its own: the keychain calls, which may
    // wait for the person at the keyring's prompt. Empty: they run at once on
    // the caller's queue (tests that need no keyring of their own).
    std::shared_ptr<DispatchQueue> pairingQueue;
    PairingCoordinator* pairingCoordinator = nullptr;
    VPNMonitor* vpnMonitor = nullptr;
    LocalizationStore* localization = nullptr;

    // Up, non-loopback IPv4 addresses by interface.
    std::function<std::vector<ConnectionDiagnostics::LocalInterface>()> interfaces;
    // The system lists an interface of that name.
    std::function<bool(const std::string& name)> interfaceAvailable;
    // The negotiated USB speed (Mbit/s) behind an interface.
    std::function<std::optional<double>(const std::string& name)> usbSpeedMbps;
    // Whether this machine can encode HEVC in hardware (asked once per process).
    std::function<bool()> hardwareHEVCEncoderAvailable;
    // This machine's name for the hello.
    std::function<std::string()> senderName;
    // Starts watching the general network path; updates may arrive on any thread.
    std::function<std::unique_ptr<LinkPathWatch>(std::function<void(LinkPathUpdate)> update)> watchLinkPath;

    SessionNeighbours neighbours;
    // Fills `neighbours` for one session (the app's: the X11 virtual display,
    // capture and pipeline); empty leaves them as they are.
    std::function<std::shared_ptr<SessionStreamingBinding>(DisplaySenderSessionHost& host)> bindStreaming;

    static DisplaySenderSessionHost onLinux();
};

// The general network path from rtnetlink, in the calling thread's namespace.
std::unique_ptr<LinkPathWatch> watchLinkPathOnLinux(std::function<void(LinkPathUpdate)> update);
// Whether a VA-API HEVC encoder opens here (asked once per process).
bool hardwareHEVCEncoderAvailable();

}  // namespace tarnwick
