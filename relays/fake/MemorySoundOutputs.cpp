#include <algorithm>

#include "relays/SoundOutputs.hpp"

namespace tarnwick {

void MemorySoundOutputs::addOutput(const std::string& uid) { addOutput(uid, Output{}); }

void MemorySoundOutputs::addOutput(const std::string& uid, Output output) {
    std::lock_guard lock(mutex_);
    outputs_[uid] = output;
    if (!defaultOutput_) defaultOutput_ = uid;
}

void MemorySoundOutputs::removeOutput(const std::string& uid) {
    std::lock_guard lock(mutex_);
    outputs_.erase(uid);
    if (defaultOutput_ == uid) defaultOutput_.reset();
}

std::optional<std::string> MemorySoundOutputs::defaultOutput() {
    std::lock_guard lock(mutex_);
    return defaultOutput_;
}

bool MemorySoundOutputs::setDefaultOutput(const std::string& uid) {
    std::lock_guard lock(mutex_);
    if (!outputs_.contains(uid)) return false;
    defaultOutput_ = uid;
    ++defaultChanges_;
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
    names_[uid] = std::move(name);
}

std::optional<double> MemorySoundOutputs::volume(const std::string& uid) {
    std::lock_guard lock(mutex_);
    auto found = outputs_.find(uid);
    if (found == outputs_.end()) return std::nullopt;
    return found->second.volume;
}

bool MemorySoundOutputs::setVolume(const std::string& uid, double scalar) {
    std::lock_guard lock(mutex_);
    auto found = outputs_.find(uid);
    if (found == outputs_.end()) return false;
    found->second.volume = std::clamp(scalar, 0.0, 1.0);
    return true;
}

std::optional<bool> MemorySoundOutputs::muted(const std::string& uid) {
    std::lock_guard lock(mutex_);
    auto found = outputs_.find(uid);
    if (found == outputs_.end()) return std::nullopt;
    return found->second.muted;
}

bool MemorySoundOutputs::setMuted(const std::string& uid, bool muted) {
    std::lock_guard lock(mutex_);
    auto found = outputs_.find(uid);
    if (found == outputs_.end()) return false;
    found->second.muted = muted;
    return true;
}

int MemorySoundOutputs::defaultChanges() const {
    std::lock_guard lock(mutex_);
    return defaultChanges_;
}

}  // namespace tarnwick
