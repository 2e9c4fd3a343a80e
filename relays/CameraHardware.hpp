#pragma once
// The camera devices of this computer as a client sees them: numbered
// objects with properties (the system object's device list, a device's unique
// identifier and streams, a stream's name and the sink stream's watching
// property), a stream's start and stop, and the sink stream's buffer queue.
// Calls are synchronous and answer on the calling thread; a status of 0 is
// success. An object that is gone reads as absent. The Linux backend talks to
// the camera extension over its Unix socket; tests pass their own.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "relays/CameraPicture.hpp"

namespace tarnwick {

// A sink stream's buffer queue while a client holds it.
class CameraBufferQueue {
public:
    virtual ~CameraBufferQueue() = default;
    // Status 0 when the picture was queued; kCameraQueueFull when the queue
    // already holds what it can (the picture is not taken).
    virtual int32_t enqueue(const CameraPicturePtr& picture, uint64_t hostTimeNanoseconds) = 0;
};

inline constexpr int32_t kCameraQueueFull = 0x66756c6c;  // 'full'

class CameraHardware {
public:
    virtual ~CameraHardware() = default;
    virtual std::vector<uint32_t> devices() = 0;
    virtual std::optional<std::string> deviceUID(uint32_t device) = 0;
    virtual std::vector<uint32_t> streams(uint32_t device) = 0;
    virtual std::optional<std::string> streamName(uint32_t stream) = 0;
    // The sink stream's watching property; absent when the stream has none.
    virtual std::optional<std::string> watching(uint32_t stream) = 0;
    // The buffer queue of a sink stream: status 0 with a queue, else a failing status.
    virtual int32_t copyBufferQueue(uint32_t stream, std::shared_ptr<CameraBufferQueue>& queue) = 0;
    virtual int32_t startStream(uint32_t device, uint32_t stream) = 0;
    virtual int32_t stopStream(uint32_t device, uint32_t stream) = 0;
};

// The camera extension's socket, "<$XDG_RUNTIME_DIR>/tarnwick-camera/extension.sock";
// none without a usable runtime folder.
std::optional<std::string> cameraExtensionSocketPath();

// The Linux backend: a client of the camera extension's socket. It connects
// on first use and again after the extension went away.
std::shared_ptr<CameraHardware> makeSocketCameraHardware(std::string socketPath);

// The extension at `socketPath` answers a request now.
bool cameraExtensionAnswers(const std::string& socketPath);
// An extension listens at `socketPath` (it may be slow to answer, as on a busy machine).
bool cameraExtensionListens(const std::string& socketPath);
// Asks the extension to end; true when it agreed (only the app may ask).
bool askCameraExtensionToQuit(const std::string& socketPath);
// The app executable the extension at `socketPath` serves: the one copy of
// the app whose pictures and quit it takes. None when no extension answers or
// it does not say.
std::optional<std::string> cameraExtensionServedApp(const std::string& socketPath);

}  // namespace tarnwick
