#pragma once
// Whether USB dynamic bandwidth is on (the user's stored choice, an
// environment override, or by default whether a SuperSpeed USB link is up),
// and the stored USB link mode.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Published.hpp"

namespace tarnwick {

class UserDefaults;

enum class USBLinkBandwidthChoice { followLink, on, off };

enum class TarnUSBLinkMode { automatic, thunderboltPreferred, thunderboltOnly, usbSuperSpeed };
std::string_view toString(TarnUSBLinkMode mode);
std::optional<TarnUSBLinkMode> tarnUSBLinkModeFromString(std::string_view text);

inline constexpr const char* kUSBLinkDynamicBandwidthKey = "app.tarnwick.preferences.usbLinkDynamicBandwidth";
inline constexpr const char* kUSBLinkModeKey = "app.tarnwick.preferences.usbLinkMode";

class USBLinkManager {
public:
    USBLinkManager(std::shared_ptr<UserDefaults> defaults, std::function<bool()> linkDetector,
                   std::map<std::string, std::string> environment);

    Published<bool> isSuperSpeedLinkDetected{false};
    Published<USBLinkBandwidthChoice> choice{USBLinkBandwidthChoice::followLink};

    USBLinkBandwidthChoice loadChoice() const;
    // Runs the detector once; publishes and returns true when its answer changed.
    bool refreshDetection();
    bool dynamicBandwidthEnabled() const;
    void setDynamicBandwidthEnabled(bool enabled);
    void persistChoice(USBLinkBandwidthChoice value);

private:
    std::shared_ptr<UserDefaults> defaults_;
    std::function<bool()> linkDetector_;
    std::map<std::string, std::string> environment_;
};

// The stored USB link mode, read once when the shared instance is made.
class USBLinkPreferences {
public:
    explicit USBLinkPreferences(std::shared_ptr<UserDefaults> defaults);
    static USBLinkPreferences& shared();
    TarnUSBLinkMode storedMode() const;

private:
    std::shared_ptr<UserDefaults> defaults_;
    mutable std::mutex lock_;
    TarnUSBLinkMode storedMode_ = TarnUSBLinkMode::thunderboltPreferred;
};

}  // namespace tarnwick
