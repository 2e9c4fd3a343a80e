#pragma once
// The one virtual display that stands for a connected receiver: made from the
// receiver's display profile when capture is about to start, given its colour
// profile and remembered mode, and removed when capture stops. Main queue only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "display/ColourProfile.hpp"
#include "display/HDRController.hpp"
#include "protocol/SessionMessages.hpp"
#include "display/VirtualDisplayPlan.hpp"
#include "display/VirtualDisplayPlatform.hpp"
#include "platform/Clock.hpp"
#include "platform/MainQueue.hpp"
#include "platform/QueueChecker.hpp"

namespace tarnwick {

class UserDefaults;
class VirtualDisplayModeMemory;

// What the built-in display's refresh switch is told around a virtual display's
// life; each call takes the session as the key of the streaming session.
struct BuiltinRefreshHooks {
    std::function<void(const void* session)> virtualDisplayWillAppear;
    std::function<void(const void* session)> virtualDisplayDidAppear;
    std::function<void(const void* session)> virtualDisplayWillBeRemoved;
};

struct VirtualDisplayServices {
    std::shared_ptr<VirtualDisplayPlatform> platform;
    std::shared_ptr<ColourProfilePlatform> colourPlatform;
    ColourProfileFolder colourFolder;
    Clock clock;                                 // the main queue's clock
    std::shared_ptr<UserDefaults> defaults;      // the deep-colour word is read here
    VirtualDisplayModeMemory* modeMemory = nullptr;  // the shared memory when null
    BuiltinRefreshHooks builtinRefresh;
    std::optional<std::string> deepColourKey;    // the auto-configured knob's key, when set
    // Off for a test copy of the app (the builder of the services decides):
    // createDisplay then never makes a real display unless one is injected.
    bool makesRealDisplays = true;
};

class ReceiverBackedVirtualDisplaySession : public std::enable_shared_from_this<ReceiverBackedVirtualDisplaySession> {
public:
    explicit ReceiverBackedVirtualDisplaySession(VirtualDisplayServices services);
    ~ReceiverBackedVirtualDisplaySession();

    struct CreateRequest {
        MonitorDisplayProfile profile;
        std::optional<double> refreshRate;
        std::optional<std::string> deepColour;
        std::optional<ModeSize> modeOverride;
        uint32_t productID = defaultReceiverIdentityNumbers.productID;
        uint32_t serialNumber = defaultReceiverIdentityNumbers.serialNumber;
        std::string identity;
        ColourProfileChoice colourProfileChoice;
        std::optional<std::string> receiverColourSpace;
        // The session mirrors this computer's main display (Mirror): the
        // display comes up on it, needing no room beside the screens.
        bool mirrorsMainDisplay = false;
    };
    // True when a display exists at the end; replaces any display held before.
    bool createDisplay(const CreateRequest& request);
    void destroyDisplay();

    const std::shared_ptr<VirtualDisplayObject>& virtualDisplay() const { return virtualDisplay_; }
    DisplayID displayID() const { return displayID_; }
    const std::string& receiverPanelName() const { return receiverPanelName_; }
    const std::string& identityDescription() const { return identityDescription_; }
    bool assignedDisplayP3() const { return assignedDisplayP3_; }
    const std::shared_ptr<HDRController>& hdrController() const { return hdrController_; }

    // Hooks; a new session has none of the three replacements.
    std::function<void()> onDisplaySettingsChanged;
    std::function<bool(const ColourProfileChoice&, const std::optional<std::string>&)> createDisplayOverride;
    struct ColourProfileTarget {
        DisplayID display = 0;
        std::function<bool(const std::filesystem::path&, DisplayID)> assign;
    };
    std::optional<ColourProfileTarget> colourProfileAssignmentTarget;
    std::function<void(const std::string&)> colourProfileLog;

    // Sets the display's mode once the platform lists its modes, retrying every
    // 0.05 s for up to 2 s on the clock; `done` gets the outcome.
    void applyDisplayMode(DisplayID display, std::optional<DisplayModeInfo> remembered, ModeSize size,
                          double refreshRate, std::function<void(bool)> done = {});

    ColourProfileAssigner& colourProfileAssigner() { return colourAssigner_; }

private:
    QueueChecker queueChecker_{MainQueue::get()};
    friend class ColourProfileAssigner;
    void applyDisplayModeAttempt(DisplayID display, std::optional<DisplayModeInfo> remembered, ModeSize size,
                                 double refreshRate, double deadline, std::function<void(bool)> done);
    VirtualDisplayModeMemory& modeMemory();
    bool transferFunctionModesAvailable();
    void didAppear();

    VirtualDisplayServices services_;
    ColourProfileAssigner colourAssigner_;
    std::shared_ptr<VirtualDisplayObject> virtualDisplay_;
    DisplayID displayID_ = 0;
    std::string receiverPanelName_;
    std::string identityDescription_;
    bool assignedDisplayP3_ = false;
    std::shared_ptr<HDRController> hdrController_;
    std::optional<bool> transferFunctionModesAvailable_;
};

}  // namespace tarnwick
