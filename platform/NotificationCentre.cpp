/*
 * Keeps observers in a multimap by name, each with an id that its subscription uses to remove
 * exactly that entry.
 */
#include "platform/NotificationCentre.hpp"

#include <vector>

namespace tarnwick {

Subscription NotificationCentre::observe(const std::string& name, Observer observer) {
    std::lock_guard lock(mutex_);
    const uint64_t id = next_++;
    observers_.emplace(name, std::make_pair(id, std::make_shared<Observer>(std::move(observer))));
    // A weak reference lets a subscription outlive the centre; cancelling it then does nothing.
    std::weak_ptr<NotificationCentre> weak = weak_from_this();
    return Subscription([weak, name, id] {
        auto self = weak.lock();
        if (!self) return;
        std::lock_guard lock(self->mutex_);
        auto [first, last] = self->observers_.equal_range(name);
        for (auto it = first; it != last; ++it)
            if (it->second.first == id) {
                self->observers_.erase(it);
                return;
            }
    });
}

void NotificationCentre::post(const std::string& name, const std::string& object) {
    std::vector<std::shared_ptr<Observer>> called;
    {
        std::lock_guard lock(mutex_);
        auto [first, last] = observers_.equal_range(name);
        for (auto it = first; it != last; ++it) called.push_back(it->second.second);
    }
    // Called from a copy, outside the lock, so an observer may post, observe or unsubscribe here.
    // One removed after the copy was taken is still called this once.
    for (const auto& observer : called) (*observer)(object);
}

}  // namespace tarnwick
