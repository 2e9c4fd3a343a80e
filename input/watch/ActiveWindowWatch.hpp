#pragma once
// Tells when this desktop's active window or current desktop changes. On X11
// a connection and thread of its own follow the root window's
// _NET_ACTIVE_WINDOW and _NET_CURRENT_DESKTOP; `changed` runs on that thread.
// Dropping the handle ends the watch.

#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick {

class ActiveWindowWatch {
public:
    virtual ~ActiveWindowWatch() = default;
};

// The window the window manager names active (_NET_ACTIVE_WINDOW); none when
// there is none or the X server cannot be reached.
std::optional<uint32_t> x11ActiveWindow(const std::string& displayName = {});

// None when the X server cannot be reached.
std::unique_ptr<ActiveWindowWatch> watchActiveWindowX11(std::function<void()> changed, std::string displayName = {});

}  // namespace tarnwick
