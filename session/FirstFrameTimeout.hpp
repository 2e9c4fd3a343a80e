#pragma once
// The 4 s wait for a capture's first encoded frame. The timer fires once; a
// delivered frame, a re-arm or a stop makes an earlier arming do nothing.
// On the session's main queue; time comes from the Clock record.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Clock.hpp"
#include "protocol/SharedChoices.hpp"
#include "session/DisplaySenderStatusState.hpp"

namespace tarnwick {

// What the session does when no first frame came in time: the error line for
// the connection log and the status to show (the large presets, which would
// go through the hardware video encoder, name that encoder's failure).
struct FirstFrameTimeoutOutcome {
    std::string logLine;
    DisplaySenderStatusState status;
};
FirstFrameTimeoutOutcome firstFrameTimeoutOutcome(DisplayCapturePreset preset, DisplayCaptureSource source,
                                                  bool connected, int64_t sentFrames);

class FirstFrameTimer : public std::enable_shared_from_this<FirstFrameTimer> {
public:
    static constexpr double kTimeout = 4.0;

    // `timedOut` runs on the clock's queue when the wait ends without a frame.
    static std::shared_ptr<FirstFrameTimer> make(Clock clock, std::function<void()> timedOut);

    // Arms the wait unless a frame was already delivered; re-arming leaves one wait.
    void arm();
    void frameDelivered();  // also cancels the wait
    void cancel();
    void reset();  // a new stream: forget the delivered frame and cancel
    bool firstFrameDelivered() const { return delivered_; }
    bool armed() const { return generation_ % 2 == 1; }

private:
    FirstFrameTimer(Clock clock, std::function<void()> timedOut);

    Clock clock_;
    std::function<void()> timedOut_;
    bool delivered_ = false;
    uint64_t generation_ = 0;  // odd while armed
};

}  // namespace tarnwick
