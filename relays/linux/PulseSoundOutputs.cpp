// The sound outputs over libpulse, through one PulseServer for the backend's life.
#include <pulse/pulseaudio.h>

#include <cmath>

#include "platform/Log.hpp"
#include "relays/linux/PulseServer.hpp"
#include "relays/SoundOutputs.hpp"

namespace tarnwick {

namespace {

// What one lookup of a sink yields, copied out because libpulse's info is valid only during the
// callback. found tells a real answer from these defaults.
struct SinkFacts {
    bool found = false;
    uint32_t index = 0;
    double volume = 0;
    bool muted = false;
    pa_cvolume channels{};
    std::string description;
};

void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* user) {
    // The list's closing call, or its error, carries no sink; facts then stay as they were.
    if (eol != 0 || !info) return;
    auto* facts = static_cast<SinkFacts*>(user);
    facts->found = true;
    facts->index = info->index;
    // The loudest channel stands for the sink: channels at 16384 and 32768 give 32768 / 65536 =
    // 0.5. A sink amplified beyond the norm reads above 1.
    facts->volume = static_cast<double>(pa_cvolume_max(&info->volume)) / PA_VOLUME_NORM;
    facts->muted = info->mute != 0;
    facts->channels = info->volume;
    if (info->description) facts->description = info->description;
}

void onServerInfo(pa_context*, const pa_server_info* info, void* user) {
    auto* name = static_cast<std::optional<std::string>*>(user);
    // An empty name counts as no default, so the caller's optional stays unset.
    if (info && info->default_sink_name && *info->default_sink_name) *name = std::string(info->default_sink_name);
}

// Writes to a local of the waiting caller. PulseServer::wait() cancels a request that is still
// running at its deadline, so no answer arrives after that local is gone.
void onSuccess(pa_context*, int success, void* user) { *static_cast<bool*>(user) = success != 0; }

// A second connection that only listens: the server's sink and server
// events, told on the loop's thread, and its loss. It never connects again:
// the server that comes back needs a new watch.
class PulseSoundWatch final : public SoundOutputWatch {
public:
    PulseSoundWatch(const std::string& server, Events events) : pulse_(server), events_(std::move(events)) {
        // Set before start() makes the connection, so a loss right after connecting is told too.
        pulse_.setOnLost([this] { events_.serverLost(); });
    }
    // Nothing reaches events_ once this ends (the loop stops only after it is gone).
    ~PulseSoundWatch() override {
        // events_ is declared after pulse_ and so is destroyed first, while the loop's thread
        // still runs. Detaching both handlers under the lock keeps that thread from calling into
        // it. Passing false avoids making a connection just to end it.
        pulse_.withLock(false, [this](pa_context* c) {
            pulse_.setOnLost(nullptr);
            if (c) pa_context_set_subscribe_callback(c, nullptr, nullptr);
        });
    }

    // True only once the server has confirmed the subscription; the callback is in place before
    // the request, so no early event is missed.
    bool start() {
        return pulse_.locked([this](pa_context* c) {
            pa_context_set_subscribe_callback(c, onEvent, this);
            const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER);
            return pulse_.wait(pa_context_subscribe(c, mask, nullptr, nullptr));
        });
    }

private:
    // Runs on the loop's thread with its lock held, so a handler in events_ must not wait on this
    // watch's connection.
    static void onEvent(pa_context*, pa_subscription_event_type_t type, uint32_t, void* user) {
        auto* self = static_cast<PulseSoundWatch*>(user);
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER)
            self->events_.defaultChanged();
        else if (facility == PA_SUBSCRIPTION_EVENT_SINK)
            self->events_.outputChanged();
    }

    PulseServer pulse_;
    Events events_;
};

class PulseSoundOutputs final : public SoundOutputs {
public:
    // server_ is declared first and so copies the name before pulse_ moves it away; watch() needs
    // that copy for connections of its own.
    explicit PulseSoundOutputs(std::string server) : server_(server), pulse_(std::move(server)) {}

