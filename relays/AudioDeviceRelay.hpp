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
//
// A capture that ends without a stop (the sound server went away) tells the
// owner's lost handler, from the device's thread, with the number of its
// start; the owner hands that to `lost` on the relay's queue, and later
// `resume` records again (the devices made anew) until it succeeds or a stop
// or a start ends the capture.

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
    // On the device's thread: the capture of start number `run` ended without a stop.
    using LostHandler = std::function<void(uint64_t run)>;

    // `queue` is where packed blocks are handed on ("app.tarnwick.audio.relay").
    AudioDeviceRelay(std::shared_ptr<AudioCaptureDevice> device, std::shared_ptr<DispatchQueue> queue);
    ~AudioDeviceRelay();
    AudioDeviceRelay(const AudioDeviceRelay&) = delete;
    AudioDeviceRelay& operator=(const AudioDeviceRelay&) = delete;

    // Set before `start`; `stop` clears it.
    void setOnAudio(AudioHandler onAudio) { onAudio_ = std::move(onAudio); }
    // Every captured cycle of the next start is measured into it (none: not measured).
    void setCaptureMeter(std::shared_ptr<AudioCaptureMeter> meter) { captureMeter_ = std::move(meter); }
    // Set once, before the first start.
    void setOnLost(LostHandler onLost) { onLost_ = std::move(onLost); }

    bool captureDevicePresent();
    // Stops a running capture, then starts afresh; true when it records.
    bool start(bool float32);
    void stop();
    bool running() const { return running_; }
    // The capture of start `run` was lost: true (and logged) when that is the
    // capture standing now, which then waits for `resume`.
    bool lost(uint64_t run);
    // The lost capture records again, as it was started; true when it does.
    bool waitsToResume() const { return standing_ && !running_; }
    bool resume();

    // The driver leaves the volume to the iMac (or takes it back); false when
    // the device is missing, has no such control or refused. Logged.
    bool setReceiverVolumeControl(bool on);
    // The capture device is there and can hand its volume to the iMac.
    bool hasReceiverVolumeControl();
    // Names the iMac output; false when the device is missing or refused.
    bool setIMacOutputName(const std::string& name);

private:
    void stopRunning();
    // Starts the device for start number `run_`; true when it records.
    bool startDevice();

    std::shared_ptr<AudioCaptureDevice> device_;
    std::shared_ptr<DispatchQueue> queue_;
    AudioHandler onAudio_;
    std::shared_ptr<AudioCaptureMeter> captureMeter_;
    LostHandler onLost_;
    bool float32_ = true;
    uint64_t run_ = 0;       // the number of the last start
    bool standing_ = false;  // a start holds the device (recording, or lost and waiting)
    bool running_ = false;   // it records
};

}  // namespace tarnwick
