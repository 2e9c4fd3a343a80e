#pragma once
// The app's audio driver check: one status for the process, read once at the
// start and again whenever a page asks, with the installer opened in the
// desktop's browser (https only).

#include <memory>

namespace tarnwick {

class AudioDriverStatus;

// The status over "audio-driver" of the data folder and this build's facts, read once.
std::shared_ptr<AudioDriverStatus> makeAudioDriverStatus();

}  // namespace tarnwick
