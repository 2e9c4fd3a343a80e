#pragma once
// logind's Inhibit on the system bus (or a bus standing in for it): the
// answer is a file descriptor whose lifetime is the lock; closing it
// releases the lock. A blocking call: a short one on a live bus.

#include <string>

namespace tarnwick {

struct LogindInhibitRequest {
    std::string what;  // "sleep", "sleep:idle", "sleep:shutdown", …
    std::string why;
    std::string mode;  // "block" or "delay"
};

// The lock's descriptor (close-on-exec, at least 3), or -1 with `refusal`
// saying why there is none. `busAddress` empty: the system bus.
int takeLogindInhibitor(const std::string& busAddress, const LogindInhibitRequest& request, std::string& refusal);

}  // namespace tarnwick
