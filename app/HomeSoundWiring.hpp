#pragma once
// The home window's sound page for each iMac: its values from the session,
// the sound facts (the driver's capture device, the iMac output's name) read
// on a queue of their own because the sound server may keep a caller
// waiting, and the installed driver's state, read again when the page
// appears; its play switch, volume and the driver's installer. The page reads
// only published values while it draws. Main queue only; it must not outlive
// the seams.

#include <functional>
#include <memory>

#include "ui/home/HomeSoundPage.hpp"

namespace tarnwick {

class AudioDriverStatus;
class DispatchQueue;
struct ServiceSeams;

struct HomeSoundPorts {
    // Asks the sound server; called on the sound queue only.
    std::function<HomeSoundFacts()> readFacts;
    std::shared_ptr<DispatchQueue> soundQueue;  // none: read on the caller's queue
};

// This desktop's: the audio driver's devices on the sound server.
HomeSoundPorts desktopHomeSoundPorts();

// Keeps what it needs in the seams' page source.
void wireHomeSoundPage(ServiceSeams& seams, std::shared_ptr<DispatchQueue> mainQueue,
                       std::shared_ptr<AudioDriverStatus> driver, HomeSoundPorts ports);

}  // namespace tarnwick
