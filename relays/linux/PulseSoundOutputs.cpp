// The sound outputs over libpulse: one short-lived connection per call, driven
// by a private main loop until the request is answered or a deadline passes.
#include <pulse/pulseaudio.h>

#include <chrono>
#include <cmath>
#include <functional>

#include "platform/Log.hpp"
#include "relays/SoundOutputs.hpp"

namespace tarnwick {

namespace {

constexpr auto callDeadline = std::chrono::seconds(3);

// One connection to the sound server for the length of one call.
class PulseConnection {
public:
    explicit PulseConnection(const std::string& server) {
        loop_ = pa_mainloop_new();
        if (!loop_) return;
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Tarnwick");
        context_ = pa_context_new_with_proplist(pa_mainloop_get_api(loop_), "Tarnwick", properties);
        pa_proplist_free(properties);
        if (!context_) return;
        if (pa_context_connect(context_, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return;
        ready_ = iterateUntil([this] {
            const pa_context_state_t state = pa_context_get_state(context_);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        }) && pa_context_get_state(context_) == PA_CONTEXT_READY;
    }
    ~PulseConnection() {
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        if (loop_) pa_mainloop_free(loop_);
    }
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    bool ready() const { return ready_; }
    pa_context* context() const { return context_; }

    // Runs the loop until `operation` is done; false when it failed or timed out.
    bool wait(pa_operation* operation) {
        if (!operation) return false;
        const bool done = iterateUntil([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
        const bool finished = done && pa_operation_get_state(operation) == PA_OPERATION_DONE;
        if (!done) pa_operation_cancel(operation);
        pa_operation_unref(operation);
        return finished;
    }

private:
    bool iterateUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + callDeadline;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            // A bounded wait per round, so the deadline is kept even when nothing arrives.
            if (pa_mainloop_prepare(loop_, 50'000) < 0) return false;
            if (pa_mainloop_poll(loop_) < 0) return false;
            if (pa_mainloop_dispatch(loop_) < 0) return false;
        }
        return true;
    }

    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool ready_ = false;
};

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

class PulseSoundOutputs final : public SoundOutputs {
public:
    explicit PulseSoundOutputs(std::string server) : server_(std::move(server)) {}

    std::optional<std::string> defaultOutput() override {
        PulseConnection pulse(server_);
        if (!pulse.ready()) return unreachable();
        std::optional<std::string> name;
        if (!pulse.wait(pa_context_get_server_info(pulse.context(), onServerInfo, &name))) return std::nullopt;
        return name;
    }

    bool setDefaultOutput(const std::string& uid) override {
        PulseConnection pulse(server_);
        if (!pulse.ready()) return unreachable(), false;
        // The sound server has one default sink for sound and alerts alike.
        bool success = false;
        return pulse.wait(pa_context_set_default_sink(pulse.context(), uid.c_str(), onSuccess, &success)) && success;
    }

    bool hasOutput(const std::string& uid) override { return sink(uid).found; }

    std::optional<double> volume(const std::string& uid) override {
        const SinkFacts facts = sink(uid);
        if (!facts.found) return std::nullopt;
        return facts.volume;
    }

    bool setVolume(const std::string& uid, double scalar) override {
        if (!std::isfinite(scalar)) return false;
        PulseConnection pulse(server_);
        if (!pulse.ready()) return unreachable(), false;
        SinkFacts facts;
        if (!pulse.wait(pa_context_get_sink_info_by_name(pulse.context(), uid.c_str(), onSinkInfo, &facts)) ||
            !facts.found)
            return false;
        const double clamped = std::fmin(std::fmax(scalar, 0.0), 1.0);
        pa_cvolume wanted = facts.channels;
        pa_cvolume_set(&wanted, facts.channels.channels, static_cast<pa_volume_t>(std::lround(clamped * PA_VOLUME_NORM)));
        bool success = false;
        return pulse.wait(pa_context_set_sink_volume_by_name(pulse.context(), uid.c_str(), &wanted, onSuccess, &success)) &&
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
        PulseConnection pulse(server_);
        if (!pulse.ready()) return unreachable(), facts;
        if (!pulse.wait(pa_context_get_sink_info_by_name(pulse.context(), uid.c_str(), onSinkInfo, &facts))) return {};
        return facts;
    }

    std::nullopt_t unreachable() {
        Log("audio").debug("sound server not reachable");
        return std::nullopt;
    }

    const std::string server_;
};

}  // namespace

std::shared_ptr<SoundOutputs> makePulseSoundOutputs(std::string server) {
    return std::make_shared<PulseSoundOutputs>(std::move(server));
}

}  // namespace tarnwick
