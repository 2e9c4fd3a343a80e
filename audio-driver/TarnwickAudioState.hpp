#pragma once
// The driver's process-wide state, shared by its entry points. The driver is
// one instance per process, made when the library loads and kept until the
// process ends; flags, counters and the volume are atomic words, the iMac
// output's name sits behind its own lock, and the reference count behind
// another. Notices to the host run on one serial queue of the driver's own.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "audio-driver/TarnwickAudioDriver.h"
#include "audio-driver/TarnwickAudioLoop.h"

#define TK_EXPORT __attribute__((visibility("default")))

namespace tarnwick_audio {

constexpr double kSampleRate = 48000.0;
constexpr uint32_t kZeroTimeStampPeriod = 16384;

extern const tk_driver_interface gInterface;
extern const tk_driver_interface* const gInterfacePtr;
extern std::mutex gLock;
extern uint32_t gRefCount;  // guarded by gLock
extern std::atomic<const tk_host_interface*> gHost;
extern std::atomic<double> gTicksPerFrame;  // host ticks per frame, set by Initialize
extern tk_loop gLoop;
extern std::atomic<uint32_t> gIMacPublished;
extern std::atomic<uint32_t> gRemoteVolume;
extern std::atomic<uint32_t> gIOCount[8];
extern std::atomic<uint32_t> gMute;
extern std::atomic<float> gVolumeScalar;
extern std::atomic<uint64_t> gAnchor;

// The entry points of the interface table, by the file that holds them.
bool HasProperty(tk_driver_ref driver, tk_object_id object, pid_t client, const tk_property_address* address);
tk_status IsPropertySettable(tk_driver_ref driver, tk_object_id object, pid_t client, const tk_property_address* address,
                             bool* outSettable);
tk_status GetPropertyDataSize(tk_driver_ref driver, tk_object_id object, pid_t client, const tk_property_address* address,
                              uint32_t qualifierSize, const void* qualifier, uint32_t* outSize);
tk_status GetPropertyData(tk_driver_ref driver, tk_object_id object, pid_t client, const tk_property_address* address,
                          uint32_t qualifierSize, const void* qualifier, uint32_t inSize, uint32_t* outSize,
                          void* outData);
tk_status SetPropertyData(tk_driver_ref driver, tk_object_id object, pid_t client, const tk_property_address* address,
                          uint32_t qualifierSize, const void* qualifier, uint32_t inSize, const void* data);
tk_status StartIO(tk_driver_ref driver, tk_object_id device, uint32_t client);
tk_status StopIO(tk_driver_ref driver, tk_object_id device, uint32_t client);
tk_status GetZeroTimeStamp(tk_driver_ref driver, tk_object_id device, uint32_t client, double* outSampleTime,
                           uint64_t* outHostTime, uint64_t* outSeed);
tk_status WillDoIOOperation(tk_driver_ref driver, tk_object_id device, uint32_t client, uint32_t operation,
                            bool* outWillDo, bool* outWillDoInPlace);
tk_status BeginIOOperation(tk_driver_ref driver, tk_object_id device, uint32_t client, uint32_t operation,
                           uint32_t frameCount, const tk_io_cycle_info* cycle);
tk_status DoIOOperation(tk_driver_ref driver, tk_object_id device, tk_object_id stream, uint32_t client,
                        uint32_t operation, uint32_t frameCount, const tk_io_cycle_info* cycle, void* mainBuffer,
                        void* secondaryBuffer);
tk_status EndIOOperation(tk_driver_ref driver, tk_object_id device, uint32_t client, uint32_t operation,
                         uint32_t frameCount, const tk_io_cycle_info* cycle);

// The iMac output's name as last set, retained for the caller: "iMac" when none is set.
tk_value* copy_output_name();
// Replaces the name (null goes back to "iMac") and queues the name notice.
void set_output_name(tk_value* name);
// Takes the name out (back to "iMac") without a notice; the caller releases what it gets.
tk_value* take_output_name();

// Makes the notice queue once; later calls keep the one made.
void makeNotifyQueue();
// Notices, each queued for the host: the iMac output's name; a control's
// value (a scalar volume also names the decibel value); the device list.
void notifyNameChanged();
void notifyControlChanged(tk_object_id object, uint32_t selector);
void notifyDeviceListChanged();

// Volume curve of the iMac output's volume control: -48 dB to 0 dB.
double scalarToDecibels(double scalar);
double decibelsToScalar(double decibels);

}  // namespace tarnwick_audio
