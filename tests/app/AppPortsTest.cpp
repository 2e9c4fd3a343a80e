// The app's composition, built as `tarnwick` builds it: each port the app
// wires holds the app's own backend, not the stand-in the port starts with.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "app/AppPorts.hpp"
#include "app/TrackpadWiring.hpp"
#include "input/trackpad/TrackpadBluetooth.hpp"
#include "app/SessionServicesWiring.hpp"
#include "app/TarnApp.hpp"
#include "app/TestHostDefaults.hpp"
#include "session/DisplaySenderSessionHost.hpp"
#include "session/SessionNeighbours.hpp"
#include "protocol/EnvironmentReaders.hpp"
#include "tiles/TileEncoderSettings.hpp"

namespace tarnwick {
namespace {

// A port's closure and the closure the same port holds before any wiring.
struct PortCheck {
    // Printed with a failure, as the two types below have no readable names in the message.
    std::string name;
    // A reference to a type_info stays valid until the program ends, so a check may outlive the
    // closure it was taken from.
    const std::type_info& wired;
    const std::type_info& standIn;
    bool filled;
};

// Works because every lambda expression has a closure type of its own, so a port that was wired
// anew reports another type than its default. It cannot tell two plain functions of one signature
// apart, as both have the same pointer type, nor one lambda with different captures. Signature is
// deduced from both arguments, so a row that pairs ports of different signatures does not compile.
template <typename Signature>
PortCheck check(std::string name, const std::function<Signature>& wired, const std::function<Signature>& standIn) {
    return PortCheck{std::move(name), wired.target_type(), standIn.target_type(), static_cast<bool>(wired)};
}

// Compares the composed app with default-made hosts and ports, row by row. Closures are compared
// by type and, but for the few factories run near the end, not called, so a pass says which
// backend is in place and not that it works. A port without a row here is not looked at, so a
// newly wired port needs its own.
TEST(AppPorts, EveryPortTheAppWiresHoldsItsLinuxBackend) {
    // Declared before the app and so destroyed after it. makeAppPorts also writes into it, which
    // the checks of the watch port and the watch commands near the end rely on.
    ServiceSeams seams;
    AppPorts app = makeAppPorts(seams);
    // Refers to the host inside the composed app. No session has been bound here, so the rows show
    // what the composition itself put in place; what a session adds to its own copy is checked in
    // the tests below.
    const DisplaySenderSessionHost& host = app.setup.sessionHost;
    // The three default-made objects supply the other side of the rows: this one for the
    // neighbours, the next for the service's ports, and the bare host for closures that sit on the
    // host itself.
    const SessionNeighbours standIn;
    const ServicePorts servicePorts;
    const DisplaySenderSessionHost bareHost;
    const std::vector<PortCheck> checks = {
        // the session host's own Linux wiring
        check("streaming binding", host.bindStreaming, bareHost.bindStreaming),
        check("system events", host.neighbours.systemEvents.watch, standIn.systemEvents.watch),
        check("link path watch", host.watchLinkPath, bareHost.watchLinkPath),
        // the garden
        check("garden reading", host.neighbours.garden.reading, standIn.garden.reading),
        check("garden streamed time", host.neighbours.garden.sessionTicked, standIn.garden.sessionTicked),
        // heartbeat, light, sound and the pair line
        check("built-in brightness", host.neighbours.services.builtInBrightness, standIn.services.builtInBrightness),
        check("sound relay", host.neighbours.services.makeSoundRelay, standIn.services.makeSoundRelay),
        check("Mac description", host.neighbours.pairProbe.macDescription, standIn.pairProbe.macDescription),
        check("iMac description", host.neighbours.pairProbe.imacDescription, standIn.pairProbe.imacDescription),
        check("this app's version", host.neighbours.pairProbe.macVersion, standIn.pairProbe.macVersion),
        check("person idle", host.neighbours.services.userIdleSeconds, standIn.services.userIdleSeconds),
        check("reduced motion", host.neighbours.services.reduceMotion, standIn.services.reduceMotion),
        check("dark appearance", host.neighbours.services.darkAppearance, standIn.services.darkAppearance),
        check("garden session start", host.neighbours.garden.sessionStarted, standIn.garden.sessionStarted),
        check("garden session end", host.neighbours.garden.sessionEnded, standIn.garden.sessionEnded),
        // the health log
        check("health row", host.neighbours.diagnostics.healthRow, standIn.diagnostics.healthRow),
        check("health session end", host.neighbours.diagnostics.sessionEnded, standIn.diagnostics.sessionEnded),
        check("receiver log redaction", host.neighbours.diagnostics.redactReceiverLog,
              standIn.diagnostics.redactReceiverLog),
        // the cursor lane and the input relay
        check("cursor poll", host.neighbours.cursor.start, standIn.cursor.start),
        check("pointer reading", host.neighbours.cursor.pointer, standIn.cursor.pointer),
        check("button release", host.neighbours.inputRelay.postMouseUp, standIn.inputRelay.postMouseUp),
        // momentum pacing, brightness keys, gesture motion and trackpad home
        check("momentum pacer", host.neighbours.pointerRelays.startMomentumPacer,
              standIn.pointerRelays.startMomentumPacer),
        check("brightness keys", host.neighbours.pointerRelays.startBrightnessKeys,
              standIn.pointerRelays.startBrightnessKeys),
        check("gesture motion", host.neighbours.pointerRelays.startGestureMotion,
              standIn.pointerRelays.startGestureMotion),
        check("trackpad home", host.neighbours.pointerRelays.startTrackpadHome, standIn.pointerRelays.startTrackpadHome),
        check("receiver's brightness keys", host.neighbours.inputRelay.stepBrightness, standIn.inputRelay.stepBrightness),
        check("auxiliary key press", host.neighbours.inputRelay.postAuxKey, standIn.inputRelay.postAuxKey),
        // iMac-only mode and the lid
        check("iMac-only turn-off", host.neighbours.builtIn.turnIMacOnlyOff, standIn.builtIn.turnIMacOnlyOff),
        check("lid read again", host.neighbours.builtIn.rereadLid, standIn.builtIn.rereadLid),
        // the iMac drive
        check("drive disk reports", host.neighbours.drive.forgetAttachedDisks, standIn.drive.forgetAttachedDisks),
        check("iMac disk report", host.neighbours.features.iMacDisks, standIn.features.iMacDisks),
        check("drive picture", host.neighbours.services.handOff.driveStreamingChanged,
              standIn.services.handOff.driveStreamingChanged),
        check("iMac-only turn-on", host.neighbours.services.handOff.turnIMacOnlyOn,
              standIn.services.handOff.turnIMacOnlyOn),
        check("saved built-in brightness", host.neighbours.services.savedBuiltInBrightness,
              standIn.services.savedBuiltInBrightness),
        check("built-in refresh switch", app.setup.ports.builtinRefresh, servicePorts.builtinRefresh),
        check("window layout keeper", host.neighbours.services.handOff.makeWindowLayout,
              standIn.services.handOff.makeWindowLayout),
        // remembered receiver settings
        check("colour profile", host.neighbours.settings.resolveColourProfile, standIn.settings.resolveColourProfile),
        // (the automatic configuration and the version gate are bound per
        // session, through the streaming binding above)
        // HDR on X11 follows the capture
        check("HDR with the capture", host.neighbours.capture.stopCapture, standIn.capture.stopCapture),
        // discovery and the automation's operations
        check("discovery restart", app.setup.ports.restartDiscovery, servicePorts.restartDiscovery),
        check("nudges told of streaming", app.setup.ports.nudgeStreaming, servicePorts.nudgeStreaming),
        check("cable test", app.setup.ports.startCableTest, servicePorts.startCableTest),
        check("display mode", app.setup.ports.chooseDisplayMode, servicePorts.chooseDisplayMode),
        check("window snapshots", app.setup.ports.writeWindowSnapshots, servicePorts.writeWindowSnapshots),
        // auto-connect
        check("auto-connect lookup", app.setup.ports.autoConnectLookup, servicePorts.autoConnectLookup),
        check("auto-connect switch", app.setup.ports.setAutoConnectEnabled, servicePorts.setAutoConnectEnabled),
        check("user stop heard", host.neighbours.automation.userStoppedSession, standIn.automation.userStoppedSession),
    };
    // The checks do not stop at the first failure, so one run names every port that is empty or
    // still holds its default.
    for (const auto& c : checks) {
        EXPECT_TRUE(c.filled) << c.name;
        EXPECT_NE(c.wired, c.standIn) << c.name << " still holds its stand-in";
    }
    // These are objects behind pointers and not closures, so there is no type to compare with a
    // default; being there is what is asked.
    EXPECT_NE(host.neighbours.clipboard, nullptr) << "the Qt clipboard";
    EXPECT_NE(host.neighbours.nudgeKeys, nullptr) << "the session's nudge keys";
    // a session's sound relay records the sound server's capture device
    const SessionSoundRelay relay = host.neighbours.services.makeSoundRelay(SessionSoundRelayContext{});
    // The row for the sound relay shows that the factory was replaced. This runs the factory with
    // an empty context and looks at its product, whose start closure must differ from that of a
    // default-made relay.
    EXPECT_NE(relay.startRelay.target_type(), SessionSoundRelay{}.startRelay.target_type()) << "sound capture";
    // Checked apart from the nudge keys among the host's neighbours above: the setup and the
    // session host have a pointer each, and either could be left unset without the other.
    EXPECT_NE(app.setup.nudgeKeys, nullptr) << "the nudge keys";
    EXPECT_NE(app.garden, nullptr);
    EXPECT_NE(app.versionAlert, nullptr);
    EXPECT_NE(app.discovery, nullptr);
    EXPECT_NE(app.autoConnect, nullptr);
    EXPECT_NE(app.drive, nullptr) << "the iMac drive";
    EXPECT_NE(app.audioDriver, nullptr) << "the sound driver check";
    EXPECT_TRUE(SessionServicesSystem::onLinux().makeCaptureSound) << "the capture's own sound";
    EXPECT_NE(app.camera, nullptr) << "the camera controller and bridge";
    // Stops the test when null, unlike the checks around it, because the next line reads through
    // this pointer.
    ASSERT_NE(app.trackpad, nullptr) << "trackpad follows";
    EXPECT_NE(app.trackpad->nudge, nullptr) << "the pointer-home nudge";
    {
        // Builds a set of parts afresh with the app's own main queue and auto-connect, and so
        // checks what the Linux factory gives, not the parts already inside app.trackpad.
        const auto onLinux = TrackpadWiring::Parts::onLinux(app.setup.sessionHost.mainQueue, app.autoConnect);
        ASSERT_TRUE(onLinux.bluetooth);
        // The closure's type would not show which Bluetooth object it makes, so it is run and the
        // object itself is asked: if it turns out to be a TrackpadBluetoothNone, the cast succeeds
        // and the check fails.
        EXPECT_EQ(dynamic_cast<TrackpadBluetoothNone*>(onLinux.bluetooth().get()), nullptr) << "Bluetooth over BlueZ";
        EXPECT_TRUE(onLinux.nudge.readBluetoothPointer) << "the Bluetooth-pointer scan";
        EXPECT_TRUE(onLinux.nightTest);
    }
    EXPECT_NE(app.watch, nullptr) << "watch on iMac";
    EXPECT_NE(seams.panelWatch, nullptr) << "the panel's watch port";
    EXPECT_TRUE(seams.watchPerform) << "the watch commands";
    // The knob readers behind the tile encoder's and the protocol area's hooks.
    EXPECT_TRUE(tileAutoConfig().decidedString) << "the tile encoder's knob readers";
    // This registry and the tile encoder's readers are reached through free functions and not
    // through the app, yet composing the app is expected to have filled them.
    EXPECT_TRUE(autoConfigKnobRegistry().defaultsKey) << "the knob registry";
    // Both hooks live outside the app object and would keep their readers after it is gone. They
    // are emptied here, after the checks that need them filled.
    setTileAutoConfig({});
    setAutoConfigKnobRegistry({});
}

// The input relay is each session's own: the streaming binding a session is
// made with puts the app's injection behind the session's input relay port.
TEST(AppPorts, EachSessionGetsTheAppsInputRelay) {
    // Follows the same steps as a session: compose, copy the host, bind the copy, then read the
    // copy's ports. The list holds the input ports that are looked at after a binding rather than
    // in the composed host.
    ServiceSeams seams;
    AppPorts app = makeAppPorts(seams);
    // A copy, and not const, because the binding writes its closures into the host it is handed.
    // The host inside the app is left as composed, ready for another session.
    DisplaySenderSessionHost sessionHost = app.setup.sessionHost;
    // The host is both the owner of the closure and its argument, so the ports filled are those of
    // this same copy. The result is held in a local to the end of the test, while the ports are
    // being looked at.
    auto binding = sessionHost.bindStreaming(sessionHost);
    ASSERT_NE(binding, nullptr);
    const SessionNeighbours standIn;
    // Read from the bound copy; the same field of app.setup.sessionHost would show the state
    // before the binding.
    const auto& relay = sessionHost.neighbours.inputRelay;
    const std::vector<PortCheck> checks = {
        check("inject", relay.inject, standIn.inputRelay.inject),
        check("control arrow", relay.postControlArrow, standIn.inputRelay.postControlArrow),
        check("held modifiers", relay.releaseHeldModifiers, standIn.inputRelay.releaseHeldModifiers),
        check("pointer anchor", relay.forgetInjectedPointerAnchor, standIn.inputRelay.forgetInjectedPointerAnchor),
        check("held input", sessionHost.neighbours.input.releaseHeldInput, standIn.input.releaseHeldInput),
        check("injection state", sessionHost.neighbours.input.updateInjectionState, standIn.input.updateInjectionState),
    };
    for (const auto& c : checks) {
        EXPECT_TRUE(c.filled) << c.name;
        EXPECT_NE(c.wired, c.standIn) << c.name << " still holds its stand-in";
    }
}

// What a session is bound to when it is made: the host's streaming binding
// runs on the session's own copy of the host, as DisplaySenderSession::make
// does, and fills the X11 streaming port, the version gate and the automatic
// configuration for that one session.
TEST(AppPorts, EachSessionIsBoundToItsLinuxBackends) {
    ServiceSeams seams;
    AppPorts app = makeAppPorts(seams);
    DisplaySenderSessionHost sessionHost = app.setup.sessionHost;
    // Calling an empty std::function throws, so a missing binding is caught here as a plain
    // failure before the call on the next line.
    ASSERT_TRUE(sessionHost.bindStreaming);
    // From here on the neighbours of this copy hold the session's closures; the rows below would
    // mostly find defaults if they were read before this call.
    auto binding = sessionHost.bindStreaming(sessionHost);
    ASSERT_NE(binding, nullptr);
    // A reference into the bound copy, which therefore has to live as long as the rows are being
    // built.
    const SessionNeighbours& bound = sessionHost.neighbours;
    const SessionNeighbours standIn;
    // Some ports, such as the capture stop, stand in the composed host's list as well: there the
    // row reads the closure the app wired, here the one found after the binding. The comparison is
    // with the default in both cases, not between the two.
    const std::vector<PortCheck> checks = {
        // the version gate and the automatic configuration
        check("version gate", bound.versionGate.refusesReceiver, standIn.versionGate.refusesReceiver),
        check("link-up configuration", bound.linkUp.applyAutoConfiguration, standIn.linkUp.applyAutoConfiguration),
        check("probe review", bound.autoConfig.reviewAfterProbe, standIn.autoConfig.reviewAfterProbe),
        check("decided refresh", bound.autoConfig.virtualDisplayRefresh, standIn.autoConfig.virtualDisplayRefresh),
        check("decided capture rate", bound.autoConfig.decidedCaptureMaxFPS, standIn.autoConfig.decidedCaptureMaxFPS),
        check("decided queue depth", bound.autoConfig.decidedCaptureQueueDepth,
              standIn.autoConfig.decidedCaptureQueueDepth),
        check("knob text", bound.autoConfig.effectiveText, standIn.autoConfig.effectiveText),
        check("knob number", bound.autoConfig.effectiveNumber, standIn.autoConfig.effectiveNumber),
        check("knob flag", bound.autoConfig.effectiveFlag, standIn.autoConfig.effectiveFlag),
        check("decided knob", bound.autoConfig.decidedText, standIn.autoConfig.decidedText),
        // the X11 virtual display, capture and pipeline
        check("streaming after link-up", bound.linkUp.startStreamingAfterLinkUp, standIn.linkUp.startStreamingAfterLinkUp),
        check("receiver's display", bound.streaming.createReceiverDisplay, standIn.streaming.createReceiverDisplay),
        check("virtual display id", bound.streaming.virtualDisplayID, standIn.streaming.virtualDisplayID),
        check("pipeline start", bound.streaming.startPipeline, standIn.streaming.startPipeline),
        check("capture start", bound.streaming.startCaptureStream, standIn.streaming.startCaptureStream),
        check("capture health", bound.streaming.captureHealth, standIn.streaming.captureHealth),
        check("frames sent", bound.streaming.sentFrames, standIn.streaming.sentFrames),
        check("tile counters", bound.streaming.takeTilePerformance, standIn.streaming.takeTilePerformance),
        check("transport figures", bound.streaming.takeTransportInterval, standIn.streaming.takeTransportInterval),
        check("display online", bound.streaming.displayOnline, standIn.streaming.displayOnline),
        check("capture stop", bound.capture.stopCapture, standIn.capture.stopCapture),
        check("virtual display removal", bound.virtualDisplay.destroyDisplay, standIn.virtualDisplay.destroyDisplay),
        check("capture pause", bound.watchCapture.pauseCapture, standIn.watchCapture.pauseCapture),
        check("probe encode", bound.pairProbe.measureEncode, standIn.pairProbe.measureEncode),
        // the desktop join: Mirror, Extend, the saved place and the live switch
        check("unmirror before capture", bound.virtualDisplay.unmirrorIfNeeded, standIn.virtualDisplay.unmirrorIfNeeded),
        check("arrangement save", bound.virtualDisplay.saveArrangement, standIn.virtualDisplay.saveArrangement),
        check("arrangement armed", bound.virtualDisplay.arrangementRecordingArmed,
              standIn.virtualDisplay.arrangementRecordingArmed),
        check("picture joined", bound.virtualDisplay.firstPictureJoined, standIn.virtualDisplay.firstPictureJoined),
        check("mirror at start", bound.virtualDisplay.enableMirrorModeIfNeeded,
              standIn.virtualDisplay.enableMirrorModeIfNeeded),
        check("first-picture wait", bound.virtualDisplay.waitForFirstPicture, standIn.virtualDisplay.waitForFirstPicture),
        check("join reset", bound.virtualDisplay.resetJoin, standIn.virtualDisplay.resetJoin),
        check("display mode switch", bound.virtualDisplay.switchDisplayMode, standIn.virtualDisplay.switchDisplayMode),
        check("display identity", bound.virtualDisplay.identityDescription, standIn.virtualDisplay.identityDescription),
        check("fixed place", bound.virtualDisplay.fixedPlace, standIn.virtualDisplay.fixedPlace),
        check("display state", bound.systemEvents.displayStateSummary, standIn.systemEvents.displayStateSummary),
        check("mirror recovery", bound.services.handOff.scheduleMirrorRecovery,
              standIn.services.handOff.scheduleMirrorRecovery),
        check("first picture heard", bound.pairProbe.picturePresented, standIn.pairProbe.picturePresented),
        // the iMac's camera: the session's packets, their reset and the step-aside reason
        check("camera frames", bound.features.cameraFrame, standIn.features.cameraFrame),
        check("camera reset", bound.features.resetCamera, standIn.features.resetCamera),
        check("camera stop", bound.sound.invalidateCamera, standIn.sound.invalidateCamera),
        check("camera step-aside", bound.services.stepAsideForCamera, standIn.services.stepAsideForCamera),
        // watch on iMac: the statuses, the episode's hold, the relay and its lease
        check("watch statuses", bound.features.watchStatus, standIn.features.watchStatus),
        check("watch holds session", bound.watchCapture.holdsSession, standIn.watchCapture.holdsSession),
        check("watch session stopped", bound.watchCapture.sessionStopped, standIn.watchCapture.sessionStopped),
        check("watch come back", bound.inputRelay.comeBackFromWatch, standIn.inputRelay.comeBackFromWatch),
        check("watch lease", bound.inputRelay.watchControllerLease, standIn.inputRelay.watchControllerLease),
        check("watch relay end", bound.input.endWatchRelay, standIn.input.endWatchRelay),
    };
    for (const auto& c : checks) {
        EXPECT_TRUE(c.filled) << c.name;
        EXPECT_NE(c.wired, c.standIn) << c.name << " still holds its stand-in";
    }
}

// The service's own ports and the host's readers of this machine.
TEST(AppPorts, TheServiceAndTheHostReadThisMachine) {
    // Covers what belongs to the machine and not to a session, so no host is copied and no binding
    // runs. The ports are compared with a default-made set; the link tables and the host's readers
    // are asked only whether they are there.
    ServiceSeams seams;
    AppPorts app = makeAppPorts(seams);
    const ServicePorts& ports = app.setup.ports;
    const ServicePorts standIn;
    // The closures are looked at and not called, which matters for the relaunch, quit and login
    // item rows: running those would act on the test program or on the person's login.
    const std::vector<PortCheck> checks = {
        check("login item state", ports.loginItem.isEnabled, standIn.loginItem.isEnabled),
        check("login item switch", ports.loginItem.setEnabled, standIn.loginItem.setEnabled),
        check("screen capture permission", ports.permissions.screenRecordingGranted,
              standIn.permissions.screenRecordingGranted),
        check("input monitoring permission", ports.permissions.inputMonitoringGranted,
              standIn.permissions.inputMonitoringGranted),
        check("accessibility permission", ports.permissions.accessibilityTrusted, standIn.permissions.accessibilityTrusted),
        check("language broadcast", ports.sendToReceivers, standIn.sendToReceivers),
        check("relaunch", ports.relaunch, standIn.relaunch),
        check("quit", ports.terminate, standIn.terminate),
        check("input control mode", ports.sendInputControlMode, standIn.sendInputControlMode),
    };
    for (const auto& c : checks) {
        EXPECT_TRUE(c.filled) << c.name;
        EXPECT_NE(c.wired, c.standIn) << c.name << " still holds its stand-in";
    }
    // These readers have no default set beside them in this test, so the check is that they are
    // filled, which a default closure would also satisfy.
    const auto& links = app.setup.links;
    // Four readers share one check, so a failure says that at least one is missing but not which.
    EXPECT_TRUE(links.addressTable && links.wifiNames && links.isUSBNetworkInterface && links.usbSpeed)
        << "the interface tables";
    const DisplaySenderSessionHost& host = app.setup.sessionHost;
    EXPECT_TRUE(host.interfaces && host.interfaceAvailable && host.usbSpeedMbps && host.hardwareHEVCEncoderAvailable &&
                host.senderName)
        << "the host's readers";
    // The four members from here on are pointers to objects that the host hands to its sessions,
    // and a null one fails under its own line.
    EXPECT_NE(host.pairingCoordinator, nullptr);
    EXPECT_NE(host.vpnMonitor, nullptr);
    EXPECT_NE(host.localization, nullptr);
    EXPECT_NE(host.connectionQueue, nullptr);
}

// Under a test harness the service is composed with the throw-away settings
// suite, never the person's own settings.
TEST(AppPorts, UnderATestHarnessTheServiceKeepsItsSettingsInAThrowAwaySuite) {
    // Sets the variable that marks a test harness for the length of one composition, then compares
    // the settings the app was given with the throw-away suite.
    ServiceSeams seams;
    // The pointer returned may no longer be valid once the variable is set anew, so its text is
    // copied on the next line. After that the pointer is used only to tell whether the variable
    // was set at all.
    const char* before = std::getenv("XCTestConfigurationFilePath");
    const std::string saved = before ? before : "";
    ::setenv("XCTestConfigurationFilePath", "/dev/null", 1);
    // The variable has to be in place during this call, since the settings are chosen while the
    // app is composed. It is put back straight afterwards, before the check, so that a failed
    // check leaves the environment as it was.
    AppPorts app = makeAppPorts(seams);
    // Unset and empty are kept apart: a variable that was set to an empty text is set to an empty
    // text again, and one that was not set is removed.
    if (before) ::setenv("XCTestConfigurationFilePath", saved.c_str(), 1);
    else ::unsetenv("XCTestConfigurationFilePath");
    // The suite is asked for here with the variable already put back, so testHostDefaults() has to
    // give the same suite as during the composition, whatever the variable holds now.
    EXPECT_EQ(app.setup.defaults, testHostDefaults());
}

}  // namespace
}  // namespace tarnwick
