#pragma once
// The port behind which the platform makes a virtual display: a descriptor
// (identity, size, colorimetry), settings with one or two modes, and the mode
// list of a display once it is online. The X11 backend makes a RandR monitor of
// the X screen; tests use a scripted stand-in.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/DisplayGeometry.hpp"

namespace tarnwick {

struct VirtualDisplayDescriptor {
    std::string name;
    uint32_t vendorID = 0;
    uint32_t productID = 0;
    uint32_t serialNumber = 0;
    uint32_t maxPixelsWide = 0;
    uint32_t maxPixelsHigh = 0;
    DisplayPoint whitePoint;
    DisplayPoint redPrimary;
    DisplayPoint greenPrimary;
    DisplayPoint bluePrimary;
    double widthMillimetres = 0;
    double heightMillimetres = 0;
    std::map<std::string, double> displayInfo;
    bool operator==(const VirtualDisplayDescriptor&) const = default;
};

// One mode handed to the platform, in points.
struct VirtualDisplayModeSpec {
    uint32_t width = 0;
    uint32_t height = 0;
    double refreshRate = 0;
    std::optional<uint32_t> transferFunction;
    bool operator==(const VirtualDisplayModeSpec&) const = default;
};

struct VirtualDisplaySettings {
    bool hiDPI = false;
    std::optional<double> refreshDeadline;
    bool isReference = false;
    std::vector<VirtualDisplayModeSpec> modes;
    // The display comes up mirroring the main display (Mirror) where the
    // platform can make it so at once, else beside the displays there.
    bool mirrorsMainDisplay = false;
    bool operator==(const VirtualDisplaySettings&) const = default;
};

// A mode as the platform lists it for an online display.
struct DisplayModeInfo {
    int64_t pointWidth = 0;
    int64_t pointHeight = 0;
    int64_t pixelWidth = 0;
    int64_t pixelHeight = 0;
    double refreshRate = 0;
    bool operator==(const DisplayModeInfo&) const = default;
};

// The reconfiguration flag that says a display's mode was set.
inline constexpr uint32_t displaySetModeFlag = 8;

// One virtual display; releasing the last reference removes it.
class VirtualDisplayObject {
public:
    virtual ~VirtualDisplayObject() = default;
    // Applies the settings; false when the platform refuses them.
    virtual bool applySettings(const VirtualDisplaySettings& settings) = 0;
    // 0 until settings were applied.
    virtual DisplayID displayID() const = 0;
};

class VirtualDisplayPlatform {
public:
    virtual ~VirtualDisplayPlatform() = default;

    // Null when the platform refuses the descriptor.
    virtual std::shared_ptr<VirtualDisplayObject> createDisplay(const VirtualDisplayDescriptor& descriptor) = 0;
    // Whether modes carry a transfer function here (asked once, then cached by the caller).
    virtual bool isModeInitialiserWithTransferFunctionAvailable() = 0;
    // Whether a mode can be made of these values.
    virtual bool canMakeMode(const VirtualDisplayModeSpec& mode) = 0;

    // Every mode of an online display, duplicate low-resolution modes included.
    virtual std::vector<DisplayModeInfo> copyAllModes(DisplayID display) = 0;
    virtual bool setDisplayMode(DisplayID display, const DisplayModeInfo& mode) = 0;
    virtual std::optional<DisplayModeInfo> currentMode(DisplayID display) = 0;

    // What the platform made; 0 / false where it cannot tell.
    virtual uint32_t bitsPerSample(DisplayID display) = 0;
    virtual bool supportsHDRMode(DisplayID display) = 0;

    // Registers a display reconfiguration callback (display, flags): the
    // registration's number, or 0 when it could not be registered (the caller
    // retries on a later creation).
    virtual uint64_t registerReconfigurationCallback(std::function<void(DisplayID, uint32_t)> callback) = 0;
    // Ends a registration: once this returns its callback is not called again.
    virtual void removeReconfigurationCallback(uint64_t registration) = 0;
};

}  // namespace tarnwick
