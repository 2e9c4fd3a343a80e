#pragma once
// Keeps the iMac's devices out of the desktop's default input. The capture
// source "TarnwickAudio_Capture" and the iMac output's monitor record what
// plays to the iMac; a sound server with no microphone makes the first
// source that appears (or the default output's monitor) its default input,
// and a video call would then send the iMac's sound. While the capture device
// stands, whenever the server's default input is one of ours, the guard sets
// it back to the input that was the default before the capture began, or,
// when that one is gone, to the best input that is not ours (a microphone
// before a monitor). Only the server's own change events wake it.
//
// Used on the sound server loop's thread, or with the loop's lock held.
// It keeps its own reference to the connection it was started on, so that
// stop() is safe after that connection failed and the server was left.
// Included only by the Linux backends' sources.

#include <pulse/pulseaudio.h>

#include <string>

namespace tarnwick {

class PulseDefaultInputGuard {
public:
    PulseDefaultInputGuard() = default;
    ~PulseDefaultInputGuard() { stop(); }
    PulseDefaultInputGuard(const PulseDefaultInputGuard&) = delete;
    PulseDefaultInputGuard& operator=(const PulseDefaultInputGuard&) = delete;

    // Whether a source name is one of the iMac's: the capture source or the
    // iMac output's monitor.
    static bool isIMacSource(const std::string& name);

    // Starts guarding on `context`; `before` is the default input read before
    // the capture device was made (empty when unknown or one of ours). Looks
    // at the default input at once.
    void start(pa_context* context, std::string before);
    // A subscription event of the context: a server change looks again.
    void heard(pa_subscription_event_type_t type);
    void stop();

private:
    static void onServer(pa_context*, const pa_server_info* info, void* self);
    static void onSource(pa_context*, const pa_source_info* info, int eol, void* self);
    void look();
    // Sets the default input to `name` (not one of ours).
    void restore(const std::string& name);
    void keep(pa_operation* operation);

    pa_context* context_ = nullptr;
    std::string before_;
    pa_operation* operation_ = nullptr;  // the look under way, cancelled by stop()
    bool looking_ = false;
    bool lookAgain_ = false;
    // What the source list offers, while a look reads it: the input from
    // before, and the first microphone and monitor that are not ours.
    bool beforeFound_ = false;
    std::string bestMicrophone_, bestMonitor_;
};

}  // namespace tarnwick
