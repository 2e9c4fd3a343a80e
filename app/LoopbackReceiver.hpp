#pragma once
// A receiver on this machine: the stand-in receiver that scripts/run (and the
// app's end-to-end test) starts on the loopback interface. Nothing here acts
// unless the person's settings hold "app.tarnwick.preferences.loopbackReceiver"
// = true; no build or launch turns it on by itself.
//
// With the setting on, sessions may dial from the loopback interface (the
// system's table leaves it out), and a session whose receiver address is a
// loopback address runs under the optional pairing policy when pairing is
// off ("app.tarnwick.preferences.pairing" false, or TK_PAIRING=0), so that
// link is not encrypted. With pairing on, and for every other receiver, the
// mandatory policy stays (a loopback receiver is then paired with the code).

#include <memory>
#include <string_view>

#include "pairing/PairingPolicy.hpp"

namespace tarnwick {

class DisplaySenderService;
class UserDefaults;
struct DisplaySenderSessionHost;

inline constexpr std::string_view kLoopbackReceiverDefaultsKey = "app.tarnwick.preferences.loopbackReceiver";

// True only for a stored Bool true.
bool loopbackReceiverAllowed(const UserDefaults& defaults);
// 127.0.0.0/8 and ::1 (a zone or brackets allowed); names are not resolved.
bool isLoopbackAddress(std::string_view address);
// The policy a session applies to a receiver at `address` with the setting on.
PairingPolicy loopbackAwarePairingPolicy(std::string_view address, bool pairingWanted);
// Adds the loopback interface ("lo", 127.0.0.1) to the host's interface table.
void allowLoopbackDial(DisplaySenderSessionHost& host);

// Keeps each session's pairing policy following its receiver address, and a
// session with a loopback receiver dialling from the loopback address, for the
// sessions there are and the ones the service adds later. Main queue only;
// dropping it ends the watch (policies stay as last set).
class LoopbackReceiverPolicy {
public:
    // The pairing setting is read from `defaults` whenever an address changes.
    LoopbackReceiverPolicy(std::shared_ptr<DisplaySenderService> service, std::shared_ptr<UserDefaults> defaults);
    ~LoopbackReceiverPolicy();
    LoopbackReceiverPolicy(const LoopbackReceiverPolicy&) = delete;
    LoopbackReceiverPolicy& operator=(const LoopbackReceiverPolicy&) = delete;

private:
    struct Watch;
    std::unique_ptr<Watch> watch_;
};

}  // namespace tarnwick
