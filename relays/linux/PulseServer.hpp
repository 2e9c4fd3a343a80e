#pragma once
// One libpulse threaded main loop and its connection to the sound server,
// made again on the next call when the server went away. A call takes the
// loop's lock, starts its request and waits (on the caller's thread, never
// the loop's) until the request is answered, the connection fails or a
// deadline passes. Included only by the Linux backends' sources.
//
// A connection that was ready and then failed (the server ended, was killed
// or restarted) is told once to `setOnLost`'s handler, on the loop's thread
// with the lock held. Whatever a user made on that connection (streams,
// subscriptions, operations) is then dead: it lets it go without asking the
// server anything, and makes it again on the next connection. The connection
// itself is let go by the next call, never while something of it is in use.
#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/Log.hpp"

namespace tarnwick {

inline constexpr pa_usec_t kPulseCallDeadline = 3 * PA_USEC_PER_SEC;

// The one loop and its connection. Every member but the loop is used under the
// loop's lock.
class PulseServer {
public:
    explicit PulseServer(std::string server) : server_(std::move(server)) {
        loop_ = pa_threaded_mainloop_new();
        if (loop_ && pa_threaded_mainloop_start(loop_) < 0) {
            pa_threaded_mainloop_free(loop_);
            loop_ = nullptr;
        }
    }
    ~PulseServer() {
        if (!loop_) return;
        pa_threaded_mainloop_stop(loop_);
        dropContext();
        pa_threaded_mainloop_free(loop_);
    }
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Runs `request` against a ready connection and waits for its operation;
    // false when there is no connection, the request failed or time ran out.
    template <typename Request>
    bool call(Request request) {
        return locked([&](pa_context* context) { return wait(request(context)); });
    }

    // Runs `steps` with the loop's lock held and a ready connection; the steps
    // may use waitUntil and wait. False when there is no connection.
    template <typename Steps>
    bool locked(Steps steps) {
        bool done = false;
        withLock(true, [&](pa_context* context) { done = context && steps(context); });
        return done;
    }

    // Runs `steps` with the loop's lock held, whether or not the server
    // answers: they get the ready connection, or none. With `connect` a
    // connection is made when there is none (or the last one failed); without,
    // only the one there is counts.
    template <typename Steps>
    void withLock(bool connect, Steps steps) {
        if (!loop_) {
            steps(nullptr);
            return;
        }
        pa_threaded_mainloop_lock(loop_);
        const bool ready = connect ? connected() : context_ && pa_context_get_state(context_) == PA_CONTEXT_READY;
        steps(ready ? context_ : nullptr);
        pa_threaded_mainloop_unlock(loop_);
    }

    // Told, on the loop's thread with its lock held, when a ready connection
    // fails; it must not call into this object. Set before the first call, or
    // with the lock held (withLock).
    void setOnLost(std::function<void()> onLost) { onLost_ = std::move(onLost); }

    pa_threaded_mainloop* loop() const { return loop_; }

    // With the lock held: waits on the loop until `done` holds or the deadline passes.
    template <typename Done>
    bool waitUntil(Done done) {
        Deadline deadline{loop_};
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        pa_time_event* timer = pa_context_rttime_new(context_, pa_rtclock_now() + kPulseCallDeadline, deadlinePassed, &deadline);
        if (!timer) return done();
        while (!done() && !deadline.passed) pa_threaded_mainloop_wait(loop_);
        api->time_free(timer);
        return done();
    }

    // With the lock held: waits for an operation to finish; true when it did.
    bool wait(pa_operation* operation) {
        if (!operation) return false;
        pa_operation_set_state_callback(operation, signalOperation, loop_);
        const bool ended = waitUntil([&] {
            return pa_operation_get_state(operation) != PA_OPERATION_RUNNING ||
                   !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_));
        });
        const bool finished = ended && pa_operation_get_state(operation) == PA_OPERATION_DONE;
        if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_operation_cancel(operation);
        pa_operation_set_state_callback(operation, nullptr, nullptr);
        pa_operation_unref(operation);
        return finished;
    }

private:
    struct Deadline {
        pa_threaded_mainloop* loop;
        bool passed = false;
    };

    static void signalOperation(pa_operation*, void* loop) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
    }
    static void deadlinePassed(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user) {
        auto* deadline = static_cast<Deadline*>(user);
        deadline->passed = true;
        pa_threaded_mainloop_signal(deadline->loop, 0);
    }

    // On the loop's thread: wakes the waiting caller, and tells of a ready
    // connection that failed.
    static void onContextState(pa_context* context, void* user) {
        auto* self = static_cast<PulseServer*>(user);
        pa_threaded_mainloop_signal(self->loop_, 0);
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY) self->wasReady_ = true;
        if (PA_CONTEXT_IS_GOOD(state) || !std::exchange(self->wasReady_, false)) return;
        if (self->onLost_) self->onLost_();
    }

    bool connected() {
        if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) return true;
        dropContext();
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Tarnwick");
        context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Tarnwick", properties);
        pa_proplist_free(properties);
        if (!context_) return false;
        pa_context_set_state_callback(context_, onContextState, this);
        if (pa_context_connect(context_, server_.empty() ? nullptr : server_.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) <
            0) {
            Log("audio").debug("sound server not reachable");
            return false;
        }
        waitUntil([this] {
            const pa_context_state_t state = pa_context_get_state(context_);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        const bool ready = pa_context_get_state(context_) == PA_CONTEXT_READY;
        if (!ready) Log("audio").debug("sound server not reachable");
        return ready;
    }

    // A connection this object ends is no loss to tell of.
    void dropContext() {
        if (!context_) return;
        wasReady_ = false;
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }

    const std::string server_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;  // guarded by the loop's lock
    bool wasReady_ = false;          // guarded by the loop's lock: context_ has been ready
    std::function<void()> onLost_;
};

// The server's default output and input, as it names them now.
struct PulseDefaults {
    std::optional<std::string> output, input;
};

// With the loop's lock held: the defaults; false when the server did not say.
inline bool readPulseDefaults(PulseServer& pulse, pa_context* context, PulseDefaults& defaults) {
    auto onInfo = [](pa_context*, const pa_server_info* info, void* user) {
        auto* read = static_cast<PulseDefaults*>(user);
        if (info && info->default_sink_name) read->output = info->default_sink_name;
        if (info && info->default_source_name) read->input = info->default_source_name;
    };
    return pulse.wait(pa_context_get_server_info(context, onInfo, &defaults));
}

// With the loop's lock held: ends a recording stream, so that none of its
// callbacks runs again, and forgets it. A stream that failed (its connection
// or its source went) is only let go: the server has nothing of it to end,
// and libpulse takes no call on it.
inline void endRecording(pa_stream*& stream) {
    if (!stream) return;
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
    }
    pa_stream_unref(stream);
    stream = nullptr;
}

// Whether a stream's state is its end without a stop of ours: it failed, or
// the server ended it.
inline bool recordingEnded(pa_stream* stream) {
    const pa_stream_state_t state = pa_stream_get_state(stream);
    return state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
}

}  // namespace tarnwick
