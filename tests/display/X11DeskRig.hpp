#pragma once
// The virtual displays on a desk of the person's screens, for the tests of
// their places: a private Xorg on the dummy driver with lit outputs (the main
// screen DUMMY0 and others), an iMac's display with the join that places it,
// and `xrandr` as the independent observer.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "display/DisplayModeController.hpp"
#include "display/ReceiverBackedVirtualDisplaySession.hpp"
#include "display/SenderExtendedDesktop.hpp"
#include "display/VirtualDisplayModeMemory.hpp"
#include "display/x11/X11DisplayConfiguration.hpp"
#include "display/x11/X11VirtualDisplayPlatform.hpp"
#include "platform/Clock.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/x11/X11ScreenChangeRecord.hpp"
#include "platform/x11/X11Server.hpp"
#include "tests/display/DisplayTestSupport.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/XScreenSize.hpp"
#include "tests/support/XorgDummyServer.hpp"

namespace tarnwick::testing {

// An iMac of 1280 × 800, named as the peer's stand-in receivers are.
inline MonitorDisplayProfile deskProfile() {
    MonitorDisplayProfile p = studioProfile();
    p.computerName.reset();
    p.panelWidth = p.modeWidth = 1280;
    p.panelHeight = p.modeHeight = 800;
    p.hiDPI = false;
    return p;
}

inline std::string said(const LogRecorder& logs) {
    std::string text;
    for (const auto& line : logs.lines()) text += line + "\n";
    return text;
}

// One iMac's display and the join that places it, over the server's displays.
struct IMac {
    IMac(const std::string& display, std::shared_ptr<X11DisplayConfiguration> configuration)
        : platform(X11VirtualDisplayPlatform::connect(display)), displays(std::move(configuration)) {
        services.platform = platform;
        services.clock = {[] { return uptimeSeconds(); }, [](double, std::function<void()>) {}};
        services.defaults = UserDefaults::ephemeral();
        services.modeMemory = &memory;
        session = std::make_shared<ReceiverBackedVirtualDisplaySession>(services);
        request.profile = deskProfile();
        request.identity = "service:Tarnwick Den";
        DisplaySessionContext context;
        context.captureSource = [this] { return source; };
        context.isStreaming = [] { return true; };
        context.lidOverrideActive = [] { return false; };
        context.activeProfile = [] { return std::optional(deskProfile()); };
        context.currentDisplayMode = [this] {
            return source == DisplayCaptureSource::desktopMirror ? DisplayMode::mirror : DisplayMode::extend;
        };
        context.virtualDisplayID = [this] { return session->displayID(); };
        context.pinReceiverDisplayIdentity = [](const MonitorDisplayProfile&) { return std::string("Den"); };
        context.receiverDefaults = defaults;
        desktop = std::make_shared<SenderExtendedDesktop>(context, displays, clock.clock());
    }
    bool create() {
        TestHostOff real;
        request.mirrorsMainDisplay = source == DisplayCaptureSource::desktopMirror;
        return session->createDisplay(request);
    }
    DisplayID id() const { return session->displayID(); }
    // Saves a place dx, dy from the main display, as a session before this one did.
    void saved(int dx, int dy) {
        const std::string text = "{\"dx\":" + std::to_string(dx) + ",\"dy\":" + std::to_string(dy) + "}";
        defaults->set(desktop->extendedArrangementKey(deskProfile()), DefaultsValue(Bytes(text.begin(), text.end())));
    }
    bool switchTo(DisplayMode mode) {
        TestHostOff real;
        source = mode == DisplayMode::mirror ? DisplayCaptureSource::desktopMirror : DisplayCaptureSource::extendedDesktop;
        const DisplayID main = displays->mainDisplayID();
        DisplayModeController controller(displays, DisplayModeController::appLog(), nullptr, [main] { return main; });
        DisplayModeRepoint repoint;
        return switchDisplayMode(*desktop, mode, controller, repoint);
    }
    // The join's placement at the start of an Extend session.
    bool join() {
        std::optional<bool> placed;
        desktop->forceExtendedDesktop(id(), [&](bool ok) { placed = ok; });
        clock.runAll();
        return placed.value_or(false);
    }

    std::shared_ptr<X11VirtualDisplayPlatform> platform;
    std::shared_ptr<X11DisplayConfiguration> displays;
    VirtualDisplayModeMemory memory{UserDefaults::ephemeral()};
    VirtualDisplayServices services;
    std::shared_ptr<ReceiverBackedVirtualDisplaySession> session;
    ReceiverBackedVirtualDisplaySession::CreateRequest request;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::ephemeral();
    DisplayCaptureSource source = DisplayCaptureSource::extendedDesktop;
    ManualClock clock;
    std::shared_ptr<SenderExtendedDesktop> desktop;
};

// The dummy driver's server with the person's two 1920 × 1080 screens.
struct TwoScreens {
    XorgDummyServer xorg{8192, 4096};
    std::unique_ptr<XScreenSize> first;
    std::shared_ptr<x11::Server> server;
    std::shared_ptr<X11DisplayConfiguration> displays;

    // Empty once both screens are lit, the main one at `mainX` and the second at `secondX`.
    std::string start(int mainX, int secondX) {
        if (!xorg.started()) return xorg.failure();
        if (!hasProgram("xrandr")) return "xrandr is not installed";
        first = std::make_unique<XScreenSize>(xorg.display(), 1920, 1080);
        if (!first->ok()) return first->failure();
        if (auto why = xorg.lightOutput("DUMMY1", 3840, 0, 1920, 1080); !why.empty()) return why;
        xrandr("--output DUMMY0 --pos " + std::to_string(mainX) + "x0 --output DUMMY1 --pos " + std::to_string(secondX) +
               "x0 --fb 3840x1080");
        server = x11::Server::connect(xorg.display());
        displays = X11DisplayConfiguration::connect(xorg.display(), X11DisplayConfiguration::Changes::allowed);
        if (!server || !displays) return "no RandR 1.5 connection";
        return {};
    }
    std::string xrandr(const std::string& arguments) const {
        return commandOutput("DISPLAY=" + xorg.display() + " xrandr " + arguments + " 2>&1");
    }
    // Where each monitor stands, as `xrandr --listmonitors` says it: "NAME
    // WxH+X+Y" lines, sorted (the server's order is none of the person's).
    std::string monitors() const {
        const std::string listed = xrandr("--listmonitors");
        static const std::regex line(R"(\d+: [+*]*(.+?) (\d+)/\d+x(\d+)/\d+\+(\d+)\+(\d+))");
        std::vector<std::string> lines;
        for (std::sregex_iterator it(listed.begin(), listed.end(), line), end; it != end; ++it)
            lines.push_back((*it)[1].str() + " " + (*it)[2].str() + "x" + (*it)[3].str() + "+" + (*it)[4].str() + "+" +
                            (*it)[5].str() + "\n");
        std::sort(lines.begin(), lines.end());
        std::string text;
        for (const auto& l : lines) text += l;
        return text;
    }
    std::string screenSize() const {
        std::smatch current;
        const std::string all = xrandr("");
        return std::regex_search(all, current, std::regex("current [0-9]+ x [0-9]+")) ? current.str() : all;
    }
};


}  // namespace tarnwick::testing
