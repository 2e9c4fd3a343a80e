#pragma once
// The audio driver's devices as the sound relay needs them: the iMac output
// this machine plays to ("TarnwickAudio_iMac") and the loop-back capture
// device it is recorded from ("TarnwickAudio_Capture").
//
// Calls are synchronous and may wait for the sound service for a few seconds;
// the app makes them on its sound queue. `present` tells whether the capture
// device can be had at all. `start` makes the iMac output appear (named with
// the last `setOutputName`) and records it: each capture cycle reaches
// `onCycle` on the device's own capture thread as interleaved stereo 32-bit
// float frames at 48 kHz, at most `maxCycleFrames` at a time; `onCycle` must
// not wait for locks or call back into the device. `stop` ends the recording
// and takes the iMac output away again; after it returns `onCycle` is not
// called any more. Nothing here throws.
//
// A recording can end without a stop: the sound service went away (it ended,
// crashed or restarted) or someone removed the devices. `onLost` then runs
// once, on the device's own thread (it must not call back into the device);
// no cycle comes after it. The device stays started in all else: the next
// `start` makes the iMac output again as the same run (what it wrote down of
// the person's default devices before the first start stands), and `stop`
// ends the run.
//
// A device takes away only what it made itself: an object that was never
// started (a check of `present`) removes nothing, and a start never touches
// the iMac output of another copy of the app (under another home) on the
// same sound service; it does not start while that copy's output stands.
//
// makePulseAudioCaptureDevice gives the Linux backend (a null sink and a
// source over its monitor on the sound server); tests pass stand-ins.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick {

inline constexpr const char* kCaptureDeviceUID = "TarnwickAudio_Capture";
inline constexpr size_t kMaxCaptureCycleFrames = 4096;

// Why a start failed, as the relay logs it: the step of the set-up that
// failed and the sound service's status for it.
struct AudioCaptureStart {
    bool started = false;
    int failedStep = 0;
    int status = 0;
};

class AudioCaptureDevice {
public:
    using CycleHandler = std::function<void(const float* interleaved, size_t frames)>;
    using LostHandler = std::function<void()>;

    virtual ~AudioCaptureDevice() = default;

    // The capture device exists (the driver is there and answers).
    virtual bool present() = 0;
    // The name the iMac output shows; false when it cannot be set.
    virtual bool setOutputName(const std::string& name) = 0;
    // The device has the control that leaves the volume to the iMac.
    virtual bool hasRemoteVolume() = 0;
    // Whether the driver leaves the volume to the iMac; nothing when the
    // device has no such control, false when it refused.
    virtual std::optional<bool> setRemoteVolume(bool on) = 0;
    virtual AudioCaptureStart start(CycleHandler onCycle, LostHandler onLost) = 0;
    virtual void stop() = 0;
};

class SoundRestoreRecord;

// The Linux backend over libpulse. `server` as libpulse takes it; empty for
// the default server (PULSE_SERVER, then the user's own). With a record, each
// start writes down the server's defaults before it changes the server, and
// a stop that takes the devices away clears the record again. The devices
// carry the mark of this copy's data folder (HomePaths::dataFolderMark).
std::shared_ptr<AudioCaptureDevice> makePulseAudioCaptureDevice(std::string server = "",
                                                                std::shared_ptr<SoundRestoreRecord> record = nullptr);

}  // namespace tarnwick
