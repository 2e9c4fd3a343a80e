/*
 * Feeds pictures to the sink stream of a camera device. Each enqueue checks or finds the device,
 * starts the stream if it is not running, then hands the picture to the queue with the current
 * host time. The ids, the queue and the started flag are kept between calls and dropped together
 * once the device stops answering with its UID, so a later picture starts the stream again. The
 * public calls take the lock and the private helpers rely on it being held.
 */
#include "relays/CameraSinkFeeder.hpp"

#include <fmt/format.h>

#include <chrono>

#include "platform/Log.hpp"

namespace tarnwick {

namespace {

uint64_t monotonicNanoseconds() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

}  // namespace

// The status is read as four bytes, highest first: 0x6E6F7065 gives "'nope' (1852797029)". One
// unprintable byte is enough for the plain decimal, so -50 gives "-50".
std::string cameraStatusText(int32_t status) {
    const auto bits = uint32_t(status);
    std::string code;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = char((bits >> shift) & 0xFF);
        if (c < 32 || c > 126) return fmt::format("{}", status);
        code.push_back(c);
    }
    return fmt::format("'{}' ({})", code, status);
}

CameraSinkFeeder::CameraSinkFeeder(std::shared_ptr<CameraHardware> hardware, HostClock hostClock)
    : hardware_(std::move(hardware)), hostClock_(hostClock ? std::move(hostClock) : HostClock(monotonicNanoseconds)) {}

bool CameraSinkFeeder::locate() {
    if (device_ != 0 && sink_ != 0 && hardware_->deviceUID(device_) == std::optional<std::string>(kCameraDeviceUID))
        return true;
    queue_.reset();
    device_ = 0;
    sink_ = 0;
    started_ = false;
    for (const uint32_t device : hardware_->devices()) {
        if (hardware_->deviceUID(device) != std::optional<std::string>(kCameraDeviceUID)) continue;
        for (const uint32_t stream : hardware_->streams(device)) {
            if (hardware_->streamName(stream) != std::optional<std::string>(kCameraSinkStreamName)) continue;
            device_ = device;
            sink_ = stream;
            return true;
        }
    }
    return false;
}

bool CameraSinkFeeder::ensureStarted() {
    if (started_ && queue_) return true;
    std::shared_ptr<CameraBufferQueue> queue;
    const int32_t status = hardware_->copyBufferQueue(sink_, queue);
    if (status != 0 || !queue) {
        logStartFailure("its queue", status);
        return false;
    }
    queue_ = std::move(queue);
    // The stream is started only once its queue is in hand. If the start fails the queue is
    // dropped again, so the next picture retries both steps.
    if (const int32_t started = hardware_->startStream(device_, sink_); started != 0) {
        queue_.reset();
        logStartFailure("the stream", started);
        return false;
    }
    started_ = true;
    startFailureSaid_.reset();
    return true;
}

void CameraSinkFeeder::logStartFailure(const char* what, int32_t status) {
    // Retries come with each picture, so a status equal to the last one logged stays silent,
    // whichever step it came from. A successful start clears the memory.
    if (startFailureSaid_ == status) return;
    startFailureSaid_ = status;
    Log("connection").error("camera: the iMac Camera's feed did not start ({}: {})", what, cameraStatusText(status));
}

bool CameraSinkFeeder::enqueue(const CameraPicturePtr& picture) {
    std::lock_guard guard(lock_);
    if (!picture || !locate() || !ensureStarted() || !queue_) return false;
    return queue_->enqueue(picture, hostClock_()) == 0;
}

bool CameraSinkFeeder::isWatched() {
    std::lock_guard guard(lock_);
    if (!locate()) return false;
    return hardware_->watching(sink_) == std::optional<std::string>("1");
}

void CameraSinkFeeder::stop() {
    std::lock_guard guard(lock_);
    // Uses the remembered ids without looking the device up again, and keeps them for the next
    // enqueue.
    if (started_ && device_ != 0 && sink_ != 0) hardware_->stopStream(device_, sink_);
    started_ = false;
    queue_.reset();
}

}  // namespace tarnwick
