#pragma once
// The installed audio driver as the app's sound pages and set-up see it: its
// install state against the version this build expects, published, and the
// opening of the driver's installer package for this app's version.
//
// `refresh` reads the information file, the bundle's facts and the
// environment afresh, so a driver put in place while the app runs is seen at
// the next call. `openInstaller` hands the installer's https address to the
// opener (the desktop's browser); nothing is downloaded or run here. Both are
// called on the main queue; nothing here throws.

#include <filesystem>
#include <functional>
#include <string>

#include "platform/Published.hpp"
#include "relays/AudioDriverCheck.hpp"

namespace tarnwick {

// Opens an address with the desktop's default handler; false when it could not.
using OpenAddress = std::function<bool(const std::string& address)>;

// The bundle facts the check reads, as this build gives them: the driver
// version it was built with and `appVersion`; no feed address of its own.
BundleInfo builtBundleInfo(std::string appVersion);

// Opens the installer package's address for this app's version; false when
// there is no https address or the opener refuses it.
bool openAudioDriverInstaller(const BundleInfo& bundle, const OpenAddress& open);

class AudioDriverStatus {
public:
    // `driverFolder`: "audio-driver" of the data folder, where the driver is installed.
    AudioDriverStatus(std::filesystem::path driverFolder, BundleInfo bundle, OpenAddress open);

    Published<AudioDriverInstallState> installState{AudioDriverInstallState::missing};

    // Reads the installed driver again and publishes its state when it changed.
    AudioDriverInstallState refresh();
    bool openInstaller() const;

private:
    std::filesystem::path infoFile_;
    BundleInfo bundle_;
    OpenAddress open_;
};

}  // namespace tarnwick
