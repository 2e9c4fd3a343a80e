// The plug-in's factory, its interface table, reference counting and start.

#include <cstring>
#include <ctime>

#include "audio-driver/TarnwickAudioState.hpp"

namespace tarnwick_audio {

namespace {

bool sameUuid(const tk_uuid& a, const tk_uuid& b) { return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0; }

int32_t QueryInterface(tk_driver_ref driver, tk_uuid uuid, void** out) {
    if (driver != gInterfacePtr || !out) return TK_ERR_ILLEGAL_OPERATION;
    const tk_uuid unknown = TK_UNKNOWN_INTERFACE_UUID;
    const tk_uuid driverInterface = TK_DRIVER_INTERFACE_UUID;
    if (!sameUuid(uuid, unknown) && !sameUuid(uuid, driverInterface)) return TK_E_NOINTERFACE;
    {
        std::lock_guard hold(gLock);
        ++gRefCount;
    }
    *out = const_cast<tk_driver_interface*>(gInterfacePtr);
    return TK_OK;
}

uint32_t AddRef(tk_driver_ref driver) {
    if (driver != gInterfacePtr) return 0;
    std::lock_guard hold(gLock);
    return ++gRefCount;
}

uint32_t Release(tk_driver_ref driver) {
    if (driver != gInterfacePtr) return 0;
    std::lock_guard hold(gLock);
    if (gRefCount > 0) --gRefCount;
    return gRefCount;  // nothing is freed: the state lives as long as the process
}

tk_status Initialize(tk_driver_ref driver, const tk_host_interface* host) {
    if (driver != gInterfacePtr) return TK_ERR_BAD_OBJECT;
    gHost.store(host, std::memory_order_release);
    // The host clock counts nanoseconds: one tick a nanosecond.
    gTicksPerFrame.store(1e9 / kSampleRate);
    makeNotifyQueue();
    tk_loop_reset(&gLoop);
    return TK_OK;
}

tk_status CreateDevice(tk_driver_ref, const void*, pid_t, tk_object_id*) { return TK_ERR_UNSUPPORTED_OPERATION; }
tk_status DestroyDevice(tk_driver_ref, tk_object_id) { return TK_ERR_UNSUPPORTED_OPERATION; }
tk_status AddDeviceClient(tk_driver_ref, tk_object_id, pid_t) { return TK_OK; }
tk_status RemoveDeviceClient(tk_driver_ref, tk_object_id, pid_t) { return TK_OK; }
tk_status PerformConfigChange(tk_driver_ref, tk_object_id, uint64_t, void*) { return TK_OK; }
tk_status AbortConfigChange(tk_driver_ref, tk_object_id, uint64_t, void*) { return TK_OK; }

}  // namespace

const tk_driver_interface gInterface = {
    QueryInterface,     AddRef,           Release,          Initialize,         CreateDevice,
    DestroyDevice,      AddDeviceClient,  RemoveDeviceClient, PerformConfigChange, AbortConfigChange,
    HasProperty,        IsPropertySettable, GetPropertyDataSize, GetPropertyData, SetPropertyData,
    StartIO,            StopIO,           GetZeroTimeStamp, WillDoIOOperation,  BeginIOOperation,
    DoIOOperation,      EndIOOperation,
};
const tk_driver_interface* const gInterfacePtr = &gInterface;

}  // namespace tarnwick_audio

extern "C" {

TK_EXPORT void* TarnwickAudio_Create(void*, tk_uuid requestedType) {
    const tk_uuid pluginType = TK_PLUGIN_TYPE_UUID;
    if (std::memcmp(requestedType.bytes, pluginType.bytes, sizeof pluginType.bytes) != 0) return nullptr;
    return const_cast<tk_driver_interface*>(tarnwick_audio::gInterfacePtr);
}

TK_EXPORT uint64_t tk_host_time(void) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(now.tv_nsec);
}

}  // extern "C"
