#include "input/watch/WatchCommands.hpp"

namespace tarnwick {

using Outcome = WatchOnIMacCoordinator::ToggleOutcome;

WatchCommands::Ports WatchCommands::coordinatorPorts(Ports ports, std::shared_ptr<WatchOnIMacCoordinator> coordinator) {
    std::weak_ptr<WatchOnIMacCoordinator> weak = coordinator;
    ports.toggle = [weak](uint64_t id) {
        auto c = weak.lock();
        return c ? c->toggle(id) : Outcome::unavailable;
    };
    ports.claimDisplay = [weak](uint64_t id) {
        auto c = weak.lock();
        return c && c->claimDisplay(id);
    };
    ports.owner = [weak] {
        auto c = weak.lock();
        return c ? c->ownerSession() : std::nullopt;
    };
    ports.viewPhase = [weak] {
        auto c = weak.lock();
        return c ? c->viewPhase() : WatchViewPhase::ready;
    };
    ports.isWatching = [weak] {
        auto c = weak.lock();
        return c && c->phase() == WatchOnIMacCoordinator::Phase::watching;
    };
    return ports;
}

std::optional<WatchAction> WatchCommands::actionNamed(const std::string& word) {
    static const std::pair<const char*, WatchAction> names[] = {
        {"watch", WatchAction::watch},
        {"comeBack", WatchAction::comeBack},
        {"updateReceiver", WatchAction::updateReceiver},
        {"allowPermission", WatchAction::allowPermission},
        {"retry", WatchAction::retry},
        {"openLid", WatchAction::openLid},
        {"takeDisplay", WatchAction::takeDisplay},
    };
    for (const auto& [name, action] : names)
        if (word == name) return action;
    return std::nullopt;
}

bool WatchCommands::blockedByLocalPlayback(uint64_t sessionID, const SessionState& state) const {
    if (!state.holdsLocalPlayback) return false;
    const auto claim = claims_.find(sessionID);
    return !state.connection || claim == claims_.end() || claim->second != *state.connection;
}

std::optional<WatchViewModel> WatchCommands::model(uint64_t sessionID) const {
    if (!ports_.featureEnabled()) return std::nullopt;
    const auto state = ports_.state(sessionID);
    if (!state || !state->connected) return std::nullopt;
    auto made = [&state](WatchViewPhase phase) { return WatchViewModel{phase, state->name, true}; };
    if (const auto owner = ports_.owner()) {
        if (*owner != sessionID) return std::nullopt;
        return made(ports_.viewPhase());
    }
    if (state->watchVersion != 1) return made(WatchViewPhase::updateReceiver);
    if (blockedByLocalPlayback(sessionID, *state)) return made(WatchViewPhase::localPlayback);
    if (const auto refusal = refusals_.find(sessionID); refusal != refusals_.end()) return made(refusal->second);
    const auto view = ports_.viewPhase();
    if (lastEpisode_ == sessionID && (view == WatchViewPhase::failed || view == WatchViewPhase::permissionRequired))
        return made(view);
    if (!state->hasPicture) return std::nullopt;
    return made(WatchViewPhase::ready);
}

void WatchCommands::perform(WatchAction action, uint64_t sessionID) {
    if (!ports_.featureEnabled()) return;
    const auto state = ports_.state(sessionID);
    if (!state || !state->connected) return;
    switch (action) {
        case WatchAction::watch:
        case WatchAction::comeBack:
        case WatchAction::retry:
            if (ports_.owner() == sessionID) return toggleWithRecord(sessionID);
            if (state->watchVersion != 1) {
                refusals_[sessionID] = WatchViewPhase::updateReceiver;
                return;
            }
            if (blockedByLocalPlayback(sessionID, *state)) return;
            return toggleWithRecord(sessionID);
        case WatchAction::takeDisplay:
            if (ports_.owner() || state->watchVersion != 1 || !ports_.claimDisplay(sessionID)) return;
            if (state->connection) claims_[sessionID] = *state->connection;
            refusals_.erase(sessionID);
            return;
        default: return;
    }
}

void WatchCommands::toggleWithRecord(uint64_t sessionID) {
    switch (ports_.toggle(sessionID)) {
        case Outcome::needsReceiverUpdate: refusals_[sessionID] = WatchViewPhase::updateReceiver; return;
        case Outcome::needsReceiverAccessibility: refusals_[sessionID] = WatchViewPhase::permissionRequired; return;
        case Outcome::needsPhysicalScreen: refusals_[sessionID] = WatchViewPhase::openLid; return;
        case Outcome::shortcutUnavailable: refusals_[sessionID] = WatchViewPhase::shortcutUnavailable; return;
        case Outcome::started:
            refusals_.erase(sessionID);
            lastEpisode_ = sessionID;
            return;
        default: return;
    }
}

void WatchCommands::installHotKey() {
    if (hotKeyRegistered_ || !ports_.featureEnabled()) return;
    std::weak_ptr<bool> alive = alive_;
    hotKeyRegistered_ = ports_.registerHotKey([this, alive] {
        if (alive.lock()) hotKeyPressed();
    });
}

void WatchCommands::hotKeyPressed() {
    if (!hotKeyRegistered_ || !ports_.featureEnabled() || ports_.isWatching()) return;
    auto target = ports_.owner();
    if (!target) target = ports_.selectedSession();
    if (target) perform(WatchAction::watch, *target);
}

}  // namespace tarnwick
