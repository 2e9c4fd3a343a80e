#pragma once
// The app's client of the "iMac Camera" device: finds the device and its sink
// stream "iMac Camera Feed" (and finds them again after the extension
// restarted), starts the sink stream on the first picture, queues pictures
// without ever waiting, stops the stream, and reads whether some app watches.
// Owned by the camera bridge and called on the main queue; every call holds
// the feeder's lock throughout.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "relays/CameraHardware.hpp"

namespace tarnwick {

inline constexpr const char* kCameraDeviceUID = "app.tarnwick.imaccamera.device";
inline constexpr const char* kCameraSinkStreamName = "iMac Camera Feed";

// "'xxxx' (n)" when every byte of the status is printable, else the decimal status.
std::string cameraStatusText(int32_t status);

class CameraSinkFeeder {
public:
    using HostClock = std::function<uint64_t()>;  // host time, nanoseconds
    CameraSinkFeeder(std::shared_ptr<CameraHardware> hardware, HostClock hostClock = nullptr);

    // True when the picture was queued.
    bool enqueue(const CameraPicturePtr& picture);
    // True when the sink stream's watching property reads "1". Never starts the stream.
    bool isWatched();
    // Stops the sink stream when this feeder started it, and lets go of its queue.
    void stop();

private:
    bool locate();         // lock held
    bool ensureStarted();  // lock held
    void logStartFailure(const char* what, int32_t status);

    const std::shared_ptr<CameraHardware> hardware_;
    const HostClock hostClock_;
    std::mutex lock_;
    uint32_t device_ = 0;                        // guarded by lock_
    uint32_t sink_ = 0;                          // guarded by lock_
    std::shared_ptr<CameraBufferQueue> queue_;   // guarded by lock_
    bool started_ = false;                       // guarded by lock_
    std::optional<int32_t> startFailureSaid_;    // guarded by lock_
};

}  // namespace tarnwick
