#pragma once
// The pairing code reaches the person: when a session under the mandatory
// pairing policy shows a code, the presenter's enrolment request makes a
// pairing panel model for it and opens the window the code shows in: the
// setup walk on its pairing page in the app (`walkWindow`), else the
// pairing-code window. While the window is open, further requests bring it
// forward; closing it cancels a pairing still waiting and forgets the
// sessions. Main queue only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/Published.hpp"

namespace tarnwick {

class DisplaySenderService;
class DisplaySenderSession;
class PairingCodePresenter;
class PairingPanelModel;
struct PairingBlock;
class ServicePairingPanel;
class SessionPairingPanel;

// The window the code shows in.
class PairingCodeWindowPort {
public:
    virtual ~PairingCodeWindowPort() = default;
    virtual bool isVisible() const = 0;
    virtual void bringForward() = 0;
    // Whether it shows the pairing of the iMac `imacKey` (a walk open for
    // another iMac does not).
    virtual bool shows(const std::string& imacKey) const {
        (void)imacKey;
        return true;
    }
};

class PairingCodeWiring {
public:
    // Opens a window for the model of the session whose iMac is `imacKey`
    // (its pairing record id); `closed` runs once when the person closes it.
    using MakeWindow = std::function<std::unique_ptr<PairingCodeWindowPort>(
        std::shared_ptr<PairingPanelModel> model, std::string receiverName, std::string imacKey,
        std::function<void()> closed)>;

    PairingCodeWiring(std::shared_ptr<DisplaySenderService> service, PairingCodePresenter& presenter,
                      MakeWindow makeWindow, bool underTestHost);
    ~PairingCodeWiring();
    PairingCodeWiring(const PairingCodeWiring&) = delete;
    PairingCodeWiring& operator=(const PairingCodeWiring&) = delete;

    bool windowOpen() const { return window_ != nullptr; }
    // Auto-connect hears the person acted on a session's pairing in the window.
    std::function<void(const std::string& sessionID)> pairingActed;
    // The home page's open-pairing action for a session's pairing block.
    void openForBlock(const std::shared_ptr<DisplaySenderSession>& session, const PairingBlock& block);

    // The setup walk as the code's window: `show` opens it for the iMac
    // `imacKey` (or brings it forward), `visible` says whether it is on
    // screen and `shownFor` the key of the iMac it acts for (none: unknown).
    // The walk's own close forgets the sessions; a hidden walk is opened
    // afresh, for the iMac of the next code; a code from another iMac than
    // the walk's turns the walk to that iMac.
    using ShownFor = std::function<std::optional<std::string>()>;
    static std::unique_ptr<PairingCodeWindowPort> walkWindow(std::function<void(const std::string& imacKey)> show,
                                                             std::function<bool()> visible, std::string imacKey,
                                                             ShownFor shownFor = nullptr);

private:
    void follow();
    void codeShown(const std::shared_ptr<DisplaySenderSession>& session);
    void openWindow(const std::string& identity);
    // The window on screen shows another iMac's walk than the session's.
    bool showsAnother(const std::shared_ptr<DisplaySenderSession>& session) const;
    void windowClosed();
    std::shared_ptr<SessionPairingPanel> panelFor(const std::shared_ptr<DisplaySenderSession>& session);

    std::shared_ptr<DisplaySenderService> service_;
    PairingCodePresenter& presenter_;
    MakeWindow makeWindow_;
    bool underTestHost_;
    std::shared_ptr<ServicePairingPanel> servicePanel_;
    std::map<std::string, std::shared_ptr<SessionPairingPanel>> panels_;  // by session id
    std::unique_ptr<PairingCodeWindowPort> window_;
    std::string windowName_;
    SubscriptionSet list_;
    SubscriptionSet codes_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tarnwick
