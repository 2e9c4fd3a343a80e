#pragma once
// The receiver version gate: every connection attempt hands the receiver's
// first display profile here once. A receiver that offers a pairing level
// below 2 is refused by the session's own negotiation; the gate logs that and,
// on a later turn of the main queue, tells the person that the iMac app must
// be updated (offering Update Now when the iMac can be asked). Each version's
// alert shows once per run of the app. Everything runs on the main queue.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "app/AppAlert.hpp"
#include "platform/Bytes.hpp"

namespace tarnwick {

// What the gate sees of a connection attempt (the session implements it).
class VersionMismatchAttempt {
public:
    virtual ~VersionMismatchAttempt() = default;
    virtual DisplaySenderLanguage language() const = 0;
    // "service:" + the iMac's name, when known.
    virtual std::optional<std::string> receiverIdentityKey() const = 0;
    // The advertised version of the matching discovered receiver, when there
    // is one that advertises a version.
    virtual std::optional<std::string> discoveredVersion() const = 0;
    virtual bool isConnected() const = 0;
    virtual bool isStreaming() const = 0;
    // The attempt goes through the pairing negotiation, which refuses a
    // receiver offering too low a level; without it the link goes on unpaired.
    virtual bool negotiatesPairing() const = 0;
};

struct VersionMismatchGate {
    std::set<std::string> closed;  // full version texts; memory only
    bool busy = false;
    bool operator==(const VersionMismatchGate&) const = default;
};

struct VersionMismatchUpdateNow {
    std::function<bool(const std::string& key)> canAsk;
    // Runs the Update Now alert; true when "Update Now" (the first button) ended it.
    std::function<bool(const AppAlert& alert)> choose;
    std::function<void(const std::string& key, const std::string& label, DisplaySenderLanguage language)> start;
    std::function<void(const std::optional<std::string>& key)> newEnough;
};

class VersionMismatchAlert : public std::enable_shared_from_this<VersionMismatchAlert> {
public:
    static std::shared_ptr<VersionMismatchAlert> make() { return std::shared_ptr<VersionMismatchAlert>(new VersionMismatchAlert()); }
    // The app's gate: plain alerts through `alerts`, later turns on the main
    // queue; under a test host `show` stays absent (nothing is logged or shown).
    // Update Now is added by the composition root.
    static std::shared_ptr<VersionMismatchAlert> makeForApp(std::shared_ptr<AppAlerts> alerts);

    VersionMismatchGate gate;
    // Shows a plain alert until it is closed; absent under a test host.
    std::function<void(const AppAlert& alert)> show;
    // Runs a unit of work on a later turn of the main queue.
    std::function<void(std::function<void()> work)> later;
    std::optional<VersionMismatchUpdateNow> updateNow;

    // The deferred presentation step.
    void present(const std::weak_ptr<VersionMismatchAttempt>& attempt, const std::string& versionText, bool updatesItself);

private:
    VersionMismatchAlert() = default;
};

namespace VersionMismatch {

inline constexpr uint32_t kRequiredPairing = 2;

// The profile's "appVersion" when it is a string.
std::optional<std::string> profileAppVersion(ByteView profile);
// true only for an integer "selfUpdate" of exactly 1.
bool profileUpdatesItself(ByteView profile);
// The trimmed text before the first "+", absent when that is empty.
std::optional<std::string> versionLabel(std::string_view versionText);
// The profile's trimmed appVersion when non-empty, else the trimmed advertised
// version, else the empty text.
std::string versionText(ByteView profile, const std::optional<std::string>& discoveredVersion);

AppAlert makeVersionAlert(const std::optional<std::string>& label, bool updatesItself, bool offerUpdateNow,
                          DisplaySenderLanguage language);

// The gate's entry point; never throws, never blocks. A receiver offering
// too low a level to an attempt that negotiates pairing is refused there: the
// gate logs that and schedules its alert, which is left out when the attempt
// has linked by its turn. To an attempt without pairing the gate only logs
// that the link goes on unpaired: no alert, whatever becomes of the link.
void checkReceiver(ByteView profile, const std::shared_ptr<VersionMismatchAttempt>& attempt,
                   const std::shared_ptr<VersionMismatchAlert>& alert);

}  // namespace VersionMismatch

}  // namespace tarnwick
