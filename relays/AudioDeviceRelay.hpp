#pragma once
// Records what this machine plays to the iMac output from the driver's
// loop-back capture device, packs each capture cycle for the wire (48 kHz
// stereo, interleaved, little-endian, 32-bit float or 16-bit) and hands it
// on. Repeated silence is dropped: after sound stops the first silent block
// still goes out, the rest do not until sound returns.
//
// Lives on one queue (the app's sound queue), where the device's calls may
// wait. Packed blocks reach `onAudio` on the relay's own serial queue, in
// capture order; the capture thread never waits for a lock.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Bytes.hpp"

namespace tarnwick {

class AudioCaptureDevice;
class AudioCaptureMeter;
class DispatchQueue;

// One cycle of interleaved float samples as the wire carries it: the floats as
// they are, or each sample × 32767 rounded half away from zero and limited to
// the 16-bit range (not a number gives 32767).
Bytes packSoundBlock(const float* samples, size_t count, bool float32);

// The name the iMac output shows: `nameTemplate` (the localised
// "sender.audio.output_name") with "%{name}" replaced by the iMac's name,
// trimmed and shortened until the whole fits 128 UTF-16 units; nothing when
// no name is left.
std::optional<std::string> iMacOutputDisplayName(const std::string& iMacName, const std::string& nameTemplate);

class AudioDeviceRelay {
public:
    using AudioHandler = std::function<void(const Bytes& block, bool isFloat32)>;

    // `queue` is where packed blocks are handed on ("app.tarnwick.audio.relay").
    AudioDeviceRelay(std::shared_ptr<AudioCaptureDevice> device, std::shared_ptr<DispatchQueue> queue);
    ~AudioDeviceRelay();
    AudioDeviceRelay(const AudioDeviceRelay&) = delete;
    AudioDeviceRelay& operator=(const AudioDeviceRelay&) = delete;

    // Set before `start`; `stop` clears it.
    void setOnAudio(AudioHandler onAudio) { onAudio_ = std::move(onAudio); }
    // Every captured cycle of the next start is measured into it (none: not measured).
    void setCaptureMeter(std::shared_ptr<AudioCaptureMeter> meter) { captureMeter_ = std::move(meter); }

    bool captureDevicePresent();
    // Stops a running capture, then starts afresh; true when it records.
    bool start(bool float32);
    void stop();
    bool running() const { return running_; }

    // The driver leaves the volume to the iMac (or takes it back); false when
    // the device is missing, has no such control or refused. Logged.
    bool setReceiverVolumeControl(bool on);
    // The capture device is there and can hand its volume to the iMac.
    bool hasReceiverVolumeControl();
    // Names the iMac output; false when the device is missing or refused.
    bool setIMacOutputName(const std::string& name);

private:
    void stopRunning();

    std::shared_ptr<AudioCaptureDevice> device_;
    std::shared_ptr<DispatchQueue> queue_;
    AudioHandler onAudio_;
    std::shared_ptr<AudioCaptureMeter> captureMeter_;
    bool running_ = false;
};

}  // namespace tarnwick
