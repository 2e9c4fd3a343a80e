#include "builtin/LidState.hpp"

#include "platform/DispatchTimer.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {

LidState::LidState(Reader reader) : reader_(std::move(reader)) { refreshSnapshot(); }

LidState::~LidState() = default;

Subscription LidState::subscribe(std::function<void(const LidSnapshot&)> handler) {
    return subject_.subscribe(std::move(handler));
}

void LidState::refreshSnapshot() {
    const LidSnapshot now = readLidSnapshot(reader_);
    if (now == snapshot_) return;
    snapshot_ = now;
    subject_.set(now);
}

void LidState::pollEvery(std::shared_ptr<DispatchQueue> queue, double seconds) {
    poll_ = std::make_unique<DispatchTimer>(std::move(queue));
    poll_->scheduleRepeating(seconds, seconds, [this] { refreshSnapshot(); });
}

bool readLidDisplayMode(const UserDefaults& defaults) {
    return defaults.storedBool(kLidDisplayModeDefaultsKey).value_or(true);
}

LidSnapshot readLidSnapshot(const LidState::Reader& reader) {
    if (!reader) return {};
    return reader().value_or(LidSnapshot{});
}

}  // namespace tarnwick
