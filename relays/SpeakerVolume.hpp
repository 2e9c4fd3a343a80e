#pragma once
// The iMac's speaker volume: where one session volume lands. On the driver's
// iMac output while sound is relayed through the driver, in the binary
// `audioVolume` message when the receiver owns the speaker volume, else in the
// JSON `volume` message. Lives on the session's main queue.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Bytes.hpp"

namespace tarnwick {

class SoundOutputs;
class UserDefaults;

inline constexpr const char* kUnifiedSpeakerVolumeKey = "audio.unifiedSpeakerVolume";

// The 4-byte `audioVolume` payload for a session volume: clamped to 0...1, not
// a number gives 0.
Bytes audioVolumePayload(double volume, bool muted);

// What the choice depends on, as the session knows it at the moment of the call.
struct SpeakerVolumeFacts {
    bool adoptingAudioVolume = false;
    bool receiverOwnsAudioVolume = false;
    bool usingAudioDevice = false;
    bool playSoundOnIMac = false;
    // The active display profile's `audioVolume` announcement.
    std::optional<int64_t> profileAudioVolume;
    // The driver's capture output takes the iMac's volume itself. Linux has no
    // such driver property: false.
    bool captureHasRemoteVolume = false;
};

class SpeakerVolume {
public:
    // `send` takes a framed control packet.
    SpeakerVolume(std::shared_ptr<SoundOutputs> outputs, std::shared_ptr<UserDefaults> defaults,
                  std::function<void(const Bytes& packet)> send);

    // The volume's did-set: the iMac output follows, then the message.
    void applyVolumeToIMacDevice(double volume, const SpeakerVolumeFacts& facts);
    void sendVolume(double volume, const SpeakerVolumeFacts& facts);

    const std::optional<Bytes>& lastAudioVolume() const { return lastAudioVolume_; }

private:
    std::shared_ptr<SoundOutputs> outputs_;
    std::shared_ptr<UserDefaults> defaults_;
    std::function<void(const Bytes&)> send_;
    std::optional<Bytes> lastAudioVolume_;
};

}  // namespace tarnwick