    std::optional<AudioOutputDevice> outputDevice(const std::string& uid) override {
        SinkFacts facts = sink(uid);
        if (!facts.found) return std::nullopt;
        // The index holds only as long as the sink does, while uid is the name the other calls
        // look it up by. A sink with no description is still returned, as "unknown".
        return AudioOutputDevice{facts.index, facts.description.empty() ? "unknown" : facts.description, uid};
    }

    std::unique_ptr<SoundOutputWatch> watch(SoundOutputWatch::Events events) override {
        auto watch = std::make_unique<PulseSoundWatch>(server_, std::move(events));
        // A watch that could not subscribe would never tell of anything, so the caller gets null
        // instead; destroying it closes its connection.
        if (!watch->start()) return nullptr;
        return watch;
    }

    std::optional<std::string> defaultOutput() override {
        std::optional<std::string> name;
        // Nothing is returned both when the server did not answer and when it answered without a
        // default sink.
        if (!pulse_.call([&](pa_context* c) { return pa_context_get_server_info(c, onServerInfo, &name); }))
            return std::nullopt;
        return name;
    }

    bool setDefaultOutput(const std::string& uid) override {
        // The sound server has one default sink for sound and alerts alike.
        bool success = false;
        // call() says only that an answer came; success says whether the server agreed. Both are
        // needed, since a refusal is also a finished operation.
        return pulse_.call([&](pa_context* c) { return pa_context_set_default_sink(c, uid.c_str(), onSuccess, &success); }) &&
               success;
    }

    bool hasOutput(const std::string& uid) override { return sink(uid).found; }

    std::optional<std::string> outputName(const std::string& uid) override {
        SinkFacts facts = sink(uid);
        // Unlike outputDevice(), a missing description gives no name here rather than a
        // placeholder.
        if (!facts.found || facts.description.empty()) return std::nullopt;
        return std::move(facts.description);
    }

    std::optional<double> volume(const std::string& uid) override {
        const SinkFacts facts = sink(uid);
        if (!facts.found) return std::nullopt;
        return facts.volume;
    }

    bool setVolume(const std::string& uid, double scalar) override {
        // Refused before any request: fmax and fmin would turn a NaN into a bound, and so into a
        // real volume.
        if (!std::isfinite(scalar)) return false;
        // The sink is read first because the new volume must carry its number of channels.
        const SinkFacts facts = sink(uid);
        if (!facts.found) return false;
        const double clamped = std::fmin(std::fmax(scalar, 0.0), 1.0);
        pa_cvolume wanted = facts.channels;
        // Each channel gets the same level: a scalar of 0.25 becomes 16384 of 65536, and 1.7,
        // clamped to 1, becomes 65536.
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

    // Needs no lookup first: for a sink that does not exist the server reports failure, and
    // success stays false.
    bool setMuted(const std::string& uid, bool muted) override {
        bool success = false;
        return pulse_.call([&](pa_context* c) {
                   return pa_context_set_sink_mute_by_name(c, uid.c_str(), muted ? 1 : 0, onSuccess, &success);
               }) &&
               success;
    }

private:
    // One round trip to the server per call, with nothing cached, so each getter sees the present
    // state. It blocks the caller until the answer or the deadline and must not run on the loop's
    // thread.
    SinkFacts sink(const std::string& uid) {
        SinkFacts facts;
        if (!pulse_.call([&](pa_context* c) { return pa_context_get_sink_info_by_name(c, uid.c_str(), onSinkInfo, &facts); }))
            return {};
        return facts;
    }

    const std::string server_;
    PulseServer pulse_;
};

}  // namespace

// Connects to nothing yet: the connection is made by the first call that needs it, so an absent
// server shows up there and not here.
std::shared_ptr<SoundOutputs> makePulseSoundOutputs(std::string server) {
    return std::make_shared<PulseSoundOutputs>(std::move(server));
}

}  // namespace tarnwick
