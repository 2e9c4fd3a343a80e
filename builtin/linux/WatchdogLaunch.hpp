#pragma once
// Starts a watchdog copy of this executable (`option` followed by our pid:
// "--imac-only-watchdog", "--display-watchdog"), inheriting the environment
// and the standard streams, and reaps it when it ends. False, with the
// logged reason, when it did not start.

#include <functional>
#include <string>

namespace tarnwick {

bool launchWatchdogCopy(const std::string& option, const std::string& name,
                        const std::function<void(const std::string&)>& log);

bool launchIMacOnlyWatchdog(const std::function<void(const std::string&)>& log);

}  // namespace tarnwick
