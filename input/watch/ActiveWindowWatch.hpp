#pragma once
// Tells when this desktop's active window or current desktop changes. On X11
// a connection and thread of its own follow the root window's
// _NET_ACTIVE_WINDOW and _NET_CURRENT_DESKTOP; `changed` runs on that thread.
// Dropping the handle ends the watch.

#include <functional>
#include <memory>
#include <string>

namespace tarnwick {

class ActiveWindowWatch {
public:
    virtual ~ActiveWindowWatch() = default;
};

// None when the X server cannot be reached.
std::unique_ptr<ActiveWindowWatch> watchActiveWindowX11(std::function<void()> changed, std::string displayName = {});

}  // namespace tarnwick
