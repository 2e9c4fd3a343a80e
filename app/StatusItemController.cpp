/*
 * Reduces the phases of all sessions to one icon state and keeps the tray item, its tooltip and
 * its animation in step with it. Changes arrive through the subscriptions made in the constructor
 * or through refresh(), pass applyPhases(), and reach the port in redraw(). The state is tracked
 * even while no item is installed, so a later install draws the current one. The preference takes
 * effect only from activate() on. Callbacks hold a weak reference to alive_ and do nothing once
 * the controller is gone.
 */
#include "app/StatusItemController.hpp"

#include <algorithm>

#include "kit/MotionClock.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/Log.hpp"

namespace tarnwick {
namespace {

bool any(const std::vector<PanelPhase>& phases, PanelPhase phase) {
    return std::find(phases.begin(), phases.end(), phase) != phases.end();
}

const char* stateWordKey(MenuBarIconState state) {
    switch (state) {
        case MenuBarIconState::ready: return "sender.panel.ready";
        case MenuBarIconState::connecting: return "sender.panel.connecting_state";
        case MenuBarIconState::live: return "sender.panel.live";
        case MenuBarIconState::attention:
        case MenuBarIconState::halvane:
        case MenuBarIconState::halvaneCare: return "sender.panel.attention";
    }
    return "sender.panel.ready";
}

}  // namespace

// The order of the checks is the priority: a problem beside a connecting session gives connecting,
// and an empty list gives ready.
MenuBarIconState iconStateFor(const std::vector<PanelPhase>& phases) {
    if (any(phases, PanelPhase::streaming)) return MenuBarIconState::live;
    if (any(phases, PanelPhase::connecting)) return MenuBarIconState::connecting;
    if (any(phases, PanelPhase::problem)) return MenuBarIconState::attention;
    return MenuBarIconState::ready;
}

StatusItemController::StatusItemController(std::unique_ptr<StatusItemPort> port, Sources sources)
    : port_(std::move(port)), sources_(std::move(sources)) {
    std::weak_ptr<bool> alive = alive_;
    if (sources_.showsMenuBarIcon) {
        subscriptions_.add(sources_.showsMenuBarIcon->subscribe([this, alive](const bool& shows) {
            // Before activation a change is ignored, because activate() reads the preference
            // itself.
            if (alive.expired() || !activated_) return;
            if (shows) {
                // With the panel up the item stays when the preference goes off; panelClosed()
                // removes it afterwards.
                install();
            } else if (!port_->panelShown()) {
                remove();
            }
        }));
    }
    if (sources_.sessionPhases) {
        subscriptions_.add(sources_.sessionPhases->subscribe([this, alive](const std::vector<PanelPhase>& phases) {
            if (!alive.expired()) applyPhases(phases);
        }));
        state_ = iconStateFor(sources_.sessionPhases->get());
    }
    if (sources_.statusLine) {
        // Published tells before it stores: the new line comes as the argument.
        subscriptions_.add(sources_.statusLine->subscribe([this, alive](const std::string& line) {
            if (!alive.expired() && port_->installed()) showToolTip(line);
        }));
    }
}

void StatusItemController::showToolTip(const std::string& statusLine) {
    std::string text = sources_.text("sender.tooltip.top_bar", sources_.language());
    if (!statusLine.empty()) text += "\n" + statusLine;
    port_->setToolTip(text);
}

StatusItemController::~StatusItemController() {
    // Goes first, so that a callback the port runs during the removal below finds the controller
    // expired.
    alive_.reset();
    animation_.reset();
    if (port_->installed()) port_->remove();
}

void StatusItemController::activate() {
    if (activated_) return;
    // Set before the item is installed or removed, so a repeated call returns early and
    // `activated` cannot run twice.
    activated_ = true;
    if (sources_.showsMenuBarIcon && sources_.showsMenuBarIcon->get()) {
        install();
    } else {
        remove();
    }
    if (activated) activated();
}

void StatusItemController::install() {
    if (port_->installed()) return;
    port_->install([this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.expired()) toggle();
    });
    showToolTip(sources_.statusLine ? sources_.statusLine->get() : std::string());
    appLog().info("[status] the tray item is installed");
    // Drawn afresh in the current state, without a grow animation.
    grown_ = drawsWick(state_) && state_ == MenuBarIconState::live;
    pose_ = MenuBarWickPose::rest(grown_);
    redraw();
}

void StatusItemController::remove() {
    // The frames stop even when no item is installed; state_ is left alone for the next install.
    animation_.reset();
    animating_ = false;
    if (!port_->installed()) return;
    port_->remove();
    appLog().info("[status] the tray item is removed");
}

