#include "app/AppPorts.hpp"

#include <QApplication>

#include "app/AudioDriverWiring.hpp"
#include "app/AutoConnectWiring.hpp"
#include "app/AutomationWiring.hpp"
#include "app/SnapshotWiring.hpp"
#include "app/BuiltInWiring.hpp"
#include "app/CameraWiring.hpp"
#include "app/DiagnosticsWiring.hpp"
#include "app/DiscoveryWiring.hpp"
#include "app/DriveWiring.hpp"
#include "app/ExtendedDesktopWiring.hpp"
#include "app/GardenWiring.hpp"
#include "app/HeldInputWiring.hpp"
#include "app/HDRWiring.hpp"
#include "app/InputRelayWiring.hpp"
#include "app/InputWiring.hpp"
#include "app/PairServicesWiring.hpp"
#include "app/PointerRelaysWiring.hpp"
#include "app/ScreenRestoreWiring.hpp"
#include "app/SessionServicesWiring.hpp"
#include "app/SettingsMemoryWiring.hpp"
#include "app/TestHostDefaults.hpp"
#include "app/TrackpadWiring.hpp"
#include "app/WatchWiring.hpp"
#include "input/InjectedMotionCount.hpp"
#include "platform/Environment.hpp"

namespace tarnwick {

AppPorts makeAppPorts(ServiceSeams& seams) {
    AppPorts app;
    app.setup = DisplaySenderServiceSetup::onLinux();
    auto& setup = app.setup;
    // Under a test harness the service keeps its settings in a throw-away suite.
    if (isRunningUnderTestHost()) setup.defaults = testHostDefaults();
    setup.ports.terminate = [] { QApplication::exit(0); };  // not vetoed by a window that stays open
    app.garden = wireAppGarden(setup.sessionHost, seams);  // the hello's garden, streamed time credited
    wireSessionServices(setup.sessionHost, SessionServicesSystem::onLinux());  // heartbeat, light and sound
    // The relay's own XTest motions, counted by the injection and read by the
    // cursor lane's move tap and trackpad home's watch (which answers when no
    // move tap runs) to tell them from another XTest client's.
    auto ownMotions = std::make_shared<InjectedMotionCount>();
    wireInput(setup.sessionHost, InputWiringParts::x11({}, ownMotions));
    auto inputRelay = InputRelayParts::x11({}, ownMotions);
    auto pointerRelays = PointerRelaysParts::x11({}, ownMotions);
    pointerRelays.log = inputRelay.log;  // one input debug log for the relay and the taps
    wirePointerRelays(setup.sessionHost, std::move(pointerRelays));  // pacing, brightness keys, gestures
    guardHeldInput(inputRelay);  // what an earlier run's relay held down is let go, and this run's is watched
    wireInputRelay(setup.sessionHost, std::move(inputRelay));  // the receiver's keyboard and pointer injected here
    wireBuiltIn(setup);  // iMac-only mode, its markers and the lid
    guardTheScreen();  // what an earlier run's displays left is put back, and this run's are watched
    wireExtendedDesktop(setup.sessionHost, ExtendedDesktopParts::onLinux());  // Mirror, Extend, the saved place
    wireSettingsMemory(setup.sessionHost);
    app.versionAlert = makeDesktopVersionAlert();
    wirePairServices(setup.sessionHost, app.versionAlert);  // version gate, automatic configuration
    app.camera = CameraWiring::make(setup.sessionHost, CameraSystem::onLinux(setup.sessionHost.mainQueue));
    wireHDRModeSetting(setup.sessionHost);  // X11: the setting applied, the HDR mode unavailable
    app.discovery =  // receivers, sightings into the service, cable nudges
        std::make_shared<DiscoveryWiring>(setup, DiscoveryParts::onLinux(setup.defaults, setup.sessionHost.mainQueue));
    wireAutomationOperations(setup.ports);
    wireWindowSnapshots(seams, setup.ports);  // the automation's pictures of the windows
    app.diagnostics = makeAppDiagnostics();
    wireSessionDiagnostics(setup.sessionHost, app.diagnostics);  // health rows, the receiver log's redaction
    app.autoConnect = std::make_shared<AutoConnectWiring>(setup);  // the person's connect, the switch, user stops
    app.trackpad = TrackpadWiring::install(setup.sessionHost, isRunningUnderTestHost()
                                                                  ? TrackpadWiring::Parts::inert()
                                                                  : TrackpadWiring::Parts::onLinux(setup.sessionHost.mainQueue, app.autoConnect));
    app.drive = wireDrive(setup.sessionHost, setup.defaults);  // the iMac's shared folders over the cable
    app.audioDriver = makeAudioDriverStatus(setup.sessionHost.mainQueue);  // the sound server the iMac output lives on
    app.watch = WatchWiring::make(setup.sessionHost, seams, WatchWiring::onLinux(setup.sessionHost.mainQueue));
    return app;
}

}  // namespace tarnwick
