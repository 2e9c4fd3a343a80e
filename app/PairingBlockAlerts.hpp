#pragma once
// A pairing that stops a session is told to the person: when a session under
// the mandatory pairing policy publishes a pairing block (the receiver refused
// the pairing, presented another key, no longer knows this computer, the
// keyring failed or the receiver must be paired first), an alert shows the
// block's line with its action where the person can take it here: "Pair" and
// "Try Again" tell the session the person acted and connect it again; the
// other blocks are answered with OK (forgetting the iMac is the home page's).
// One alert per block: the same block again on the same session stays quiet
// until it was cleared. At most one alert at a time, shown on a later turn of
// the main queue. Main queue only; the service is held weakly.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/AppAlert.hpp"
#include "pairing/PairingPolicy.hpp"
#include "platform/Published.hpp"

namespace tarnwick {

class DisplaySenderService;
class DisplaySenderSession;

class PairingBlockAlerts : public std::enable_shared_from_this<PairingBlockAlerts> {
public:
    struct Ports {
        // Runs the alert until the person answers; the index of the button.
        std::function<size_t(const AppAlert& alert)> show;
        // Runs work on a later turn of the main queue.
        std::function<void(std::function<void()> work)> later;
        // Auto-connect hears the person acted on a session's block.
        std::function<void(const std::string& sessionID)> pairingActed;
    };

    static std::shared_ptr<PairingBlockAlerts> make(const std::shared_ptr<DisplaySenderService>& service, Ports ports);

    // The alert for a block on a session (its button 0 acts when there are two).
    static AppAlert makeAlert(const DisplaySenderSession& session, const PairingBlock& block);

private:
    PairingBlockAlerts(std::weak_ptr<DisplaySenderService> service, Ports ports);
    void follow();
    void blockChanged(const std::shared_ptr<DisplaySenderSession>& session, const std::optional<PairingBlock>& block);
    void present(const std::string& sessionID);

    std::weak_ptr<DisplaySenderService> service_;
    Ports ports_;
    std::map<std::string, PairingBlock> shown_;  // by session id: the block last alerted
    bool busy_ = false;
    SubscriptionSet list_;
    SubscriptionSet blocks_;
};

// The app's alerts on this desktop (Qt message boxes on the main queue);
// nothing is shown under a test host.
std::shared_ptr<PairingBlockAlerts> makeDesktopPairingBlockAlerts(const std::shared_ptr<DisplaySenderService>& service,
                                                                  std::function<void(const std::string&)> pairingActed = {});

}  // namespace tarnwick
