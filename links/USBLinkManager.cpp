#include "links/USBLinkManager.hpp"

#include "platform/UserDefaults.hpp"

namespace tarnwick {

std::string_view toString(TarnUSBLinkMode mode) {
    switch (mode) {
        case TarnUSBLinkMode::automatic: return "automatic";
        case TarnUSBLinkMode::thunderboltPreferred: return "thunderboltPreferred";
        case TarnUSBLinkMode::thunderboltOnly: return "thunderboltOnly";
        case TarnUSBLinkMode::usbSuperSpeed: return "usbSuperSpeed";
    }
    return "automatic";
}

std::optional<TarnUSBLinkMode> tarnUSBLinkModeFromString(std::string_view text) {
    for (auto m : {TarnUSBLinkMode::automatic, TarnUSBLinkMode::thunderboltPreferred, TarnUSBLinkMode::thunderboltOnly,
                   TarnUSBLinkMode::usbSuperSpeed}) {
        if (toString(m) == text) return m;
    }
    return std::nullopt;
}

USBLinkManager::USBLinkManager(std::shared_ptr<UserDefaults> defaults, std::function<bool()> linkDetector,
                               std::map<std::string, std::string> environment)
    : defaults_(std::move(defaults)), linkDetector_(std::move(linkDetector)), environment_(std::move(environment)) {
    choice.set(loadChoice());
}

USBLinkBandwidthChoice USBLinkManager::loadChoice() const {
    auto stored = defaults_ ? defaults_->storedBool(kUSBLinkDynamicBandwidthKey) : std::nullopt;
    if (!stored) return USBLinkBandwidthChoice::followLink;
    return *stored ? USBLinkBandwidthChoice::on : USBLinkBandwidthChoice::off;
}

bool USBLinkManager::refreshDetection() {
    bool detected = linkDetector_ ? linkDetector_() : false;
    return isSuperSpeedLinkDetected.setIfChanged(detected);
}

bool USBLinkManager::dynamicBandwidthEnabled() const {
    if (auto it = environment_.find("TK_USB_ADAPTIVE_BANDWIDTH"); it != environment_.end()) {
        if (it->second == "1") return true;
        if (it->second == "0") return false;
    }
    switch (choice.get()) {
        case USBLinkBandwidthChoice::on: return true;
        case USBLinkBandwidthChoice::off: return false;
        case USBLinkBandwidthChoice::followLink: return isSuperSpeedLinkDetected.get();
    }
    return false;
}

void USBLinkManager::setDynamicBandwidthEnabled(bool enabled) {
    auto value = enabled ? USBLinkBandwidthChoice::on : USBLinkBandwidthChoice::off;
    if (value == choice.get()) return;
    choice.set(value);
    persistChoice(value);
}

void USBLinkManager::persistChoice(USBLinkBandwidthChoice value) {
    if (!defaults_) return;
    if (value == USBLinkBandwidthChoice::followLink) {
        defaults_->removeObject(kUSBLinkDynamicBandwidthKey);
    } else {
        defaults_->set(kUSBLinkDynamicBandwidthKey, DefaultsValue(value == USBLinkBandwidthChoice::on));
    }
}

USBLinkPreferences::USBLinkPreferences(std::shared_ptr<UserDefaults> defaults) : defaults_(std::move(defaults)) {
    auto text = defaults_ ? defaults_->stringForKey(kUSBLinkModeKey) : std::nullopt;
    auto mode = text ? tarnUSBLinkModeFromString(*text) : std::nullopt;
    storedMode_ = mode.value_or(TarnUSBLinkMode::thunderboltPreferred);
}

USBLinkPreferences& USBLinkPreferences::shared() {
    static USBLinkPreferences* instance = new USBLinkPreferences(UserDefaults::standard());
    return *instance;
}

TarnUSBLinkMode USBLinkPreferences::storedMode() const {
    std::lock_guard lock(lock_);
    return storedMode_;
}

}  // namespace tarnwick
