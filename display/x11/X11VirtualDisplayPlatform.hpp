#pragma once
// Virtual displays on X11: a RandR 1.5 monitor of the X screen, named as the
// display is named, beside the monitors already there. The screen grows to
// hold it (up to the server's maximum) and the monitor goes when the display
// is released.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "display/ReceiverBackedVirtualDisplaySession.hpp"
#include "display/VirtualDisplayPlatform.hpp"

namespace tarnwick {

namespace x11 {
class Server;
}

class X11VirtualDisplayPlatform : public VirtualDisplayPlatform {
public:
    // Null when the X server cannot be reached or lacks RandR 1.5.
    static std::shared_ptr<X11VirtualDisplayPlatform> connect(const std::string& displayName = {});
    explicit X11VirtualDisplayPlatform(std::shared_ptr<x11::Server> server);

    std::shared_ptr<VirtualDisplayObject> createDisplay(const VirtualDisplayDescriptor& descriptor) override;
    bool isModeInitialiserWithTransferFunctionAvailable() override;
    bool canMakeMode(const VirtualDisplayModeSpec& mode) override;
    std::vector<DisplayModeInfo> copyAllModes(DisplayID display) override;
    bool setDisplayMode(DisplayID display, const DisplayModeInfo& mode) override;
    std::optional<DisplayModeInfo> currentMode(DisplayID display) override;
    uint32_t bitsPerSample(DisplayID display) override;
    bool supportsHDRMode(DisplayID display) override;
    uint64_t registerReconfigurationCallback(std::function<void(DisplayID, uint32_t)> callback) override;
    void removeReconfigurationCallback(uint64_t registration) override;

private:
    class Display;
    std::shared_ptr<x11::Server> server_;
    std::mutex callbacksMutex_;
    uint64_t lastRegistration_ = 0;  // guarded by callbacksMutex_
    std::map<uint64_t, std::function<void(DisplayID, uint32_t)>> callbacks_;  // guarded by callbacksMutex_
};

// The virtual-display services a process builds on X11: the display's virtual
// display and colour platforms, and for a test copy of the app no real displays.
VirtualDisplayServices systemVirtualDisplayServices(const std::string& displayName = {});

}  // namespace tarnwick
