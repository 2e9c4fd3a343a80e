#pragma once
// The app's sound device check: one status for the process, asked at the
// start and again whenever a page asks, answered by the sound server the
// app's iMac output lives on, off the main queue.

#include <memory>

namespace tarnwick {

class AudioDriverStatus;
class DispatchQueue;

// Answers arrive on `mainQueue`.
std::shared_ptr<AudioDriverStatus> makeAudioDriverStatus(std::shared_ptr<DispatchQueue> mainQueue);

}  // namespace tarnwick
