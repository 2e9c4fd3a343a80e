#include "input/watch/PromptRelayController.hpp"

#include <utility>

namespace tarnwick {

std::shared_ptr<PromptRelayController> PromptRelayController::make(Hooks hooks) {
    return std::shared_ptr<PromptRelayController>(new PromptRelayController(std::move(hooks)));
}

PromptRelayController::PromptRelayController(Hooks hooks)
    : hooks_(std::move(hooks)), policy_(std::make_shared<WatchInputPolicy>(false, true, WatchRect{})) {
    if (!hooks_.toMain) hooks_.toMain = [](std::function<void()> work) { work(); };
}

std::string PromptRelayController::prefix() const { return "[prompt] question " + std::to_string(seq_); }

void PromptRelayController::handleQuestion(int64_t seq, bool open, bool relay) {
    if (!(open && relay)) {
        const bool wasRelaying = state_ == State::relaying;
        if (wasRelaying) endRelay(false);
        seq_ = seq;
        if (wasRelaying) hooks_.changed();
        hooks_.log(prefix() + (open ? " open, not this Mac's to answer" : " closed"));
        return;
    }
    if (state_ == State::relaying) {
        if (seq == seq_) return;
        endRelay(false);
    }
    seq_ = seq;
    if (hooks_.otherOwnerRelaying()) {
        hooks_.log(prefix() + " open; another relay already carries this Mac's input");
        hooks_.changed();
        return;
    }
    hooks_.releaseMacSyntheticInput();
    auto tap = std::exchange(spareRelay_, nullptr);
    if (!tap && hooks_.makeRelayTap) tap = hooks_.makeRelayTap(policy_);
    const int64_t g = ++generation_;
    std::weak_ptr<PromptRelayController> weak = weak_from_this();
    auto toMain = hooks_.toMain;
    // Each runs on the main queue, and only for this relay while it runs.
    auto current = [weak, g, toMain](std::function<void(PromptRelayController&)> act) {
        toMain([weak, g, act = std::move(act)] {
            auto self = weak.lock();
            if (self && self->state_ == State::relaying && self->generation_ == g) act(*self);
        });
    };
    if (tap) {
        tap->onSendInputEvent = [current](const MonitorInputEvent& event) {
            current([event](PromptRelayController& self) { self.hooks_.sendInputEvent(event); });
        };
        tap->onTapLost = [current] { current([](PromptRelayController& self) { self.finish(); }); };
        tap->onPermissionLost = tap->onTapLost;
    }
    {
        std::lock_guard state(policy_->lock());
        policy_->onReturnRequested = [current] { current([](PromptRelayController& self) { self.finish(); }); };
        policy_->onReleaseRemote = [current](const std::set<uint16_t>& keys, const std::set<uint32_t>& buttons) {
            current([keys, buttons](PromptRelayController& self) { self.hooks_.sendRelease(keys, buttons); });
        };
    }
    relay_ = tap;
    if (tap && hooks_.startRelay(*tap)) {
        state_ = State::relaying;
        hooks_.sendControl(seq_, true);
        hooks_.log(prefix() + ": this Mac's keyboard and trackpad work on the iMac");
    } else {
        relay_.reset();
        spareRelay_ = std::move(tap);
        hooks_.log(prefix() + " open; this Mac's input tap would not start");
    }
    hooks_.changed();
}

void PromptRelayController::finish() {
    endRelay(true);
    hooks_.sendControl(seq_, false);
    hooks_.log(prefix() + ": the input is back on this Mac");
    hooks_.changed();
}

void PromptRelayController::endRelay(bool sendRelease) {
    if (auto tap = std::exchange(relay_, nullptr)) {
        std::set<uint16_t> keys;
        std::set<uint32_t> buttons;
        {
            std::lock_guard state(policy_->lock());
            keys = std::exchange(policy_->forwardedModifiers_, {});
            buttons = std::exchange(policy_->forwardedButtons_, {});
        }
        if (sendRelease) hooks_.sendRelease(keys, buttons);
        tap->stop();
        spareRelay_ = std::move(tap);
    }
    ++generation_;
    state_ = State::idle;
}

}  // namespace tarnwick