void StatusItemController::refresh() {
    if (port_->installed()) showToolTip(sources_.statusLine ? sources_.statusLine->get() : std::string());
    if (sources_.sessionPhases) applyPhases(sources_.sessionPhases->get());
}

PanelActions StatusItemController::panelActions() {
    PanelActions actions;
    std::weak_ptr<bool> alive = alive_;
    // Each closes the panel first.
    auto closing = [this, alive](std::function<void()>* then) {
        return [this, alive, then] {
            if (alive.expired()) return;
            if (port_->panelShown()) port_->closePanel();
            if (*then) (*then)();
        };
    };
    actions.openApp = closing(&showMainWindow);
    actions.openSettings = closing(&showSettings);
    actions.quit = closing(&quit);
    // Unreachable: the drive row shows only for a session flagged as having the
    // drive open, and rows built from live sessions never carry that flag.
    actions.openDrive = [] {};
    // Comes last, so the sources may replace entries set above; the openApp they get already
    // closes the panel.
    if (sources_.sessionActions) sources_.sessionActions(actions, actions.openApp);
    return actions;
}

void StatusItemController::applyPhases(const std::vector<PanelPhase>& phases) {
    if (sources_.phasesRefreshed) sources_.phasesRefreshed();
    const auto state = iconStateFor(phases);
    if (state != state_) {
        state_ = state;
        restartAnimation();
    } else if (!lastDrawnLanguage_ || *lastDrawnLanguage_ != sources_.language()) {
        redraw();
    }
}

void StatusItemController::restartAnimation() {
    animation_.reset();
    animating_ = false;
    if (!drawsWick(state_)) {
        grown_ = false;
        pose_ = MenuBarWickPose::rest(false);
        redraw();
        return;
    }
    const bool grown = state_ == MenuBarIconState::live;
    // Only a change between grown and not grown is animated: ready to connecting is drawn at rest
    // at once, live to ready shrinks.
    if (grown != grown_ && port_->installed() && sources_.clock) {
        // Holds the target from the start, so a change midway is compared with where the animation
        // was heading.
        grown_ = grown;
        animGrown_ = grown;
        // Read once per animation, so pose and duration agree across its frames.
        animReduced_ = sources_.reduceMotion && sources_.reduceMotion();
        animStart_ = sources_.clock->now();
        // Draws the first frame at once, at elapsed 0; a duration of 0 ends here without asking
        // the clock for frames.
        if (step(animStart_)) {
            animating_ = true;
            std::weak_ptr<bool> alive = alive_;
            animation_ = sources_.clock->frames([this, alive](double nowMs) {
                if (alive.expired()) return false;
                animating_ = step(nowMs);
                return animating_;
            });
        }
        return;
    }
    grown_ = grown;
    pose_ = MenuBarWickPose::rest(grown);
    redraw();
}

// One frame of the grow or shrink; true while frames are still wanted. The
// last frame is drawn at or beyond the duration, so it is the rest pose.
bool StatusItemController::step(double nowMs) {
    const double elapsed = nowMs - animStart_;
    pose_ = MenuBarWickPose::animated(animGrown_, animReduced_, elapsed);
    redraw();
    return elapsed < MenuBarWickPose::duration(animGrown_, animReduced_);
}

void StatusItemController::redraw() {
    // Leaves lastDrawnLanguage_ as it was, since nothing was drawn.
    if (!port_->installed()) return;
    const auto language = sources_.language();
    StatusItemPort::Icon icon;
    icon.state = state_;
    icon.pose = drawsWick(state_) ? pose_ : MenuBarWickPose::rest(false);
    icon.accessibleDescription =
        sources_.text("common.app_name", language) + ", " + sources_.text(stateWordKey(state_), language);
    port_->setIcon(icon);
    lastDrawnLanguage_ = language;
}

void StatusItemController::toggle() {
    if (port_->panelShown()) {
        port_->closePanel();
        return;
    }
    if (!port_->installed()) return;
    port_->showPanel([this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.expired()) panelClosed();
    });
}

void StatusItemController::showPanel() {
    // Must precede the install below: with the preference off, a first activation calls remove(),
    // which would take the temporary item away again.
    activate();
    if (!port_->installed()) install();
    // toggle() would close a panel that is already up.
    if (!port_->panelShown()) toggle();
}

// A temporary item goes with its panel while the preference stays off.
void StatusItemController::panelClosed() {
    // Read at closing time, so a preference turned on while the panel was up keeps the item.
    if (sources_.showsMenuBarIcon && !sources_.showsMenuBarIcon->get()) remove();
}

}  // namespace tarnwick
