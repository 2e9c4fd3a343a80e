#pragma once
// The app's tray item (the menu-bar item): its mascot follows the sessions'
// phases and grows with a short animation when a session starts streaming; it
// is installed while `showsMenuBarIcon` is on, and the panel can still be
// brought up under a temporary item when it is off. The tray itself sits
// behind StatusItemPort; the animation is sampled from the kit's motion
// clock. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DisplayShared/DisplaySenderLanguage.hpp"
#include "app/MenuBarIconState.hpp"
#include "app/MenuBarWickPose.hpp"
#include "platform/Published.hpp"
#include "ui/panel/PanelActions.hpp"
#include "ui/panel/PanelPhase.hpp"

namespace tarnwick {

class MotionClock;

// live when any streams, else connecting when any connects, else attention
// when any has a problem, else ready.
MenuBarIconState iconStateFor(const std::vector<PanelPhase>& phases);

// The tray item and the panel shown under it.
class StatusItemPort {
public:
    struct Icon {
        MenuBarIconState state = MenuBarIconState::ready;
        MenuBarWickPose pose;             // for the drawn states
        std::string accessibleDescription;
    };
    virtual ~StatusItemPort() = default;
    // Installs the item; `clicked` runs when the person clicks it.
    virtual void install(std::function<void()> clicked) = 0;
    virtual void remove() = 0;
    virtual bool installed() const = 0;
    virtual void setIcon(const Icon& icon) = 0;
    virtual void setToolTip(const std::string& text) = 0;
    // Shows the panel under the item; `closed` runs once when it goes away.
    virtual void showPanel(std::function<void()> closed) = 0;
    virtual void closePanel() = 0;
    virtual bool panelShown() const = 0;
};

class StatusItemController {
public:
    struct Sources {
        Published<bool>* showsMenuBarIcon = nullptr;
        // The phases of all sessions (the service fills it; tests play it).
        Published<std::vector<PanelPhase>>* sessionPhases = nullptr;
        // The latest session status line, shown under the tooltip's title.
        Published<std::string>* statusLine = nullptr;
        std::function<DisplaySenderLanguage()> language;
        std::function<bool()> reduceMotion;
        std::shared_ptr<MotionClock> clock;
        // Localised text of a key in a language.
        std::function<std::string(const std::string& key, DisplaySenderLanguage)> text;
        // The panel's session actions (the service fills them), given the
        // controller's own "open the app".
        std::function<void(PanelActions&, std::function<void()> openApp)> sessionActions;
        // Runs at every refresh of the phases (the stream clock's update).
        std::function<void()> phasesRefreshed;
    };

    StatusItemController(std::unique_ptr<StatusItemPort> port, Sources sources);
    ~StatusItemController();
    StatusItemController(const StatusItemController&) = delete;
    StatusItemController& operator=(const StatusItemController&) = delete;

    // Once: installs the item when the preference is on.
    void activate();
    // Opens the panel, installing a temporary item when there is none.
    void showPanel();
    // The click on the item: toggles the panel.
    void toggle();
    // Reads the sessions' phases again (the sources changed).
    void refresh();

    // The panel's one record of actions: the sessions' from the sources, and
    // the controller's own (open the app, the settings, quit; the drive's is
    // empty).
    PanelActions panelActions();

    // Set by the app: brings the home window forward.
    std::function<void()> showMainWindow;
    // Set by the app: the settings window, and the app's quit.
    std::function<void()> showSettings;
    std::function<void()> quit;
    // Set by the app: runs once, at the end of the first activation.
    std::function<void()> activated;

    bool isActivated() const { return activated_; }
    MenuBarIconState currentState() const { return state_; }
    const MenuBarWickPose& pose() const { return pose_; }
    bool animating() const { return animating_; }
    StatusItemPort& port() { return *port_; }

private:
    void install();
    void remove();
    void restartAnimation();
    bool step(double nowMs);
    void redraw();
    void panelClosed();
    void applyPhases(const std::vector<PanelPhase>& phases);
    void showToolTip(const std::string& statusLine);

    std::unique_ptr<StatusItemPort> port_;
    Sources sources_;
    bool activated_ = false;
    MenuBarIconState state_ = MenuBarIconState::ready;
    bool grown_ = false;
    MenuBarWickPose pose_;
    bool animGrown_ = false;
    bool animReduced_ = false;
    double animStart_ = 0;
    std::optional<DisplaySenderLanguage> lastDrawnLanguage_;
    bool animating_ = false;
    Subscription animation_;
    SubscriptionSet subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tarnwick
