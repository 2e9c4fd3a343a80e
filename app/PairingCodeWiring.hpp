#pragma once
// The pairing code reaches the person: when a session under the mandatory
// pairing policy shows a code, the presenter's enrolment request makes a
// pairing panel model for it and opens the pairing-code window (which stands
// where the setup walk's pairing step will be); Confirm and Cancel in that
// window go to the session. While the window is open, further requests bring
// it forward; closing it cancels a pairing still waiting and forgets the
// sessions. Main queue only.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/Published.hpp"

namespace tarnwick {

class DisplaySenderService;
class DisplaySenderSession;
class PairingCodePresenter;
class PairingPanelModel;
class ServicePairingPanel;
class SessionPairingPanel;

// The window the code shows in.
class PairingCodeWindowPort {
public:
    virtual ~PairingCodeWindowPort() = default;
    virtual bool isVisible() const = 0;
    virtual void bringForward() = 0;
};

class PairingCodeWiring {
public:
    // Opens a window for the model; `closed` runs once when the person closes it.
    using MakeWindow = std::function<std::unique_ptr<PairingCodeWindowPort>(
        std::shared_ptr<PairingPanelModel> model, std::string receiverName, std::function<void()> closed)>;

    PairingCodeWiring(std::shared_ptr<DisplaySenderService> service, PairingCodePresenter& presenter,
                      MakeWindow makeWindow, bool underTestHost);
    ~PairingCodeWiring();
    PairingCodeWiring(const PairingCodeWiring&) = delete;
    PairingCodeWiring& operator=(const PairingCodeWiring&) = delete;

    bool windowOpen() const { return window_ != nullptr; }

private:
    void follow();
    void codeShown(const std::shared_ptr<DisplaySenderSession>& session);
    void openWindow(const std::string& identity);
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
