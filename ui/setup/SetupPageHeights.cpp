/*
 * Parks the heights asked for while a window is held and applies the last one when the hold ends;
 * outside a hold a height goes straight through.
 */
#include "ui/setup/SetupPageHeights.hpp"

namespace tarnwick {

std::shared_ptr<SetupPageHeights> SetupPageHeights::make(Ports ports) {
    // The constructor is private, so std::make_shared cannot reach it; shared ownership is needed
    // for weak_from_this() in hold().
    return std::shared_ptr<SetupPageHeights>(new SetupPageHeights(std::move(ports)));
}

void SetupPageHeights::hold(const std::string& identifier) {
    held_.insert(identifier);
    const uint64_t generation = ++generation_;
    if (!ports_.after) return;
    std::weak_ptr<SetupPageHeights> weak = weak_from_this();
    ports_.after(holdSeconds, [weak, generation, identifier] {
        if (auto self = weak.lock()) self->release(generation, identifier);
    });
}

void SetupPageHeights::request(const std::string& identifier, double height) {
    if (held_.count(identifier)) {
        pending_[identifier] = height;
        return;
    }
    if (ports_.apply) ports_.apply(identifier, height);
}

void SetupPageHeights::endHold(const std::string& identifier) {
    // Ending a hold that is already over does nothing.
    if (held_.erase(identifier) == 0) return;
    auto it = pending_.find(identifier);
    if (it == pending_.end()) return;
    // Copied out first, since erasing the entry invalidates the iterator.
    const double height = it->second;
    pending_.erase(it);
    if (ports_.apply) ports_.apply(identifier, height);
}

void SetupPageHeights::release(uint64_t generation, const std::string& identifier) {
    if (generation != generation_) return;
    endHold(identifier);
}

}  // namespace tarnwick
