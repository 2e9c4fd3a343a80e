#pragma once
// Rests a recording of a sink's monitor while nothing plays to the sink: with
// no stream playing into it (none, or only paused ones) the monitor records
// nothing but silence, which the relay drops anyway, so the recording is
// corked and the sound server's client thread no longer wakes for every
// fragment. A new stream uncorks it at once; the last one to go corks it a
// quarter of a second later, so the sound's tail and its first silent block
// still come through. The sound server tells of every change (its
// subscription events), so nothing is polled. Included only by the Linux
// backends' sources.
//
// Used on the sound server loop's thread, or with the loop's lock held.
// It keeps its own reference to the connection it was started on, so that
// stop() is safe after that connection failed and the server was left.

#include <pulse/pulseaudio.h>

#include <functional>
#include <string>

namespace tarnwick {

class PulsePlaybackGate {
public:
    PulsePlaybackGate() = default;
    ~PulsePlaybackGate() { stop(); }
    PulsePlaybackGate(const PulsePlaybackGate&) = delete;
    PulsePlaybackGate& operator=(const PulsePlaybackGate&) = delete;

    // Follows the streams playing to `sink` (a name, or "@DEFAULT_SINK@") and
    // corks or uncorks `stream` (a recording of its monitor) by them; `api`
    // is the loop's, which times the cork's delay. The context's subscription
    // events are the gate's; `alsoHear` hears each of them too.
    void start(pa_mainloop_api* api, pa_context* context, pa_stream* stream, std::string sink,
               std::function<void(pa_subscription_event_type_t)> alsoHear = {});
    // Leaves the stream as it is and hears nothing more.
    void stop();

    // Whether the recording is corked now (for tests and the log).
    bool resting() const { return corked_; }

    static constexpr pa_usec_t kCorkDelay = 250 * PA_USEC_PER_MSEC;

private:
    static void onEvent(pa_context*, pa_subscription_event_type_t type, uint32_t index, void* self);
    static void onSink(pa_context*, const pa_sink_info* info, int eol, void* self);
    static void onSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* self);
    static void onCorkDelay(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);

    // One count at a time: a change during a count asks for another after it.
    void recount();
    void counted();
    void cork(bool corked);
    void cancelDelay();
    void keep(pa_operation* operation);

    pa_mainloop_api* api_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::string sink_;
    std::function<void(pa_subscription_event_type_t)> alsoHear_;
    uint32_t sinkIndex_ = PA_INVALID_INDEX;
    int playing_ = 0;  // streams found playing to the sink in the count under way
    bool counting_ = false;
    bool countAgain_ = false;
    bool counted_ = false;                // a count has ended since the start
    pa_operation* operation_ = nullptr;   // the count's request under way, cancelled by stop()
    bool corked_ = false;
    pa_time_event* delay_ = nullptr;
};

}  // namespace tarnwick
