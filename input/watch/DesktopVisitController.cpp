#include "input/watch/DesktopVisitController.hpp"

#include <limits>
#include <random>
#include <utility>

namespace tarnwick {

namespace {
const char* stateName(DesktopVisitController::State state) {
    switch (state) {
        case DesktopVisitController::State::idle: return "idle";
        case DesktopVisitController::State::entering: return "entering";
        case DesktopVisitController::State::visiting: return "visiting";
        default: return "leaving";
    }
}
}  // namespace

std::shared_ptr<DesktopVisitController> DesktopVisitController::make(Hooks hooks) {
    return std::shared_ptr<DesktopVisitController>(new DesktopVisitController(std::move(hooks)));
}

DesktopVisitController::DesktopVisitController(Hooks hooks)
    : hooks_(std::move(hooks)), policy_(std::make_shared<WatchInputPolicy>(false, true, WatchRect{})) {
    if (!hooks_.toMain) hooks_.toMain = [](std::function<void()> work) { work(); };
    if (!hooks_.nextToken) {
        hooks_.nextToken = [engine = std::make_shared<std::mt19937_64>(std::random_device{}())] {
            return std::uniform_int_distribution<uint64_t>(1, std::numeric_limits<uint64_t>::max())(*engine);
        };
    }
}

void DesktopVisitController::go(State state, const std::string& detail) {
    ++generation_;
    state_ = state;
    refreshSnapshot();
    hooks_.log(stateName(state), detail);
}

void DesktopVisitController::send(uint8_t kind, uint8_t argument, uint8_t value) {
    if (auto packet = DesktopVisitMessage::makeRequest({kind, argument, value, token_})) hooks_.sendPacket(*packet);
}

std::pair<std::set<uint16_t>, std::set<uint32_t>> DesktopVisitController::takeForwarded() {
    std::lock_guard state(policy_->lock());
    return {std::exchange(policy_->forwardedModifiers_, {}), std::exchange(policy_->forwardedButtons_, {})};
}

void DesktopVisitController::stopRelay(bool sendRelease) {
    auto tap = std::exchange(relay_, nullptr);
    if (!tap) return;
    auto [keys, buttons] = takeForwarded();
    if (sendRelease) hooks_.sendRelease(keys, buttons);
    tap->stop();
    spareRelay_ = std::move(tap);
}

void DesktopVisitController::armTimeout() {
    const int64_t g = generation_;
    const double deadline = hooks_.now() + kAnswerSeconds;
    std::weak_ptr<DesktopVisitController> weak = weak_from_this();
    hooks_.schedule(
        [weak, g, deadline] {
            if (auto self = weak.lock()) self->timedOut(g, deadline);
        },
        kAnswerSeconds);
}

void DesktopVisitController::timedOut(int64_t g, double deadline) {
    if (generation_ != g || hooks_.now() < deadline) return;
    if (state_ == State::entering) send(DesktopVisitMessage::leave, 0, 0);
    reportedKeyHeld_ = false;
    go(State::idle, "timeout");
}

void DesktopVisitController::handleSwipe(DesktopVisitDirection direction) {
    if (state_ == State::visiting) return leave();
    if (state_ != State::idle || !snapshot_->read().available) return;
    token_ = hooks_.nextToken();
    if (token_ == 0) token_ = 1;
    go(State::entering, "swipe");
    send(DesktopVisitMessage::enter, uint8_t(direction), DesktopVisitMessage::visitKey(key).wireByte);
    armTimeout();
}

void DesktopVisitController::leave() {
    if (state_ != State::entering && state_ != State::visiting) return;
    if (relay_) {
        auto [keys, buttons] = takeForwarded();
        hooks_.sendRelease(keys, buttons);
    }
    send(DesktopVisitMessage::leave, 0, 0);
    stopRelay(false);
    go(State::leaving, "leave");
    armTimeout();
}

void DesktopVisitController::handleStatus(const DesktopVisitMessage::Message& answer) {
    if (answer.token != token_) return;
    switch (answer.kind) {
        case DesktopVisitMessage::onDesktop: {
            if (state_ != State::entering) return;
            hooks_.releaseMacSyntheticInput();
            auto tap = std::exchange(spareRelay_, nullptr);
            if (!tap && hooks_.makeRelayTap) tap = hooks_.makeRelayTap(policy_);
            relay_ = tap;
            const int64_t g = generation_ + 1;
            std::weak_ptr<DesktopVisitController> weak = weak_from_this();
            auto toMain = hooks_.toMain;
            auto current = [weak, g, toMain](std::function<void(DesktopVisitController&)> act) {
                toMain([weak, g, act = std::move(act)] {
                    auto self = weak.lock();
                    if (self && self->generation_ == g) act(*self);
                });
            };
            if (tap) {
                tap->onSendInputEvent = [current](const MonitorInputEvent& event) {
                    current([event](DesktopVisitController& self) {
                        if (self.state_ != State::visiting) return;
                        self.hooks_.sendInputEvent(event);
                        self.refreshSnapshot();
                    });
                };
                tap->onTapLost = [current] { current([](DesktopVisitController& self) { self.leave(); }); };
                tap->onPermissionLost = tap->onTapLost;
            }
            {
                std::lock_guard state(policy_->lock());
                policy_->onReturnRequested = [current] { current([](DesktopVisitController& self) { self.leave(); }); };
                policy_->onReleaseRemote = [current](const std::set<uint16_t>& keys, const std::set<uint32_t>& buttons) {
                    current([keys, buttons](DesktopVisitController& self) {
                        if (self.state_ != State::visiting) return;
                        self.hooks_.sendRelease(keys, buttons);
                        self.refreshSnapshot();
                    });
                };
            }
            if (tap && hooks_.startRelay(*tap)) return go(State::visiting, "onDesktop");
            return leave();
        }
        case DesktopVisitMessage::onStream:
            if (state_ != State::visiting && state_ != State::leaving) return;
            stopRelay(true);
            reportedKeyHeld_ = false;
            return go(State::idle, "onStream");
        case DesktopVisitMessage::refused:
            if (state_ != State::entering) return;
            reportedKeyHeld_ = false;
            return go(State::idle, "refused " + std::to_string(answer.value));
        case DesktopVisitMessage::keyState:
            if (state_ != State::visiting) return;
            reportedKeyHeld_ = answer.value == 1;
            return refreshSnapshot();
        default: return;
    }
}

void DesktopVisitController::connectionStopped() {
    if (auto tap = std::exchange(relay_, nullptr)) {
        takeForwarded();
        tap->stop();
        spareRelay_ = std::move(tap);
    }
    auto values = snapshot_->read();
    values.available = false;
    snapshot_->write(values);
    reportedKeyHeld_ = false;
    go(State::idle, "connection stopped");
}

void DesktopVisitController::refreshSnapshot() {
    const auto visitKey = DesktopVisitMessage::visitKey(key);
    bool extra = false;
    if (state_ == State::visiting) {
        extra = reportedKeyHeld_;
        if (!extra && relay_) {
            std::lock_guard state(policy_->lock());
            extra = policy_->forwardedModifiers_.contains(visitKey.left) ||
                    policy_->forwardedModifiers_.contains(visitKey.right);
        }
    }
    auto values = snapshot_->read();
    values.visiting = state_ == State::visiting;
    values.keyFlag = visitKey.mask;
    values.extraKeyHeld = extra;
    snapshot_->write(values);
}

}  // namespace tarnwick
