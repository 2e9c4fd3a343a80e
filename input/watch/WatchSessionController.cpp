/*
 * Lends this computer's keyboard and pointer to the receiver for as long as a lease is held.
 * start() applies a lease and then starts the tap; if the tap does not start, the lease is
 * withdrawn again. Hooks given to the tap, the policy and the focus watch hold only a weak pointer
 * and post their work through toMain, so they neither keep the controller alive nor touch its
 * fields directly. stopRelay() undoes it all and keeps the tap for the next run. The policy's
 * state is shared with the tap and is touched under the policy's lock.
 */
#include "input/watch/WatchSessionController.hpp"

#include <random>
#include <utility>

#include "platform/CategoryLogs.hpp"

namespace tarnwick {

std::shared_ptr<WatchSessionController> WatchSessionController::make(uint64_t sessionIdentity, Hooks hooks) {
    return std::shared_ptr<WatchSessionController>(new WatchSessionController(sessionIdentity, std::move(hooks)));
}

WatchSessionController::WatchSessionController(uint64_t sessionIdentity, Hooks hooks)
    : hooks_(std::move(hooks)), sessionIdentity_(sessionIdentity) {
    // The engine sits behind a shared pointer so copies of the function draw from one sequence.
    // The range leaves out zero, which WatchWire::isValid refuses as a token.
    if (!hooks_.nextToken) {
        hooks_.nextToken = [engine = std::make_shared<std::mt19937_64>(std::random_device{}())] {
            return std::uniform_int_distribution<uint64_t>(1, 2147483647)(*engine);
        };
    }
    // Without a queue the work runs at once, on whichever thread calls.
    if (!hooks_.toMain) hooks_.toMain = [](std::function<void()> work) { work(); };
}

// The returned hook may outlive the controller: toMain is copied, and the weak pointer is locked
// only once the work runs. `why` is kept as a bare pointer, so pass a string literal.
std::function<void()> WatchSessionController::stopsTheRelay(const char* why) {
    std::weak_ptr<WatchSessionController> weak = weak_from_this();
    return [weak, toMain = hooks_.toMain, why] {
        toMain([weak, why] {
            watchLog().info("[watch] {}: the relay stops", why);
            if (auto self = weak.lock()) self->stopRelay();
        });
    };
}

void WatchSessionController::hop(void (WatchSessionController::*what)()) {
    std::weak_ptr<WatchSessionController> weak = weak_from_this();
    hooks_.toMain([weak, what] {
        if (auto self = weak.lock()) ((*self).*what)();
    });
}

// Builds the tap early to ask it, and keeps it as the spare that start() takes up. With no tap and
// no way to make one the answer is false.
bool WatchSessionController::canStart() {
    if (tap_) return true;
    if (!spareTap_ && hooks_.makeTap) spareTap_ = hooks_.makeTap(policy_);
    return spareTap_ && spareTap_->canStart();
}

bool WatchSessionController::start() {
    if (!hooks_.featureEnabled()) return false;
    if (lease_) return true;
    // Goes up on each attempt, failed ones included, so two leases of this controller never share
    // a generation; the first is 1.
    ++generation_;
    const uint64_t token = hooks_.nextToken();
    hooks_.releaseSyntheticInput();
    lease_ = WatchRelayLease{sessionIdentity_, generation_, token, true};
    hooks_.applyLease(lease_);
    // A tap that then fails to start is dropped with this local, not put back as the spare, so the
    // next attempt makes a new one.
    auto tap = std::exchange(spareTap_, nullptr);
    if (!tap && hooks_.makeTap) tap = hooks_.makeTap(policy_);
    std::weak_ptr<WatchSessionController> weak = weak_from_this();
    auto toMain = hooks_.toMain;
    if (tap) {
        tap->onSendInputEvent = [weak, toMain](const MonitorInputEvent& event) {
            toMain([weak, event] {
                if (auto self = weak.lock()) self->hooks_.sendInputEvent(event);
            });
        };
        // Either loss ends the relay; the log says which, since nothing else does.
        tap->onTapLost = stopsTheRelay("the relay lost its tap");
        tap->onPermissionLost = stopsTheRelay("the relay lost hold of the keyboard");
    }
    {
        // Set before tap->start(), so the first events already find both hooks in place.
        std::lock_guard state(policy_->lock());
        policy_->onReturnRequested = stopsTheRelay("the return shortcut");
        policy_->onReleaseRemote = [weak, toMain](const std::set<uint16_t>& keys, const std::set<uint32_t>& buttons) {
            toMain([weak, keys, buttons] {
                if (auto self = weak.lock()) self->hooks_.sendRelease(keys, buttons);
            });
        };
    }
    if (tap && tap->start()) {
        watchLog().info("[watch] the relay holds this computer's keyboard and pointer");
        tap_ = std::move(tap);
        if (!focusWatch_ && hooks_.watchFocus)
            focusWatch_ = hooks_.watchFocus([weak, toMain] {
                toMain([weak] {
                    if (auto self = weak.lock()) self->focusChanged();
                });
            });
        return true;
    }
    // applyLease has already announced the lease, so a failed start must withdraw it there too,
    // not only here.
    lease_.reset();
    hooks_.applyLease(std::nullopt);
    return false;
}

void WatchSessionController::stopRelay() {
    // A repeated call finds neither lease nor tap and returns, so no second release goes out.
    if (!lease_ && !tap_) return;
    std::set<uint16_t> keys;
    std::set<uint32_t> buttons;
    {
        std::lock_guard state(policy_->lock());
        // Taking the sets out under the lock empties them for the next run, and lets sendRelease
        // run with the lock free and the lease still applied.
        keys = std::exchange(policy_->forwardedModifiers_, {});
        buttons = std::exchange(policy_->forwardedButtons_, {});
    }
    hooks_.sendRelease(keys, buttons);
    lease_.reset();
    hooks_.applyLease(std::nullopt);
    focusWatch_.reset();
    // tap_ is already empty while stop() runs. The stopped tap becomes the spare, and start()
    // gives it new hooks.
    if (auto tap = std::exchange(tap_, nullptr)) {
        tap->stop();
        spareTap_ = std::move(tap);
    }
}

// The relay goes on: lease and tap stay as they are.
void WatchSessionController::focusChanged() {
    if (!tap_) return;
    std::lock_guard state(policy_->lock());
    policy_->releaseForwarded();
}

}  // namespace tarnwick
