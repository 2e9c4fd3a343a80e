#pragma once
// The app's notification centre: a name posted reaches every observer of that
// name, in the order they began to observe, on the poster's thread. An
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

    Subscription observe(const std::string& name, std::function<void()> observer);
    void post(const std::string& name);

private:
    std::mutex mutex_;
    uint64_t next_ = 0;
    std::multimap<std::string, std::pair<uint64_t, std::shared_ptr<std::function<void()>>>> observers_;
};

}  // namespace tarnwick
