#pragma once
// The Thunderbolt-or-USB choice: the user's preferred link type, the link
// manager that turns preference, requested mode and detection into the mode
// the app runs in, the measurement rule between the best Thunderbolt and the
// best USB measurement, and each session's link selector.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "links/ColourModeChoice.hpp"
#include "links/LocalLinkInterface.hpp"
#include "links/PathProbe.hpp"
#include "links/USBLinkManager.hpp"
#include "platform/Published.hpp"

namespace tarnwick {

class UserDefaults;

enum class PreferredLinkType { automatic, thunderbolt, usbSuperSpeed };
std::string_view toString(PreferredLinkType type);
std::optional<PreferredLinkType> preferredLinkTypeFromString(std::string_view text);

inline constexpr const char* kPreferredLinkTypeKey = "app.tarnwick.preferences.preferredLinkType";

// Exact raw values only; anything else (or nothing) is automatic.
PreferredLinkType loadPreferredLinkType(const UserDefaults& defaults);
// Stores the raw value text.
void storePreferredLinkType(UserDefaults& defaults, PreferredLinkType type);

struct USBPictureProfile {
    double bitrateBitsPerSecond = 0;
    ColourModeChoice colourMode = ColourModeChoice::standard;

    USBPictureProfile() = default;
    USBPictureProfile(double linkBitsPerSecond, bool allowTenBit);
    bool operator==(const USBPictureProfile&) const = default;
};

struct LinkThroughputResult {
    int64_t payloadSize = 0;
    double elapsedTime = 0;
    TarnUSBLinkMode selectedTransport = TarnUSBLinkMode::automatic;
    double effectiveGbps = 0;
    bool operator==(const LinkThroughputResult&) const = default;
    std::string description() const;
};

// The "TK_PREFER_LINK" lab override, read once per process.
struct LinkLabOverride {
    bool labUSB = false;
    bool labThunderbolt = false;
    static LinkLabOverride fromText(std::optional<std::string_view> text);
    static const LinkLabOverride& process();
};

class LinkManager {
public:
    struct DetectedLinks {
        bool thunderbolt = false;
        bool usbSuperSpeed = false;
        bool operator==(const DetectedLinks&) const = default;
    };

    LinkManager(std::function<bool()> thunderboltIsDetected, std::function<bool()> usbSuperSpeedIsDetected,
                LinkLabOverride lab = LinkLabOverride::process());

    std::function<bool()> thunderboltIsDetected;
    std::function<bool()> usbSuperSpeedIsDetected;
    std::function<std::vector<LocalLinkInterface>()> localInterfacesProvider;
    bool preferUSBSuperSpeedEnabled = false;
    TarnUSBLinkMode requestedMode = TarnUSBLinkMode::automatic;
    TarnUSBLinkMode mode = TarnUSBLinkMode::thunderboltPreferred;
    std::map<TarnUSBLinkMode, double> measuredThroughputGbps;
    std::map<TarnUSBLinkMode, LinkThroughputResult> throughputResults;
    USBPictureProfile pictureProfile{3'000'000'000.0, true};
    bool labUSB = false;
    bool labThunderbolt = false;

    void setPreferUSBSuperSpeed(bool enabled);
    void setRequestedMode(TarnUSBLinkMode requested);
    void refresh();
    DetectedLinks detectedLinks() const;
    TarnUSBLinkMode automaticMode() const;
    bool wantsUSBSuperSpeed() const;

    // The measurement rule between the best Thunderbolt and the best USB figure.
    static ConnectionMeasurement cableChoice(const std::vector<ConnectionMeasurement>& measurements,
                                             const ConnectionMeasurement& chosen, bool enabled);

private:
    void recomputeMode();
};

class LinkSelector {
public:
    enum class Link { thunderbolt, usb };

    std::optional<Link> currentLink;
    int64_t retryAttempt = 0;
    Published<std::optional<TransportKind>> linkKind;

    std::optional<Link> select(const std::vector<Link>& available);
};

}  // namespace tarnwick
