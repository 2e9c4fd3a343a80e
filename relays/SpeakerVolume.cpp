/*
 * Routes one session volume to the iMac output and the receiver. applyVolumeToIMacDevice adjusts
 * the output, then hands the same volume to sendVolume, which picks the binary message, the JSON
 * message or none from the facts passed with the call. Both do nothing while adoptingAudioVolume
 * is set.
 */
#include "relays/SpeakerVolume.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include "platform/UserDefaults.hpp"
#include "protocol/DisplayTweakMessages.hpp"
#include "protocol/MonitorPacket.hpp"
#include "protocol/SessionMessages.hpp"
#include "relays/SoundOutputs.hpp"

namespace tarnwick {

namespace {

// NaN is caught first because std::clamp would hand it back unchanged; 1.3 gives 1.0.
double clampedLevel(double volume) { return std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0); }

}  // namespace

Bytes audioVolumePayload(double volume, bool muted) { return AudioVolume::encodePayload(muted, clampedLevel(volume)); }

SpeakerVolume::SpeakerVolume(std::shared_ptr<SoundOutputs> outputs, std::shared_ptr<UserDefaults> defaults,
                             std::function<void(const Bytes&)> send)
    : outputs_(std::move(outputs)), defaults_(std::move(defaults)), send_(std::move(send)) {}

void SpeakerVolume::applyVolumeToIMacDevice(double volume, const SpeakerVolumeFacts& facts) {
    if (facts.adoptingAudioVolume) return;
    if (facts.usingAudioDevice) {
        // A gap of 0.004 or less counts as equal: 0.500 to 0.503 leaves the output alone, 0.510
        // sets it. An output that reports no volume is skipped.
        if (auto current = outputs_->volume(kIMacOutputUID); current && std::fabs(*current - volume) > 0.004)
            outputs_->setVolume(kIMacOutputUID, clampedLevel(volume));
    }
    sendVolume(volume, facts);
}

void SpeakerVolume::sendVolume(double volume, const SpeakerVolumeFacts& facts) {
    if (facts.adoptingAudioVolume) return;
    if (facts.receiverOwnsAudioVolume) {
        const double level = clampedLevel(volume);
        // An output that reports no mute state is sent as not muted.
        const bool muted = outputs_->muted(kIMacOutputUID).value_or(false);
        Bytes payload = audioVolumePayload(level, muted);
        lastAudioVolume_ = payload;
        send_(makeMonitorPacket(MonitorPacketType::audioVolume, payload));
        defaults_->set(kUnifiedSpeakerVolumeKey, level);
        return;
    }
    // An empty profileAudioVolume compares unequal to 1, so the JSON message goes out.
    const bool driverTakesVolume = facts.profileAudioVolume == 1 && facts.usingAudioDevice && facts.playSoundOnIMac &&
                                   facts.captureHasRemoteVolume;
    if (driverTakesVolume) return;
    try {
        send_(makeMonitorPacket(MonitorPacketType::volume, makeVolume(volume, facts.usingAudioDevice).toJson()));
    } catch (const std::exception&) {
    }
}

}  // namespace tarnwick
