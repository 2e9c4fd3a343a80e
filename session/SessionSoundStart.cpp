// The session's sound relay: its start with each capture start and its stop
// with the teardown. The relay answers on the main queue; an answer that
// arrives after a stop (or a newer start) is ignored.

#include "DisplayShared/LocalizationStore.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/Log.hpp"
#include "protocol/MonitorPacket.hpp"
#include "session/DisplaySenderSession.hpp"
#include "session/SessionServices.hpp"
#include "session/SessionUnifiedVolume.hpp"

namespace tarnwick {

// Asks the relay to start and leaves the outcome to the started callback: the phase goes from idle
// or ownSound to starting, and from there to running, ownSound or back to idle.
void SessionServices::startAudioRelay() {
    auto& sound = session_.sound;
    if (!sound.audioEnabled.get()) return;
    // A running relay is never restarted here.
    if (relayPhase_ != RelayPhase::idle && relayPhase_ != RelayPhase::ownSound) return;
    // Set before the request, so a second call made while the answer is pending returns at the
    // check above.
    relayPhase_ = RelayPhase::starting;
    const uint64_t start = ++relayStart_;

    SoundRelayStart request;
    request.float32 = sound.receiverAudioF32;
    request.iMacName = session_.receiverDisplayName();
    if (auto* store = session_.host().localization)
        request.outputNameTemplate = store->text("sender.audio.output_name", session_.capture.language.get());

    std::weak_ptr<DisplaySenderSession> weak = session_.weak_from_this();
    auto onAudio = [weak](const Bytes& block, bool isFloat32) {
        if (auto session = weak.lock(); session && session->services) session->services->sendSoundBlock(block, isFloat32);
    };
    auto started = [weak, start](std::optional<bool> usingAudioDevice) {
        auto session = weak.lock();
        if (!session || !session->services) return;
        SessionServices& self = *session->services;
        // A stop or a newer start has raised the number: with start 4, a stop (5) and another
        // start (6), the answer for 4 ends here even though the phase is starting again.
        if (self.relayStart_ != start || self.relayPhase_ != RelayPhase::starting) return;
        if (!usingAudioDevice) {  // no driver device: the stream goes on without sound
            self.relayPhase_ = RelayPhase::idle;
            return;
        }
        auto& sound = session->sound;
        sound.usingAudioDevice = *usingAudioDevice;
        // The empty answer was handled above. True means the audio device is in use; false leads
        // to ownSound, from which a later start may ask again.
        self.relayPhase_ = *usingAudioDevice ? RelayPhase::running : RelayPhase::ownSound;
        sound.receiverOwnsAudioVolume = false;
        sound.volumeMergePending = false;
        const auto& profile = session->receiver.activeProfile;
        const int64_t profileVolume = profile && profile->audioVolume ? *profile->audioVolume : -1;
        audioLog().info("[audio] relay start: usingAudioDevice={} profileAudioVolume={}", sound.usingAudioDevice ? 1 : 0,
                        profileVolume);
        self.resetAudioStats();
        if (sound.usingAudioDevice && sound.playSoundOnIMac.get()) self.routeDefaultOutputToIMac();
        // The request checks its conditions again once the delay is over, so it does nothing if
        // the relay has stopped by then.
        self.unified_->retryVolumeMergeAfter(SessionUnifiedVolume::mergeAfterAppearance);
    };
    if (sound.audioDiagnosticsEnabled) sound_.setCaptureMeter(sound.audioCaptureMeter);
    sound_.startRelay(request, std::move(onAudio), std::move(started));
}

void SessionServices::stopSoundRelay() {
    if (relayPhase_ == RelayPhase::idle) return;
    auto& sound = session_.sound;
    // Makes an outstanding start answer stale, since a stop also goes through while the phase is
    // still starting.
    ++relayStart_;
    stopAudioStatistics();
    sound.receiverOwnsAudioVolume = false;
    sound.volumeMergePending = false;
    sound.lastAudioVolume.reset();
    unified_->stopWatching();
    unified_->reset();
    if (sound.playSoundOnIMac.get()) restorePreviousOutput();
    sound_.stopRelay();
    // Delayed merge requests and volume rechecks test this flag, so those still scheduled do
    // nothing after the stop.
    sound.usingAudioDevice = false;
    relayPhase_ = RelayPhase::idle;
}

}  // namespace tarnwick
