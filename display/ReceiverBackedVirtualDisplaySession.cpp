/*
 * Creates a virtual display for a receiver, brings it into the wanted mode and clears its state on
 * removal. createDisplay removes any earlier display, builds a descriptor and settings, has the
 * platform make the display, and only then stores it and starts colour assignment and mode
 * selection. The mode may not be settable at once, so applyDisplayModeAttempt reschedules itself
 * through the clock until a deadline. Creation and removal must run on the session's queue, and
 * the session must be owned by a shared_ptr, because it hands out shared and weak pointers to
 * itself.
 */
#include "display/ReceiverBackedVirtualDisplaySession.hpp"

#include <fmt/format.h>

#include "display/VirtualDisplayModeMemory.hpp"
#include "platform/CategoryLogs.hpp"
#include "platform/Log.hpp"
#include "platform/QueueChecker.hpp"
#include "platform/UserDefaults.hpp"

namespace tarnwick {
namespace {

constexpr double applyModeDeadlineSeconds = 2.0;
// With the 2-second deadline this allows roughly 40 attempts.
constexpr double applyModeRetrySeconds = 0.05;
constexpr double pixelsPerInch = 218.0;

std::string hexadecimal(uint32_t value) { return fmt::format("{:x}", value); }

}  // namespace

// colourAssigner_ reads from services_, not from the parameter that was moved away, so services_
// must be declared before it in the class.
ReceiverBackedVirtualDisplaySession::ReceiverBackedVirtualDisplaySession(VirtualDisplayServices services)
    : services_(std::move(services)),
      colourAssigner_(services_.colourPlatform, services_.colourFolder, services_.clock.schedule),
      hdrController_(std::make_shared<HDRController>(HDRCapability{1.0, false})) {}

ReceiverBackedVirtualDisplaySession::~ReceiverBackedVirtualDisplaySession() = default;

// An injected memory takes precedence over the shared one. Callers go through here so that
// loading, tracking and untracking use the same object.
VirtualDisplayModeMemory& ReceiverBackedVirtualDisplaySession::modeMemory() {
    return services_.modeMemory ? *services_.modeMemory : VirtualDisplayModeMemory::shared();
}

bool ReceiverBackedVirtualDisplaySession::transferFunctionModesAvailable() {
    // The platform is asked once and the answer, a no included, is kept for the life of the
    // session.
    if (!transferFunctionModesAvailable_)
        transferFunctionModesAvailable_ = services_.platform && services_.platform->isModeInitialiserWithTransferFunctionAvailable();
    return *transferFunctionModesAvailable_;
}

// Ends what virtualDisplayWillAppear began. createDisplay calls it on failure as well, so the
// refresh hooks get their closing call either way.
void ReceiverBackedVirtualDisplaySession::didAppear() {
    if (services_.builtinRefresh.virtualDisplayDidAppear) services_.builtinRefresh.virtualDisplayDidAppear(this);
}

bool ReceiverBackedVirtualDisplaySession::createDisplay(const CreateRequest& request) {
    TW_ASSERT_ON_QUEUE(queueChecker_);
    const auto& profile = request.profile;
    // With a target set, no display is made: only the colour profile is assigned to the target's
    // display.
    if (colourProfileAssignmentTarget) {
        colourAssigner_.assign(colourProfileAssignmentTarget->display, request.colourProfileChoice,
                               request.receiverColourSpace, shared_from_this());
        return true;
    }
    // The override replaces everything below, including the removal of the earlier display, and
    // its result is returned as it is.
    if (createDisplayOverride) return createDisplayOverride(request.colourProfileChoice, request.receiverColourSpace);
    if (!services_.makesRealDisplays) {
        displayLog().info("Tarnwick: a test copy never creates a real virtual display (inject createDisplay)");
        return false;
    }
    if (!services_.platform) {
        displayLog().error("Tarnwick: no virtual display service on this desktop");
        return false;
    }
    // A session holds one display at a time. From here on a failed creation leaves it with none,
    // as the old one is already gone.
    destroyDisplay();

    double refreshRate = request.refreshRate.value_or(profile.refreshRate);
    std::string fallback;
    // The result is compared with the override below: if the check settled on another size, the
    // override does not switch on HiDPI by itself.
    ModeSize size = checkedModeSize(profile, request.modeOverride, &fallback);
    if (!fallback.empty()) displayLog().info("{}", fallback);
    // A render-matched mode is drawn at twice its size: its backing is the stream's.
    const bool hiDPI = profile.hiDPI || (request.modeOverride && size == *request.modeOverride);

    // Tested before the casts to 32 bits, where a width of −1 would turn into 4294967295.
    if (profile.panelWidth < 0 || profile.panelHeight < 0 || profile.panelWidth > UINT32_MAX ||
        profile.panelHeight > UINT32_MAX) {
        displayLog().error("Tarnwick: panel {}x{} does not fit a virtual display", profile.panelWidth, profile.panelHeight);
        return false;
    }
    VirtualDisplayDescriptor descriptor;
    descriptor.vendorID = 0xEEEE;
    descriptor.productID = request.productID;
    descriptor.serialNumber = request.serialNumber;
    descriptor.maxPixelsWide = static_cast<uint32_t>(profile.panelWidth);
    descriptor.maxPixelsHigh = static_cast<uint32_t>(profile.panelHeight);
    descriptor.whitePoint = {0.3125, 0.3291};
    descriptor.redPrimary = {0.6797, 0.3203};
    descriptor.greenPrimary = {0.2559, 0.6983};
    descriptor.bluePrimary = {0.1494, 0.0557};
    // Derives a physical size from a fixed density: 2560 pixels / 218 × 25.4 is about 298 mm.
    descriptor.widthMillimetres = static_cast<double>(profile.panelWidth) / pixelsPerInch * 25.4;
    descriptor.heightMillimetres = static_cast<double>(profile.panelHeight) / pixelsPerInch * 25.4;
    // The name has to reflect the HiDPI state in effect, which may differ from the profile's; the
    // copy leaves the request untouched.
    MonitorDisplayProfile named = profile;
    named.hiDPI = hiDPI;
    descriptor.name = virtualDisplayName(named, size);

    VirtualDisplayEnvironment environment = readVirtualDisplayEnvironment();
    descriptor.displayInfo = environment.info;

    // Each return after this call must go through didAppear first, or the refresh hooks would miss
    // the end of the change.
    if (services_.builtinRefresh.virtualDisplayWillAppear) services_.builtinRefresh.virtualDisplayWillAppear(this);

    // The handle stays local until the checks below have passed, so a failed creation leaves
    // virtualDisplay_ empty and displayID_ at 0.
    auto display = services_.platform->createDisplay(descriptor);
    if (!display) {
        displayLog().error("Tarnwick: the X server made no virtual display \"{}\" (up to {}x{})", descriptor.name,
                           descriptor.maxPixelsWide, descriptor.maxPixelsHigh);
        didAppear();
        return false;
    }
    VirtualDisplaySettings settings;
    settings.hiDPI = hiDPI;
    settings.refreshDeadline = environment.refreshDeadline;
    settings.isReference = environment.reference;
    settings.mirrorsMainDisplay = request.mirrorsMainDisplay;

    // Must come before isPQModeEngaged is asked below, since that answer goes into the choice of
    // transfer function and so into the modes.
    hdrController_->applyProfile(profile);

    std::optional<std::string> stored;
    if (services_.defaults) stored = services_.defaults->stringForKey(deepColourDefaultsKey(services_.deepColourKey));
    std::string deep = chooseDeepColour(profile, environment, request.deepColour, stored);
    TransferFunctionChoice tf = chooseTransferFunction(hdrController_->isPQModeEngaged(), deep, environment);

    settings.modes = virtualDisplayModes(size, refreshRate, tf, transferFunctionModesAvailable());
    // Two modes mean that an SDR mode was made beside the PQ one; the flag only affects the log
    // text.
    bool twinMade = settings.modes.size() == 2;
    // Every mode is checked before any settings are applied, so one impossible mode rejects the
    // whole set.
    for (const auto& mode : settings.modes) {
        if (!services_.platform->canMakeMode(mode)) {
            displayLog().error("Tarnwick: the X server cannot make the virtual display's {}x{} mode", mode.width, mode.height);
            didAppear();
            return false;
        }
    }
    // An id of 0 counts as failure even if the settings were taken, because displayID_ uses 0 for
    // "no display".
    if (!display->applySettings(settings) || display->displayID() == 0) {
        displayLog().error("Tarnwick: the virtual display \"{}\" did not take its modes on the X server", descriptor.name);
        didAppear();
        return false;
    }
    DisplayID id = display->displayID();

    // Both answers are used only in log lines and do not change how the display is set up.
    uint32_t bits = services_.platform->bitsPerSample(id);
    bool hdrSupported = services_.platform->supportsHDRMode(id);
    displayLog().info("Tarnwick: virtual display {}: {} mode(s), bits per sample {}, {}", id, settings.modes.size(), bits,
                      hdrSupported ? "HDR mode available" : "no HDR mode (SDR only)");
    if (hdrController_->isPQModeEngaged() && twinMade)
        displayLog().info("Tarnwick: receiver headroom {:.2f}: SDR twin kept, auto tone-maps HDR video (TK_VD_PQ_ONLY=1 at launch for PQ only)",
                          hdrController_->advertisedHeadroom().value_or(0));
    if (!environment.atRest())
        displayLog().info("Tarnwick: virtual display {} experiment {}: bits per sample {}, HDR supported {}", id,
                          environment.experimentText(), bits, hdrSupported ? 1 : 0);

    // The display must be known before the colour profile retries look it up.
    virtualDisplay_ = display;
    displayID_ = id;
    // shared_from_this throws if no shared_ptr owns the session.
    colourAssigner_.assign(id, request.colourProfileChoice, request.receiverColourSpace, shared_from_this());

    std::string memoryKey = VirtualDisplayModeMemory::key(request.productID, request.serialNumber, request.identity);
    std::optional<DisplayModeInfo> remembered;
    // A remembered mode is looked up only without an override, so an earlier choice cannot
    // displace the size requested now.
    if (!request.modeOverride) remembered = modeMemory().load(memoryKey);
    // The outcome is not awaited: createDisplay can return true while retries are still pending.
    applyDisplayMode(id, remembered, size, refreshRate);

    receiverPanelName_ = profile.receiverName;
    // The numbers are lowercase and unpadded, so the vendor part reads vendor=0xeeee.
    identityDescription_ = "vendor=0x" + hexadecimal(descriptor.vendorID) + " product=0x" +
                           hexadecimal(descriptor.productID) + " serial=0x" + hexadecimal(descriptor.serialNumber);

    auto& memory = modeMemory();
    // destroyDisplay undoes this with the same id.
    memory.track(id, memoryKey);
    memory.registerWith(services_.platform);

    // Called once id, name and identity are stored, so a listener that reads them sees the new
    // display.
    if (onDisplaySettingsChanged) onDisplaySettingsChanged();
    didAppear();
    return true;
}

// May be called with no display present: the removal hook and untracking are skipped, but the
// fields are still cleared and the settings callback still runs.
void ReceiverBackedVirtualDisplaySession::destroyDisplay() {
    TW_ASSERT_ON_QUEUE(queueChecker_);
    if (virtualDisplay_ && services_.builtinRefresh.virtualDisplayWillBeRemoved)
        services_.builtinRefresh.virtualDisplayWillBeRemoved(this);
    // Needs the id, so it has to happen before displayID_ is set to 0.
    if (displayID_ != 0) modeMemory().untrack(displayID_);
    virtualDisplay_.reset();
    displayID_ = 0;
    receiverPanelName_.clear();
    identityDescription_.clear();
    assignedDisplayP3_ = false;
    if (onDisplaySettingsChanged) onDisplaySettingsChanged();
}

void ReceiverBackedVirtualDisplaySession::applyDisplayMode(DisplayID display, std::optional<DisplayModeInfo> remembered,
                                                           ModeSize size, double refreshRate,
                                                           std::function<void(bool)> done) {
    // The deadline is fixed once and passed along, so all retries share the same two seconds.
    double deadline = services_.clock.now() + applyModeDeadlineSeconds;
    applyDisplayModeAttempt(display, remembered, size, refreshRate, deadline, std::move(done));
}

// Makes one attempt and, if it fails, schedules the next with the same arguments. done gets true
// once a mode is set, or false when time has run out or there is no platform.
void ReceiverBackedVirtualDisplaySession::applyDisplayModeAttempt(DisplayID display,
                                                                  std::optional<DisplayModeInfo> remembered,
                                                                  ModeSize size, double refreshRate, double deadline,
                                                                  std::function<void(bool)> done) {
    if (services_.clock.now() >= deadline || !services_.platform) {
        if (done) done(false);
        return;
    }
    // The mode list is read afresh on each attempt, so modes that turn up late are found.
    auto mode = pickDisplayMode(services_.platform->copyAllModes(display), remembered, size, refreshRate);
    if (mode && services_.platform->setDisplayMode(display, *mode)) {
        if (done) done(true);
        return;
    }
    // A pending retry does not keep the session alive. If the session is gone by then, the retry
    // ends quietly and done is not called.
    std::weak_ptr<ReceiverBackedVirtualDisplaySession> weak = weak_from_this();
    // The lambda is mutable because it moves its captured done on into the next attempt.
    services_.clock.schedule(applyModeRetrySeconds, [weak, display, remembered, size, refreshRate, deadline,
                                                     done = std::move(done)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        self->applyDisplayModeAttempt(display, remembered, size, refreshRate, deadline, std::move(done));
    });
}

}  // namespace tarnwick
