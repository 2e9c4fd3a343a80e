#pragma once
// The cable to the iMac inside the calling process's own network namespace
// (enter one first, tests/app/OwnNetwork.hpp): a veth pair "bridge0" (this
// machine's end, 169.254.10.1) ↔ "imac0" (the iMac's end, 169.254.10.2, in a
// network of the iMac's own) that plays the Thunderbolt bridge, a fake sysfs
// tree holding one XDomain peer, a private bus with avahi-daemon serving the
// bridge, and the receiver "Den" published at the iMac's end. Children and the
// iMac's network go when the object goes.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/NamedNetwork.hpp"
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
    // Without `mdns` only the cable and the iMac's network are made.
    std::optional<std::string> start(bool mdns = true);
    // Publishes the receiver's host at the iMac's end and its service on `port`.
    void publishReceiver(uint16_t port);
    // Runs `ip <arguments>` in this network, or in the iMac's.
    static bool ip(const std::string& arguments);
    bool imacIp(const std::string& arguments) const { return imac_.ip(arguments); }
    const std::string& imacNetwork() const { return imac_.name(); }
    // Waits (up to 5 s) until this machine's end of the bridge has, or has lost,
    // its carrier: the kernel applies the far end's change a moment later.
    static bool waitForBridgeCarrier(bool carrier);
    // Runs `step` on the calling thread inside the iMac's network (a receiver
    // peer started there listens there); false when the thread cannot go there.
    bool inIMacNetwork(const std::function<void()>& step) const { return imac_.inside(step); }

    const std::string& busAddress() const { return bus_.address(); }
    // The fake sysfs root with the XDomain peer.
    std::string sysfsRoot() const { return sysfs_.path().string(); }
    // The daemons' output, for failure messages.
    std::string daemonLog() const { return readFile(log_); }

private:
    pid_t spawn(const std::vector<std::string>& argv);

    TempDir folder_, sysfs_;
    NamedNetwork imac_{"tw-imac"};
    PrivateDBus bus_;
    std::string log_;
    std::vector<pid_t> children_;
};

}  // namespace tarnwick::testing
