#include "relays/AudioDriverStatus.hpp"

namespace tarnwick {

BundleInfo builtBundleInfo(std::string appVersion) {
    return [appVersion = std::move(appVersion)](std::string_view key) -> std::optional<std::string> {
        if (key == "AudioDriverVersion") return std::string(TARNWICK_AUDIO_DRIVER_VERSION);
        if (key == "CFBundleShortVersionString") return appVersion;
        return std::nullopt;
    };
}

bool openAudioDriverInstaller(const BundleInfo& bundle, const OpenAddress& open) {
    if (!open) return false;
    const std::string address = audioDriverInstallerURL(bundle);
    // Only an https address reaches the browser, whatever the feed held.
    if (address.rfind("https://", 0) != 0) return false;
    return open(address);
}

AudioDriverStatus::AudioDriverStatus(std::filesystem::path driverFolder, BundleInfo bundle, OpenAddress open)
    : infoFile_(audioDriverInfoFile(driverFolder)), bundle_(std::move(bundle)), open_(std::move(open)) {}

AudioDriverInstallState AudioDriverStatus::refresh() {
    const auto state = audioDriverInstallState(infoFile_, expectedAudioDriverVersion(bundle_));
    if (installState.get() != state) installState.set(state);
    return state;
}

bool AudioDriverStatus::openInstaller() const { return openAudioDriverInstaller(bundle_, open_); }

}  // namespace tarnwick
