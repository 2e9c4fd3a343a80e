// The app's composition, built as `tarnwick` builds it: each port the app
// wires holds the app's own backend, not the stand-in the port starts with.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "app/AppPorts.hpp"
#include "app/TarnApp.hpp"
#include "session/DisplaySenderSessionHost.hpp"
#include "session/SessionNeighbours.hpp"

namespace tarnwick {
namespace {

// A port's closure and the closure the same port holds before any wiring.
struct PortCheck {
    std::string name;
    const std::type_info& wired;
    const std::type_info& standIn;
    bool filled;
};

template <typename Signature>
PortCheck check(std::string name, const std::function<Signature>& wired, const std::function<Signature>& standIn) {
    return PortCheck{std::move(name), wired.target_type(), standIn.target_type(), static_cast<bool>(wired)};
}

TEST(AppPorts, EveryPortTheAppWiresHoldsItsLinuxBackend) {
    ServiceSeams seams;
    AppPorts app = makeAppPorts(seams);
    const DisplaySenderSessionHost& host = app.setup.sessionHost;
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
        // the cursor lane and the input relay
        check("cursor poll", host.neighbours.cursor.start, standIn.cursor.start),
        check("pointer reading", host.neighbours.cursor.pointer, standIn.cursor.pointer),
        check("button release", host.neighbours.inputRelay.postMouseUp, standIn.inputRelay.postMouseUp),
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
    };
    for (const auto& c : checks) {
        EXPECT_TRUE(c.filled) << c.name;
        EXPECT_NE(c.wired, c.standIn) << c.name << " still holds its stand-in";
    }
    // a session's sound relay records the sound server's capture device
    const SessionSoundRelay relay = host.neighbours.services.makeSoundRelay(SessionSoundRelayContext{});
    EXPECT_NE(relay.startRelay.target_type(), SessionSoundRelay{}.startRelay.target_type()) << "sound capture";
    EXPECT_NE(app.setup.nudgeKeys, nullptr) << "the nudge keys";
    EXPECT_NE(app.garden, nullptr);
    EXPECT_NE(app.versionAlert, nullptr);
    EXPECT_NE(app.discovery, nullptr);
}

}  // namespace
}  // namespace tarnwick
