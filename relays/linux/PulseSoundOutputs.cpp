// The sound outputs over libpulse, through one PulseServer for the backend's life.
#include <pulse/pulseaudio.h>

#include <cmath>

#include "platform/Log.hpp"
#include "relays/linux/PulseServer.hpp"
#include "relays/SoundOutputs.hpp"

namespace tarnwick {

namespace {

struct SinkFacts {
    bool found = false;
    double volume = 0;
    bool muted = false;
    pa_cvolume channels{};
    std::string description;
};

void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* user) {
    if (eol != 0 || !info) return;
    auto* facts = static_cast<SinkFacts*>(user);
    facts->found = true;
    facts->volume = static_cast<double>(pa_cvolume_max(&info->volume)) / PA_VOLUME_NORM;
    facts->muted = info->mute != 0;
    facts->channels = info->volume;
    if (info->description) facts->description = info->description;
}

void onServerInfo(pa_context*, const pa_server_info* info, void* user) {
    auto* name = static_cast<std::optional<std::string>*>(user);
    if (info && info->default_sink_name && *info->default_sink_name) *name = std::string(info->default_sink_name);
}

void onSuccess(pa_context*, int success, void* user) { *static_cast<bool*>(user) = success != 0; }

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

    std::optional<std::string> outputName(const std::string& uid) override {
        SinkFacts facts = sink(uid);
        if (!facts.found || facts.description.empty()) return std::nullopt;
        return std::move(facts.description);
    }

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

    bool setMuted(const std::string& uid, bool muted) override {
        bool success = false;
        return pulse_.call([&](pa_context* c) {
                   return pa_context_set_sink_mute_by_name(c, uid.c_str(), muted ? 1 : 0, onSuccess, &success);
               }) &&
               success;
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
