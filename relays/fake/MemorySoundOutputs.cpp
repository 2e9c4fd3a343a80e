/*
 * Keeps sound outputs, their names and the default output in memory, with no sound server behind
 * them. Lookups by uid run under mutex_ and give an empty result or false for an unknown one. The
 * setters for default, volume and mute change state under the lock, release it and then call tell,
 * which runs the watchers' callbacks on the calling thread. Adding, removing and naming outputs
 * tells no one.
 */
#include <algorithm>
#include <iterator>

#include "relays/SoundOutputs.hpp"

namespace tarnwick {

void MemorySoundOutputs::addOutput(const std::string& uid) { addOutput(uid, Output{}); }

void MemorySoundOutputs::addOutput(const std::string& uid, Output output) {
    std::lock_guard lock(mutex_);
    outputs_[uid] = output;
    // The first output added becomes the default, without counting in defaultChanges_.
    if (!defaultOutput_) defaultOutput_ = uid;
}

void MemorySoundOutputs::removeOutput(const std::string& uid) {
    std::lock_guard lock(mutex_);
    outputs_.erase(uid);
    // No other output moves up: the default stays empty until the next addOutput or successful
    // setDefaultOutput.
    if (defaultOutput_ == uid) defaultOutput_.reset();
}

std::optional<std::string> MemorySoundOutputs::defaultOutput() {
    std::lock_guard lock(mutex_);
    return defaultOutput_;
}

bool MemorySoundOutputs::setDefaultOutput(const std::string& uid) {
    {
        std::lock_guard lock(mutex_);
        if (!outputs_.contains(uid)) return false;
        defaultOutput_ = uid;
        // Setting the output that is already the default counts and is told too.
        ++defaultChanges_;
    }
    // tell locks mutex_ itself, so the block above has to release it first.
    tell(true);
    return true;
}

bool MemorySoundOutputs::hasOutput(const std::string& uid) {
    std::lock_guard lock(mutex_);
    return outputs_.contains(uid);
}

std::optional<std::string> MemorySoundOutputs::outputName(const std::string& uid) {
    std::lock_guard lock(mutex_);
    const auto name = names_.find(uid);
    if (!outputs_.contains(uid) || name == names_.end() || name->second.empty()) return std::nullopt;
    return name->second;
}

void MemorySoundOutputs::setOutputName(const std::string& uid, std::string name) {
    std::lock_guard lock(mutex_);
    // A name can be set before its output is added and outlives removeOutput; outputName hides it
    // while the output is absent.
    names_[uid] = std::move(name);
}

std::optional<double> MemorySoundOutputs::volume(const std::string& uid) {
    std::lock_guard lock(mutex_);
    auto found = outputs_.find(uid);
    if (found == outputs_.end()) return std::nullopt;
    return found->second.volume;
}

bool MemorySoundOutputs::setVolume(const std::string& uid, double scalar) {
    {
        std::lock_guard lock(mutex_);
        auto found = outputs_.find(uid);
        if (found == outputs_.end()) return false;
        found->second.volume = std::clamp(scalar, 0.0, 1.0);
    }
    tell(false);
    return true;
}

std::optional<bool> MemorySoundOutputs::muted(const std::string& uid) {
    std::lock_guard lock(mutex_);
    auto found = outputs_.find(uid);
    if (found == outputs_.end()) return std::nullopt;
    return found->second.muted;
}

bool MemorySoundOutputs::setMuted(const std::string& uid, bool muted) {
    {
        std::lock_guard lock(mutex_);
        auto found = outputs_.find(uid);
        if (found == outputs_.end()) return false;
        found->second.muted = muted;
    }
    tell(false);
    return true;
}

std::optional<AudioOutputDevice> MemorySoundOutputs::outputDevice(const std::string& uid) {
    std::lock_guard lock(mutex_);
    const auto found = outputs_.find(uid);
    if (found == outputs_.end()) return std::nullopt;
    const auto name = names_.find(uid);
    // The id is the position in outputs_ plus one, so the first entry gets 1, and it can shift as
    // outputs come and go.
    const auto id = static_cast<uint32_t>(std::distance(outputs_.begin(), found) + 1);
    return AudioOutputDevice{id, name == names_.end() || name->second.empty() ? "unknown" : name->second, uid};
}

struct MemorySoundOutputs::Listener final : SoundOutputWatch {
    explicit Listener(Events events) : events(std::move(events)) {}
    Events events;
};

std::unique_ptr<SoundOutputWatch> MemorySoundOutputs::watch(SoundOutputWatch::Events events) {
    auto listener = std::make_shared<Listener>(std::move(events));
    std::lock_guard lock(mutex_);
    // Destroying the returned watch ends the listening, and the next tell erases the expired
    // entry.
    listeners_.push_back(listener);
    // The caller owns the watch; this object keeps a weak hold on what it tells.
    struct Held final : SoundOutputWatch {
        std::shared_ptr<Listener> listener;
    };
    auto held = std::make_unique<Held>();
    held->listener = std::move(listener);
    return held;
}

void MemorySoundOutputs::tell(bool defaultChanged) {
    // Strong references keep each listener alive through its callback even if its watch is dropped
    // meanwhile, and the callbacks run unlocked so that they can call back into this object.
    std::vector<std::shared_ptr<Listener>> live;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(listeners_, [](const auto& weak) { return weak.expired(); });
        for (const auto& weak : listeners_)
            if (auto listener = weak.lock()) live.push_back(std::move(listener));
    }
    for (const auto& listener : live) {
        if (defaultChanged)
            listener->events.defaultChanged();
        else
            listener->events.outputChanged();
    }
}

int MemorySoundOutputs::defaultChanges() const {
    std::lock_guard lock(mutex_);
    return defaultChanges_;
}

}  // namespace tarnwick
