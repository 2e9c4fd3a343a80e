#pragma once
// The app's notification centre: a name posted (with an object text, empty
// for none) reaches every observer of that name, in the order they began to
// observe, on the poster's thread. An
// observer ends with its subscription. One lock guards the observers; no
// observer runs under it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Published.hpp"

namespace tarnwick {

class NotificationCentre : public std::enable_shared_from_this<NotificationCentre> {
public:
    static std::shared_ptr<NotificationCentre> make() { return std::make_shared<NotificationCentre>(); }

    using Observer = std::function<void(const std::string& object)>;
    Subscription observe(const std::string& name, Observer observer);
    void post(const std::string& name, const std::string& object = {});

private:
    std::mutex mutex_;
    uint64_t next_ = 0;
    std::multimap<std::string, std::pair<uint64_t, std::shared_ptr<Observer>>> observers_;
};

}  // namespace tarnwick
