/*
 * Holds the last known lid state and passes each differing reading on to subscribers. Refreshes
 * come from the constructor, the poll timer or a direct call, and all go through the same
 * comparison. A slow reader can be wrapped so that its work runs on a thread of its own, and a
 * refresh then just copies the latest answer under a mutex.
 */
#include "builtin/LidState.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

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
    // Stored before publishing, so a subscriber that asks for the snapshot from its handler gets
    // the new state.
    snapshot_ = now;
    subject_.set(now);
}

void LidState::pollEvery(std::shared_ptr<DispatchQueue> queue, double seconds) {
    poll_ = std::make_unique<DispatchTimer>(std::move(queue));
    // The callback holds a bare this: the timer belongs to this object and, as the last field, is
    // destroyed before the others.
    poll_->scheduleRepeating(seconds, seconds, [this] { refreshSnapshot(); });
}

bool readLidDisplayMode(const UserDefaults& defaults) {
    return defaults.storedBool(kLidDisplayModeDefaultsKey).value_or(true);
}

LidSnapshot readLidSnapshot(const LidState::Reader& reader) {
    if (!reader) return {};
    return reader().value_or(LidSnapshot{});
}

namespace {

// The latest answer of a reader that runs on its own thread.
class BackgroundLidReading {
public:
    BackgroundLidReading(LidState::Reader slow, double seconds)
        : thread_([this, slow = std::move(slow), seconds](std::stop_token stop) { run(stop, slow, seconds); }) {}

    std::optional<LidSnapshot> latest() const {
        std::lock_guard lock(mutex_);
        return latest_;
    }

private:
    void run(std::stop_token stop, const LidState::Reader& slow, double seconds) {
        const auto period = std::chrono::duration<double>(seconds);
        while (!stop.stop_requested()) {
            // Read without the lock, so that latest() never waits for a slow read.
            auto reading = slow ? slow() : std::nullopt;
            std::unique_lock lock(mutex_);
            latest_ = reading;
            // The predicate stays false, so spurious wake-ups do not cut the period short; a stop
            // request ends the wait at once.
            wake_.wait_for(lock, stop, period, [] { return false; });
        }
    }

    mutable std::mutex mutex_;
    std::optional<LidSnapshot> latest_;  // guarded by mutex_
    std::condition_variable_any wake_;
    std::jthread thread_;  // last: it starts once the fields above exist, and stops first
};

}  // namespace

LidState::Reader readInBackground(LidState::Reader slow, double seconds) {
    // Shared because a std::function must be copyable. Dropping the last copy joins the thread,
    // which waits for a read in progress.
    auto reading = std::make_shared<BackgroundLidReading>(std::move(slow), seconds);
    return [reading] { return reading->latest(); };
}

}  // namespace tarnwick
