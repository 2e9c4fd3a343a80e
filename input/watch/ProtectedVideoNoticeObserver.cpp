#include "input/watch/ProtectedVideoNoticeObserver.hpp"

#include <utility>

namespace tarnwick {

using namespace ProtectedVideoNotice;

std::shared_ptr<ProtectedVideoNoticeObserver> ProtectedVideoNoticeObserver::make(Ports ports) {
    return std::shared_ptr<ProtectedVideoNoticeObserver>(new ProtectedVideoNoticeObserver(std::move(ports)));
}

ProtectedVideoNoticeObserver::ProtectedVideoNoticeObserver(Ports ports) : ports_(std::move(ports)) {}

void ProtectedVideoNoticeObserver::apply(const Event& event) {
    const auto before = state_.showing;
    state_ = reduce(std::move(state_), event);
    if (state_.showing != before && onChange) onChange(state_.showing);
}

void ProtectedVideoNoticeObserver::start() {
    if (!ports_.isEnabled() || stopObserving_) return;
    std::weak_ptr<ProtectedVideoNoticeObserver> weak = weak_from_this();
    auto handler = [weak](const WorkspaceEvent& event) {
        if (auto self = weak.lock()) self->workspaceChanged(event);
    };
    stopObserving_ = ports_.observeWorkspace ? ports_.observeWorkspace(handler) : [] {};
    if (!stopObserving_) stopObserving_ = [] {};
    evaluate(ports_.frontmostApp());
}

void ProtectedVideoNoticeObserver::stop() {
    dropTimer();
    if (auto stopObserving = std::exchange(stopObserving_, nullptr)) stopObserving();
    apply(Events::Stopped{});
}

void ProtectedVideoNoticeObserver::evaluate(const std::optional<std::string>& app) {
    if (app && ports_.ownApp && *app == *ports_.ownApp) return dropTimer();
    if (isBrowser(app) && !ports_.isWatching() && !ports_.streams().empty()) {
        tick();
        if (!timer_ && stopObserving_ && ports_.makeTimer) {
            std::weak_ptr<ProtectedVideoNoticeObserver> weak = weak_from_this();
            timer_ = ports_.makeTimer(kPollSeconds, [weak] {
                if (auto self = weak.lock()) self->tick();
            });
        }
        return;
    }
    dropTimer();
    apply(Events::Cleared{});
}

void ProtectedVideoNoticeObserver::workspaceChanged(const WorkspaceEvent& event) {
    if (!ports_.isEnabled()) return stop();
    switch (event.kind) {
        case WorkspaceEvent::Kind::activated: return evaluate(event.app);
        case WorkspaceEvent::Kind::terminated:
            if (isBrowser(event.app) && timer_) {
                dropTimer();
                apply(Events::Cleared{});
            }
            return;
        case WorkspaceEvent::Kind::spaceChanged:
        case WorkspaceEvent::Kind::displaysChanged:
            if (timer_) tick();
            return;
    }
}

void ProtectedVideoNoticeObserver::tick() {
    if (!ports_.isEnabled()) return stop();
    const auto app = ports_.frontmostApp();
    const auto streams = ports_.streams();
    if (ports_.isWatching() || !isBrowser(app) || streams.empty()) {
        dropTimer();
        return apply(Events::Cleared{});
    }
    ++titleReads_;
    apply(Events::Observed{match(app, ports_.frontWindow(*app), streams)});
}

void ProtectedVideoNoticeObserver::streamsChanged() {
    if (!stopObserving_ || !ports_.isEnabled()) return;
    std::set<uint64_t> current;
    for (const auto& stream : ports_.streams()) current.insert(stream.session);
    for (uint64_t session : knownStreams_) {
        if (current.contains(session)) continue;
        apply(Events::SessionEnded{session});
        if (ports_.streams().empty()) dropTimer();
    }
    bool someNew = false;
    for (uint64_t session : current) someNew = someNew || !knownStreams_.contains(session);
    knownStreams_ = std::move(current);
    if (someNew && !timer_) evaluate(ports_.frontmostApp());
}

}  // namespace tarnwick
