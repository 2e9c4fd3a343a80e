#pragma once
// Keeps the machine (and, when asked, its screens) awake while a session
// streams. On Linux the activity is a logind inhibitor lock taken over the
// system bus and held until it is ended; where no logind answers, the first
// refusal is logged once and streaming goes on without it. Main queue only.

#include <memory>
#include <string>

namespace tarnwick {

class StreamingActivity {
public:
    virtual ~StreamingActivity() = default;
    // Begins the activity; a held one stays as it is. False when it could not be taken.
    virtual bool begin(bool preventDisplaySleep) = 0;
    virtual void end() = 0;
    virtual bool held() const = 0;
};

// The logind inhibitor ("sleep:idle", or "sleep" alone when the screens may
// sleep), asked of the system bus at `systemBusAddress` (empty: the system's).
std::unique_ptr<StreamingActivity> makeLogindStreamingActivity(std::string systemBusAddress = {});

}  // namespace tarnwick
