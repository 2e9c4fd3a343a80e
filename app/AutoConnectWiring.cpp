/*
 * Bridges the gap between callbacks that belong in the service setup and a controller that can
 * only be made from the finished service. The constructor fills the setup with closures over a
 * shared holder that starts empty; attach makes the controller, puts it in the holder and starts
 * it, and from then on the same closures reach it. They hold the holder weakly, so they find no
 * controller before attach or once the wiring is gone. System events are subscribed last.
 */
#include "app/AutoConnectWiring.hpp"

#include "app/BuiltInWiring.hpp"
#include "app/CableNudgeJoin.hpp"
#include "autoconnect/AutoConnect.hpp"
#include "autoconnect/AutoConnectSystemEvents.hpp"
#include "autoconnect/ServiceAutoConnectPorts.hpp"
#include "autoconnect/StandbyLinkWatch.hpp"
#include "discovery/AvahiDnsSd.hpp"
#include "discovery/CableReceiverDiscovery.hpp"
#include "discovery/NudgeController.hpp"
#include "links/ThunderboltRegistry.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Environment.hpp"
#include "platform/QueueChecker.hpp"
#include "platform/UserDefaults.hpp"
#include "service/DisplaySenderService.hpp"
#include "session/linux/ScreenLockReader.hpp"

namespace tarnwick {

// The watch factory is copied out of the setup because attach, which needs it, is handed only the
// service.
AutoConnectWiring::AutoConnectWiring(DisplaySenderServiceSetup& setup)
    : watchSystemEvents_(setup.sessionHost.neighbours.systemEvents.watch) {
    // The outer pointer is shared from construction and the inner one is filled by attach.
    // Capturing the inner pointer here instead would freeze it at null.
    std::weak_ptr<std::shared_ptr<AutoConnect>> holder = controller_;
    auto withController = [holder](auto&& step) {
        if (auto h = holder.lock(); h && *h) step(**h);
    };
    setup.ports.autoConnectLookup = [withController](DisplaySenderSession&) {
        withController([](AutoConnect& a) { a.userRequestedLookup(); });
    };
    setup.ports.setAutoConnectEnabled = [withController](bool enabled) {
        withController([enabled](AutoConnect& a) { a.setEnabled(enabled); });
    };
    setup.sessionHost.neighbours.automation.userStoppedSession = [withController](const std::string& sessionID) {
        withController([&sessionID](AutoConnect& a) { a.userStoppedSession(sessionID); });
    };
    // The receiver said its picture is up: the picture-return clock hears it on the main queue.
    std::weak_ptr<std::shared_ptr<DispatchQueue>> queue = mainQueue_;
    auto& picturePresented = setup.sessionHost.neighbours.pairProbe.picturePresented;
    // A hook already on this port is kept and runs first, on the caller's thread; replacing it
    // outright would silence whoever set it.
    picturePresented = [previous = picturePresented, holder, queue] {
        if (previous) previous();
        // The queue is unset until attach has started the controller, so a picture shown earlier
        // runs the previous hook only.
        auto q = queue.lock();
        if (!q || !*q) return;
        (*q)->async([holder] {
            // Looked up again on the main queue, since the wiring may have been destroyed while
            // the block waited.
            if (auto h = holder.lock(); h && *h) (*h)->pictureReturned();
        });
    };
}

AutoConnectWiring::~AutoConnectWiring() = default;

std::shared_ptr<AutoConnect> AutoConnectWiring::autoConnect() const { return *controller_; }

std::function<std::shared_ptr<AutoConnect>()> AutoConnectWiring::controllerSource() const {
    std::weak_ptr<std::shared_ptr<AutoConnect>> holder = controller_;
    return [holder] {
        auto h = holder.lock();
        return h ? *h : std::shared_ptr<AutoConnect>();
    };
}

std::function<void(const std::string&)> AutoConnectWiring::pairingActed() const {
    std::weak_ptr<std::shared_ptr<AutoConnect>> holder = controller_;
    return [holder](const std::string& sessionID) {
        if (auto h = holder.lock(); h && *h) (*h)->userActedOnPairing(sessionID);
    };
}

std::function<void(bool)> AutoConnectWiring::iMacUpdateHold() const {
    std::weak_ptr<std::shared_ptr<AutoConnect>> holder = controller_;
    return [holder](bool held) {
        if (auto h = holder.lock(); h && *h) (*h)->setIMacUpdating(held);
    };
}

void AutoConnectWiring::attach(const std::shared_ptr<DisplaySenderService>& service) {
    const bool testHost = isRunningUnderTestHost();
    auto mainQueue = service->mainQueue();
    auto defaults = UserDefaults::standard();
    AutoConnect::Parts parts;
    parts.service = serviceAutoConnectPorts(service, mainQueue);
    parts.clock = Clock::on(mainQueue);
    parts.wallClock = [] { return wallClockSeconds(); };
    parts.defaults = defaults;
    parts.testHost = testHost;
    parts.directThunderboltDial = directThunderboltDialFromEnvironment(Environment::value("TK_DIRECT_TB_DIAL"));
    parts.usbEnabled = [defaults] { return defaultUSBGate(*defaults); };
    auto checker = std::make_shared<QueueChecker>(mainQueue);
    parts.onMainQueue = [checker] { return checker->calledOnValidQueue(); };
    // Under a test host these parts keep their defaults: no cable monitor, browse or prober is
    // made, though the controller still is.
    if (!testHost) {
        auto hop = [mainQueue](std::function<void()> block) { mainQueue->async(std::move(block)); };
        parts.monitor = std::make_shared<CableMonitor>(CableMonitor::System::onLinux(), Clock::on(mainQueue), hop);
        parts.monitor->usbGate = [defaults] { return defaultUSBGate(*defaults); };
        parts.cableDiscovery = CableReceiverDiscovery::make(systemDnsSd(mainQueue));
        parts.bridgeProber = bridgeProberOnLinux(mainQueue);
        parts.thunderboltSnapshot = [] { return ThunderboltRegistry().snapshot(); };
        parts.watchStandbyLink = standbyLinkWatchOnLinux(mainQueue);
        parts.lastNapRequest = [] { return NudgeController::lastNapRequestAt(); };
        // No answer from the screen saver query counts as screens awake.
        parts.screensAreAsleep = [] { return xScreenSaverOn("").value_or(false); };
        parts.screenIsLocked = makeScreenLockReader({});
        parts.sayMacState = macStateThroughService(service);  // to the cable nudges
        parts.restorePrimaryDisplay = desktopPrimaryDisplayRestore();
    }
    *controller_ = AutoConnect::make(std::move(parts));
    (*controller_)->start();
    *mainQueue_ = mainQueue;
    // An empty factory is skipped because calling an empty std::function throws.
    if (testHost || !watchSystemEvents_) return;
    // The handlers are given the controller itself, not the holder, so this has to come after it
    // is stored above; earlier they would get null.
    auto handlers = autoConnectSystemEventHandlers(mainQueue, *controller_);
    systemEvents_ = watchSystemEvents_(std::move(handlers));
}

}  // namespace tarnwick
