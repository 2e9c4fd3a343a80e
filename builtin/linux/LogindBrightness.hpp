#pragma once
// A backlight's brightness set the way a desktop sets it without root:
// logind's Session.SetBrightness("backlight", device, value) on the caller's
// own session ("/org/freedesktop/login1/session/auto") over the system bus, or
// the bus at `busAddress`. Each call opens its own connection and waits at most
// a second for logind's answer; it may run on any queue. Nothing here throws.

#include <string>

#include "builtin/IMacOnlySystemDisplay.hpp"

namespace tarnwick {

SessionBrightness logindSessionBrightness(std::string busAddress = {});

}  // namespace tarnwick
