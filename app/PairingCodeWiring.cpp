/*
 * Connects the sessions' pairing codes to the window that shows them, with the presenter in
 * between. A code published under the mandatory policy, or a block opened from the home page,
 * becomes a request; the presenter answers by calling back into openWindow, which finds the
 * recorded model and shows or replaces the window. The hooks placed in the presenter capture this
 * object, so they are replaced on destruction. Panels are cached by session id and pruned when the
 * session list changes, and deferred work checks the alive token before touching the object.
 */
#include "app/PairingCodeWiring.hpp"

#include "app/PairingCodeRequests.hpp"
#include "app/SessionPairingPanel.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Log.hpp"
#include "platform/MainQueue.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/LogSafeText.hpp"

namespace tarnwick {

PairingCodeWiring::PairingCodeWiring(std::shared_ptr<DisplaySenderService> service, PairingCodePresenter& presenter,
                                     MakeWindow makeWindow, bool underTestHost)
    : service_(std::move(service)),
      presenter_(presenter),
      makeWindow_(std::move(makeWindow)),
      underTestHost_(underTestHost),
      servicePanel_(std::make_shared<ServicePairingPanel>()) {
    presenter_.walkOnScreen = [this] { return window_ && window_->isVisible(); };
    presenter_.bringWalkForward = [this] {
        // A hidden window is left alone here; openWindow replaces it when a code needs showing.
        if (window_ && window_->isVisible()) window_->bringForward();
    };
    presenter_.showMacSetup = [this](std::weak_ptr<PairingPanelSession> session, std::weak_ptr<PairingPanelService>) {
        // The session arrives weakly, so a request whose panel is gone opens nothing.
        if (auto s = session.lock()) openWindow(s->sessionID());
    };
    follow();
    list_.add(service_->sessions.subscribe([this](const DisplaySenderService::SessionList&) {
        // The new list is stored after its subscribers hear of it.
        std::weak_ptr<bool> alive = alive_;
        MainQueue::get()->async([this, alive] {
            // The queued work holds a raw pointer to this object; the expired token stops it after
            // destruction.
            if (alive.lock()) follow();
        });
    }));
}

// The presenter outlives the wiring: it is given back the answers of no walk.
PairingCodeWiring::~PairingCodeWiring() {
    presenter_.walkOnScreen = [] { return false; };
    presenter_.bringWalkForward = [] {};
    presenter_.showMacSetup = nullptr;
}

// Rebuilds the code subscriptions for the current list and keeps panels of sessions still in it.
// With panels for a and b and a new list of b and c, a's panel is dropped, b's is reused and c
// gets one at its first request.
void PairingCodeWiring::follow() {
    codes_.clear();
    std::map<std::string, std::shared_ptr<SessionPairingPanel>> kept;
    for (const auto& session : service_->sessions.get()) {
        if (auto it = panels_.find(session->wiring.id); it != panels_.end()) kept.insert(*it);
        std::weak_ptr<DisplaySenderSession> weak = session;
        codes_.add(session->pairing.pairingCode.subscribe([this, weak](const std::optional<std::string>& code) {
            auto s = weak.lock();
            // An absent or empty code means there is nothing to show, so it makes no request and
            // closes no window.
            if (s && code && !code->empty()) codeShown(s);
        }));
    }
    panels_ = std::move(kept);
}

std::shared_ptr<SessionPairingPanel> PairingCodeWiring::panelFor(const std::shared_ptr<DisplaySenderSession>& session) {
    // The lookup inserts an empty slot for an unknown id, which is filled just below; later
    // requests for that session share the panel. The service is captured weakly, so the panel's
    // callback does not keep it alive.
    auto& panel = panels_[session->wiring.id];
    if (!panel) {
        std::weak_ptr<DisplaySenderService> service = service_;
        panel = std::make_shared<SessionPairingPanel>(session, pairingActed, [service] {
            if (auto s = service.lock()) s->announceChange();
        });
    }
    return panel;
}

void PairingCodeWiring::codeShown(const std::shared_ptr<DisplaySenderSession>& session) {
    if (session->pairing.pairingPolicy != PairingPolicy::mandatory) return;
    PairingCodeRequests::Request request;
    request.session = panelFor(session);
    request.service = servicePanel_;
    request.underTestHost = underTestHost_;
    request.walkShowsAnother = showsAnother(session);
    // Must be set before the request is made: the request can open the window at once, and
    // openWindow reads this name.
    windowName_ = PairingCodeRequests::receiverName(session->receiverDisplayName());
    PairingCodeRequests::presentForEnrolment(presenter_, request, session->receiverDisplayName());
}

// Unlike a code event, this is not limited to the mandatory policy, since it comes from the home
// page's action.
void PairingCodeWiring::openForBlock(const std::shared_ptr<DisplaySenderSession>& session, const PairingBlock& block) {
    PairingCodeRequests::Request request;
    request.session = panelFor(session);
    request.service = servicePanel_;
    request.underTestHost = underTestHost_;
    request.walkShowsAnother = showsAnother(session);
    windowName_ = PairingCodeRequests::receiverName(session->receiverDisplayName());
    PairingCodeRequests::openForBlock(presenter_, block, request);
}

namespace {

class WalkWindow : public PairingCodeWindowPort {
public:
    WalkWindow(std::function<void(const std::string&)> show, std::function<bool()> visible, std::string imacKey,
               PairingCodeWiring::ShownFor shownFor)
        : show_(std::move(show)), visible_(std::move(visible)), imacKey_(std::move(imacKey)), shownFor_(std::move(shownFor)) {
        // Constructing the window already shows the walk, so making a new WalkWindow is what turns
        // a visible walk to another iMac.
        if (show_) show_(imacKey_);
    }
    bool isVisible() const override { return visible_ && visible_(); }
    // The walk on screen comes forward as it stands: one opened since for
    // another iMac (Pair Again on that iMac's page) is not turned back to
    // the iMac whose code made this window.
    void bringForward() override {
        const auto shown = shownFor_ ? shownFor_() : std::nullopt;
        if (show_) show_(shown.value_or(imacKey_));
    }
    bool shows(const std::string& imacKey) const override {
        const auto shown = shownFor_ ? shownFor_() : std::nullopt;
        // An unknown key counts as a match, so the walk is brought forward instead of being turned
        // on a guess.
        return !shown || *shown == imacKey;
    }

private:
    std::function<void(const std::string&)> show_;
    std::function<bool()> visible_;
    std::string imacKey_;
    PairingCodeWiring::ShownFor shownFor_;
};

}  // namespace

std::unique_ptr<PairingCodeWindowPort> PairingCodeWiring::walkWindow(std::function<void(const std::string&)> show,
                                                                     std::function<bool()> visible, std::string imacKey,
                                                                     ShownFor shownFor) {
    return std::make_unique<WalkWindow>(std::move(show), std::move(visible), std::move(imacKey), std::move(shownFor));
}

bool PairingCodeWiring::showsAnother(const std::shared_ptr<DisplaySenderSession>& session) const {
    // A hidden window never counts as showing another iMac. The comparison uses the pairing record
    // id, not the session id.
    return window_ && window_->isVisible() && !window_->shows(session->wiring.pairingRecordID);
}

void PairingCodeWiring::openWindow(const std::string& identity) {
    // The model must have been recorded under this identity first; without it there is nothing to
    // show.
    auto it = presenter_.models.find(identity);
    if (it == presenter_.models.end() || !it->second) return;
    std::string imacKey;
    // The same identity has to match the session's wiring id here to yield the iMac's key. The key
    // stays empty when no listed session has that id.
    for (const auto& session : service_->sessions.get())
        if (session && session->wiring.id == identity) imacKey = session->wiring.pairingRecordID;
    if (window_ && window_->isVisible() && window_->shows(imacKey)) {
        window_->bringForward();
        return;
    }
    // A window put away (the walk hides, never closes) opens afresh, and a walk
    // on screen for another iMac turns to this session's iMac.
    std::weak_ptr<bool> alive = alive_;
    // The new window is made before the old one is released by the assignment. The close callback
    // carries the alive token because the window's owner may call it after this object is gone.
    window_ = makeWindow_(it->second, windowName_, imacKey, [this, alive] {
        if (alive.lock()) windowClosed();
    });
    appLog().notice("[pairing] the pairing code window is open for {}", logSafeText(windowName_));
}

// The person closed the window: a pairing still showing its code or waiting
// is cancelled, and every session is forgotten.
void PairingCodeWiring::windowClosed() {
    presenter_.dismissAll();
    window_.reset();
}

}  // namespace tarnwick
