// The sound outputs over libpulse: one threaded main loop and one connection
// to the sound server for the backend's life, made again when the server went
// away. A call takes the loop's lock, starts its request and waits (on the
// caller's thread, never the loop's) until the request is answered, the
// connection fails or a deadline passes.
#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <cmath>

#include "platform/Log.hpp"
#include "relays/SoundOutputs.hpp"

namespace tarnwick {

namespace {

constexpr pa_usec_t kCallDeadline = 3 * PA_USEC_PER_SEC;

struct SinkFacts {
    bool found = false;
    double volume = 0;
    bool muted = false;
    pa_cvolume channels{};
};

void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* user) {
    if (eol != 0 || !info) return;
    auto* facts = static_cast<SinkFacts*>(user);
    facts->found = true;
    facts->volume = static_cast<double>(pa_cvolume_max(&info->volume)) / PA_VOLUME_NORM;
    facts->muted = info->mute != 0;
    facts->channels = info->volume;
}

void onServerInfo(pa_context*, const pa_server_info* info, void* user) {
    auto* name = static_cast<std::optional<std::string>*>(user);
    if (info && info->default_sink_name && *info->default_sink_name) *name = std::string(info->default_sink_name);
}

void onSuccess(pa_context*, int success, void* user) { *static_cast<bool*>(user) = success != 0; }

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
        if (!loop_) return false;
        pa_threaded_mainloop_lock(loop_);
        bool done = connected();
        if (done) done = wait(request(context_));
        pa_threaded_mainloop_unlock(loop_);
        return done;
    }

private:
    struct Deadline {
        pa_threaded_mainloop* loop;
        bool passed = false;
    };

    static void signalLoop(pa_context*, void* loop) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
    }
    static void signalOperation(pa_operation*, void* loop) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
    }
    static void deadlinePassed(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user) {
        auto* deadline = static_cast<Deadline*>(user);
        deadline->passed = true;
        pa_threaded_mainloop_signal(deadline->loop, 0);
    }

    // Waits on the loop until `done` holds or the deadline passes.
    template <typename Done>
    bool waitUntil(Done done) {
        Deadline deadline{loop_};
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        pa_time_event* timer = pa_context_rttime_new(context_, pa_rtclock_now() + kCallDeadline, deadlinePassed, &deadline);
        if (!timer) return done();
        while (!done() && !deadline.passed) pa_threaded_mainloop_wait(loop_);
        api->time_free(timer);
        return done();
    }

    bool connected() {
        if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) return true;
        dropContext();
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Tarnwick");
        context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Tarnwick", properties);
        pa_proplist_free(properties);
        if (!context_) return false;
        pa_context_set_state_callback(context_, signalLoop, loop_);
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

    void dropContext() {
        if (!context_) return;
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }

    const std::string server_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;  // guarded by the loop's lock
};

class PulseSoundOutputs final : public SoundOutputs {
public:
    explicit PulseSoundOutputs(std::string server) : pulse_(std::move(server)) {}

    std::optional<std::string> defaultOutput() override {
        std::optional<std::string> name;
        if (!pulse_.call([&](pa_context* c) { return pa_context_get_server_info(c, onServerInfo, &name); }))
            return std::nullopt;
        return name;
    }

    bool setDefaultOutput(const std::string& uid) override {
        // The sound server has one default sink for sound and alerts alike.
        bool success = false;
        return pulse_.call([&](pa_context* c) { return pa_context_set_default_sink(c, uid.c_str(), onSuccess, &success); }) &&
               success;
    }

    bool hasOutput(const std::string& uid) override { return sink(uid).found; }

    std::optional<double> volume(const std::string& uid) override {
        const SinkFacts facts = sink(uid);
        if (!facts.found) return std::nullopt;
        return facts.volume;
    }

    bool setVolume(const std::string& uid, double scalar) override {
        if (!std::isfinite(scalar)) return false;
        const SinkFacts facts = sink(uid);
        if (!facts.found) return false;
        const double clamped = std::fmin(std::fmax(scalar, 0.0), 1.0);
        pa_cvolume wanted = facts.channels;
        pa_cvolume_set(&wanted, facts.channels.channels, static_cast<pa_volume_t>(std::lround(clamped * PA_VOLUME_NORM)));
        bool success = false;
        return pulse_.call([&](pa_context* c) {
                   return pa_context_set_sink_volume_by_name(c, uid.c_str(), &wanted, onSuccess, &success);
               }) &&
               success;
    }

    std::optional<bool> muted(const std::string& uid) override {
        const SinkFacts facts = sink(uid);
        if (!facts.found) return std::nullopt;
        return facts.muted;
    }

private:
    SinkFacts sink(const std::string& uid) {
        SinkFacts facts;
        if (!pulse_.call([&](pa_context* c) { return pa_context_get_sink_info_by_name(c, uid.c_str(), onSinkInfo, &facts); }))
            return {};
        return facts;
    }

    PulseServer pulse_;
};

}  // namespace

std::shared_ptr<SoundOutputs> makePulseSoundOutputs(std::string server) {
    return std::make_shared<PulseSoundOutputs>(std::move(server));
}

}  // namespace tarnwick
