#pragma once
// Starts the watchdog copy of this executable ("--imac-only-watchdog <our
// pid>"), inheriting the environment and the standard streams, and reaps it
// when it ends. False, with the logged reason, when it did not start.

#include <functional>
#include <string>

namespace tarnwick {

bool launchIMacOnlyWatchdog(const std::function<void(const std::string&)>& log);

}  // namespace tarnwick
