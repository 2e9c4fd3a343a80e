#pragma once
// The cable to the iMac inside the calling process's own network namespace
// (enter one first, tests/app/OwnNetwork.hpp): a veth pair "bridge0" (this
// machine's end, 169.254.10.1) ↔ "imac0" (the iMac's end, 169.254.10.2) that
// plays the Thunderbolt bridge, a fake sysfs tree holding one XDomain peer, a
// private bus with avahi-daemon serving the bridge, and the receiver "Den"
// published at the iMac's end. Children stop when the object goes.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick::testing {

inline constexpr const char* kCableMacEnd = "169.254.10.1";
inline constexpr const char* kCableIMacEnd = "169.254.10.2";
inline constexpr const char* kCableReceiverName = "Den";
inline constexpr const char* kCablePeerUUID = "6A1E8F2C-0000-4000-8000-00000000BEEF";

class CableNetwork {
public:
    CableNetwork() = default;
    ~CableNetwork();
    CableNetwork(const CableNetwork&) = delete;
    CableNetwork& operator=(const CableNetwork&) = delete;

    // Empty when the cable and avahi run; otherwise why not (a reason to skip).
    std::optional<std::string> start();
    // Publishes the receiver's host at the iMac's end and its service on `port`.
    void publishReceiver(uint16_t port);
    // Runs `ip <arguments>` in this network.
    static bool ip(const std::string& arguments);

    const std::string& busAddress() const { return bus_.address(); }
    // The fake sysfs root with the XDomain peer.
    std::string sysfsRoot() const { return sysfs_.path().string(); }
    // The daemons' output, for failure messages.
    std::string daemonLog() const { return readFile(log_); }

private:
    pid_t spawn(const std::vector<std::string>& argv);

    TempDir folder_, sysfs_;
    PrivateDBus bus_;
    std::string log_;
    std::vector<pid_t> children_;
};

}  // namespace tarnwick::testing
