/*
 * Builds the sound device status over a PulseAudio capture device and asks it for a refresh before
 * returning it.
 */
#include "app/AudioDriverWiring.hpp"

#include "platform/DispatchQueue.hpp"
#include "platform/MainQueue.hpp"
#include "relays/AudioCaptureDevice.hpp"
#include "relays/AudioDriverStatus.hpp"

namespace tarnwick {

std::shared_ptr<AudioDriverStatus> makeAudioDriverStatus(std::shared_ptr<DispatchQueue> mainQueue) {
    auto capture = makePulseAudioCaptureDevice();
    // The probe owns a share of the capture device, keeping it alive after this function returns.
    auto status = std::make_shared<AudioDriverStatus>([capture] { return capture->present(); },
                                                      DispatchQueue::make("app.tarnwick.audio.check"), mainQueue ? std::move(mainQueue) : MainQueue::get());
    status->refresh();
    return status;
}

}  // namespace tarnwick
