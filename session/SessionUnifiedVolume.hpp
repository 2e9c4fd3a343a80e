#pragma once
// One volume for this machine's iMac output and the iMac's speaker: the
// session asks the iMac to take the volume over (a merge), adopts the iMac's
// speaker once it agrees, and keeps this machine's level when the iMac output
// comes back reset after it became the default output. Lives on the session's
// main queue; device readings arrive there through the sound relay, and every
// delayed step holds the session weakly and checks its token first.

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/Bytes.hpp"
#include "platform/Clock.hpp"
#include "protocol/SessionMessages.hpp"
#include "session/SessionServicesPort.hpp"

namespace tarnwick {

class DisplaySenderSession;

inline constexpr const char* kUnifiedVolumeKey = "audio.unifiedSpeakerVolume";

// The merge asked for, from this machine's level and mute, the iMac's speaker
// and the saved one volume (nothing saved: none).
AudioVolumeMerge chooseVolumeMerge(double macLevel, bool macMuted, const AudioVolume& speaker,
                                   std::optional<double> saved);

class SessionUnifiedVolume {
public:
    static constexpr double freshDeviceWindow = 3.0;
    static constexpr double nearSilent = 0.02;
    static constexpr double mergeTimeout = 2.0;
    static constexpr double mergeAfterAppearance = 3.1;

    SessionUnifiedVolume(DisplaySenderSession& session, SessionSoundRelay& relay, Clock clock);

    // An inbound audioVolume payload: a speaker report or a merge answer.
    void handleAudioVolume(const Bytes& payload);
    void requestVolumeMerge();
    void adoptReceiverSpeaker(bool muted, double level);
    void volumeMergeTimedOut(int64_t token);
    // The routing made the iMac output the default output.
    void iMacOutputBecameDefault();
    void restoreIMacOutputVolume(double appearance);
    // The iMac output's volume listener (installed when it became the default
    // output at `appearance`): a level set in the mixer becomes the session's
    // volume and goes to the iMac; a reset of a fresh output is undone.
    void iMacOutputVolumeChanged(double level, double appearance);
    // The mute listener, once the iMac owns the volume.
    void iMacMuteChanged();
    // The relay stopped: the listeners go.
    void stopWatching();
    // Asks for a merge once `delay` seconds have passed (the relay started).
    void retryVolumeMergeAfter(double delay) {
        later(delay, [](SessionUnifiedVolume& self) { self.requestVolumeMerge(); });
    }
    // The relay stopped: separate volumes again.
    void reset() { receiverSpeaker_.reset(); }

    const std::optional<AudioVolume>& receiverSpeaker() const { return receiverSpeaker_; }

private:
    // Runs `step` on the main queue after `delay` while the session lives.
    void later(double delay, std::function<void(SessionUnifiedVolume&)> step);
    bool mergeMayBeAsked() const;
    void sendMerge(const IMacOutputReading& reading);
    void mergeAnswered(const AudioVolume& answer);
    void restoreWith(double appearance, const IMacOutputReading& reading);
    void followDeviceLevel(double level, double appearance, const IMacOutputReading& reading);
    // A fresh output that came back muted or near silent while the iMac owns
    // the volume gets the iMac's speaker again; true when that happened.
    bool reassertReceiverSpeaker(const IMacOutputReading& reading);

    DisplaySenderSession& session_;
    SessionSoundRelay& relay_;
    Clock clock_;
    std::optional<AudioVolume> receiverSpeaker_;
};

}  // namespace tarnwick
