/*
 * Counts the unpaused streams playing into one sink and corks or uncorks a recording by the
 * result. Each subscription event leads to recount(), which resolves the sink's name to an index
 * in onSink(), tallies the streams in onSinkInput() and decides in counted(). One count runs at a
 * time, with counting_ and countAgain_ folding a burst of events into a single further count.
 * Falling silent goes through the delay_ timer, except on the first count after start().
 */
#include "relays/linux/PulsePlaybackGate.hpp"

#include <pulse/rtclock.h>

#include <utility>

namespace tarnwick {

void PulsePlaybackGate::start(pa_mainloop_api* api, pa_context* context, pa_stream* stream, std::string sink,
                              std::function<void(pa_subscription_event_type_t)> alsoHear) {
    stop();
    api_ = api;
    context_ = pa_context_ref(context);  // held while the gate is: stop() may come after the connection died
    stream_ = stream;
    sink_ = std::move(sink);
    alsoHear_ = std::move(alsoHear);
    counted_ = false;
    // corked_ mirrors the stream, which is taken to be running here; cork() skips a request that
    // matches it.
    corked_ = false;
    // Set before subscribing, so that the first event already finds its handler.
    pa_context_set_subscribe_callback(context_, onEvent, this);
    const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SINK |
                                             PA_SUBSCRIPTION_MASK_SERVER);
    if (pa_operation* subscribed = pa_context_subscribe(context_, mask, nullptr, nullptr))
        pa_operation_unref(subscribed);
    recount();
}

void PulsePlaybackGate::stop() {
    // context_ marks a started gate, so a second stop() or one before start() does nothing.
    if (!context_) return;
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    if (operation_) {
        pa_operation_cancel(operation_);
        pa_operation_unref(operation_);
        operation_ = nullptr;
    }
    // The timer carries a pointer to this gate, so it must go before the gate does.
    cancelDelay();
    counting_ = countAgain_ = false;
    alsoHear_ = nullptr;
    pa_context_unref(std::exchange(context_, nullptr));
    stream_ = nullptr;
}

void PulsePlaybackGate::onEvent(pa_context*, pa_subscription_event_type_t type, uint32_t, void* self) {
    auto& gate = *static_cast<PulsePlaybackGate*>(self);
    if (gate.alsoHear_) gate.alsoHear_(type);
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    // A new stream may play at once: the recording listens before the count says.
    if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT && (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_NEW)
        gate.cork(false);
    // Sink and server events count too: the sink may have appeared, or "@DEFAULT_SINK@" may now
    // mean another one.
    gate.recount();
}

void PulsePlaybackGate::keep(pa_operation* operation) {
    if (operation_) pa_operation_unref(operation_);
    operation_ = operation;
}

void PulsePlaybackGate::recount() {
    if (counting_) {
        countAgain_ = true;
        return;
    }
    counting_ = true;
    countAgain_ = false;
    // The name is resolved anew for each count, since the index behind it can change.
    keep(pa_context_get_sink_info_by_name(context_, sink_.c_str(), onSink, this));
    if (!operation_) counting_ = false;
}

void PulsePlaybackGate::onSink(pa_context* context, const pa_sink_info* info, int eol, void* self) {
    auto& gate = *static_cast<PulsePlaybackGate*>(self);
    if (eol == 0) {
        if (info) gate.sinkIndex_ = info->index;
        return;
    }
    // With the invalid index no stream matches below, so the count comes to zero.
    if (eol < 0) gate.sinkIndex_ = PA_INVALID_INDEX;  // no such sink (yet)
    gate.playing_ = 0;
    gate.keep(pa_context_get_sink_input_info_list(context, onSinkInput, self));
    if (!gate.operation_) gate.counted();
}

void PulsePlaybackGate::onSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* self) {
    auto& gate = *static_cast<PulsePlaybackGate*>(self);
    if (eol == 0) {
        // With sinkIndex_ 3, a running and a paused stream on sink 3 and a running one on sink 5
        // give playing_ 1.
        if (info && info->sink == gate.sinkIndex_ && gate.sinkIndex_ != PA_INVALID_INDEX && !info->corked)
            ++gate.playing_;
        return;
    }
    gate.counted();
}

// Ends a count and acts on playing_. When the last stream goes, the timer starts; if another
// begins 100 ms later, its count cancels the timer and the recording never rests.
void PulsePlaybackGate::counted() {
    keep(nullptr);
    counting_ = false;
    const bool first = !counted_;
    counted_ = true;
    if (playing_ > 0) {
        cancelDelay();
        cork(false);
    } else if (first) {
        cork(true);  // nothing played since the recording began: no tail to wait for
    } else if (!corked_ && !delay_) {
        delay_ = pa_context_rttime_new(context_, pa_rtclock_now() + kCorkDelay, onCorkDelay, this);
        // Without a timer the cork cannot wait, so it happens now.
        if (!delay_) cork(true);
    }
    if (countAgain_) recount();
}

void PulsePlaybackGate::onCorkDelay(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* self) {
    auto& gate = *static_cast<PulsePlaybackGate*>(self);
    api->time_free(event);
    // Forgotten once freed, or cancelDelay() would free it a second time.
    gate.delay_ = nullptr;
    if (gate.playing_ == 0) gate.cork(true);
}

void PulsePlaybackGate::cancelDelay() {
    if (!delay_ || !api_) return;
    api_->time_free(delay_);
    delay_ = nullptr;
}

// A stream that failed takes no cork: libpulse asserts on it.
void PulsePlaybackGate::cork(bool corked) {
    if (!stream_ || corked == corked_ || !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) return;
    // Set when the request is sent, not when it is answered, so that a following opposite call is
    // not skipped.
    corked_ = corked;
    if (pa_operation* done = pa_stream_cork(stream_, corked ? 1 : 0, nullptr, nullptr)) pa_operation_unref(done);
}

}  // namespace tarnwick
