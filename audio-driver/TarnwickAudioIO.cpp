// Starting and stopping IO on the two devices, their shared time line, and
// the two IO operations: what is mixed for the iMac output goes into the
// loop ring, and the capture device reads it back 256 frames behind its
// input time. The IO path takes no lock and allocates nothing.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "audio-driver/TarnwickAudioState.hpp"

namespace tarnwick_audio {

namespace {

constexpr int64_t kCaptureLag = 256;

bool isDevice(tk_object_id device) { return device == TK_OBJECT_IMAC_DEVICE || device == TK_OBJECT_CAPTURE_DEVICE; }

uint32_t runningDevices() {
    return gIOCount[TK_OBJECT_IMAC_DEVICE].load() + gIOCount[TK_OBJECT_CAPTURE_DEVICE].load();
}

// The gain on the way into the ring: full level under remote volume control,
// else silence when muted, else the volume curve.
float writeGain() {
    if (gRemoteVolume.load()) return 1.0f;
    if (gMute.load()) return 0.0f;
    return tk_volume_gain(gVolumeScalar.load());
}

}  // namespace

tk_status StartIO(tk_driver_ref driver, tk_object_id device, uint32_t) {
    if (driver != gInterfacePtr || !isDevice(device)) return TK_ERR_BAD_OBJECT;
    if (gIOCount[device].fetch_add(1) != 0) return TK_OK;
    if (runningDevices() == 1) {
        uint64_t none = 0;
        gAnchor.compare_exchange_strong(none, tk_host_time());  // an anchor still set stays
    }
    if (device == TK_OBJECT_CAPTURE_DEVICE) {
        tk_loop_reset(&gLoop);
        gIMacPublished.store(1);
        notifyDeviceListChanged();
    }
    return TK_OK;
}

tk_status StopIO(tk_driver_ref driver, tk_object_id device, uint32_t) {
    if (driver != gInterfacePtr || !isDevice(device)) return TK_ERR_BAD_OBJECT;
    uint32_t count = gIOCount[device].load();
    do {
        if (count == 0) return TK_ERR_ILLEGAL_OPERATION;  // a stop without a start
    } while (!gIOCount[device].compare_exchange_weak(count, count - 1));
    if (count - 1 != 0) return TK_OK;
    if (device == TK_OBJECT_CAPTURE_DEVICE) {
        gIMacPublished.store(0);
        gRemoteVolume.store(0);
        tk_value_release(take_output_name());
        notifyNameChanged();
        notifyDeviceListChanged();
    }
    if (runningDevices() == 0) gAnchor.exchange(0);
    return TK_OK;
}

tk_status GetZeroTimeStamp(tk_driver_ref driver, tk_object_id device, uint32_t, double* outSampleTime,
                           uint64_t* outHostTime, uint64_t* outSeed) {
    if (driver != gInterfacePtr || !isDevice(device)) return TK_ERR_BAD_OBJECT;
    uint64_t anchor = gAnchor.load();
    if (anchor == 0) anchor = tk_host_time();
    const double period = gTicksPerFrame.load() * kZeroTimeStampPeriod;
    const uint64_t now = tk_host_time();
    const uint64_t periods = now > anchor && period >= 1.0 ? static_cast<uint64_t>(double(now - anchor) / period) : 0;
    if (outSampleTime) *outSampleTime = static_cast<double>(periods * kZeroTimeStampPeriod);
    if (outHostTime) *outHostTime = anchor + static_cast<uint64_t>(double(periods) * period);
    if (outSeed) *outSeed = 1;
    return TK_OK;
}

tk_status WillDoIOOperation(tk_driver_ref driver, tk_object_id device, uint32_t, uint32_t operation, bool* outWillDo,
                            bool* outWillDoInPlace) {
    if (driver != gInterfacePtr || !isDevice(device) || !outWillDo || !outWillDoInPlace) return TK_ERR_BAD_OBJECT;
    *outWillDo = (device == TK_OBJECT_IMAC_DEVICE && operation == TK_IO_WRITE_MIX) ||
                 (device == TK_OBJECT_CAPTURE_DEVICE && operation == TK_IO_READ_INPUT);
    *outWillDoInPlace = true;
    return TK_OK;
}

tk_status BeginIOOperation(tk_driver_ref driver, tk_object_id device, uint32_t, uint32_t, uint32_t,
                           const tk_io_cycle_info*) {
    if (driver != gInterfacePtr || !isDevice(device)) return TK_ERR_BAD_OBJECT;
    return TK_OK;
}

tk_status EndIOOperation(tk_driver_ref driver, tk_object_id device, uint32_t, uint32_t, uint32_t,
                         const tk_io_cycle_info*) {
    if (driver != gInterfacePtr || !isDevice(device)) return TK_ERR_BAD_OBJECT;
    return TK_OK;
}

tk_status DoIOOperation(tk_driver_ref driver, tk_object_id device, tk_object_id, uint32_t, uint32_t operation,
                        uint32_t frameCount, const tk_io_cycle_info* cycle, void* mainBuffer, void*) {
    if (driver != gInterfacePtr || !isDevice(device) || !cycle || !mainBuffer) return TK_ERR_BAD_OBJECT;
    const auto frames = static_cast<int32_t>(std::min<uint32_t>(frameCount, INT32_MAX));
    if (device == TK_OBJECT_IMAC_DEVICE && operation == TK_IO_WRITE_MIX) {
        const auto t = static_cast<int64_t>(cycle->output_time.sample_time);
        tk_loop_write(&gLoop, t, static_cast<const float*>(mainBuffer), frames, writeGain());
    } else if (device == TK_OBJECT_CAPTURE_DEVICE && operation == TK_IO_READ_INPUT) {
        const auto t = static_cast<int64_t>(cycle->input_time.sample_time) - kCaptureLag;
        tk_loop_read(&gLoop, t, static_cast<float*>(mainBuffer), frames);
    }
    return TK_OK;
}

}  // namespace tarnwick_audio
