#pragma once
// The `tarnwick` program relaying sound to the receiver peer: a private Xvfb
// and session bus in a network of the test's own, the peer (taking 32-bit
// float sound and announcing that it follows the volume), and the app started
// (again, in the same home) with sound on the iMac on or off, against the
// sound server the test gives. With `onDesktop` the X server has a window
// manager and the app shows its windows there (Qt's X11 platform), as on a
// person's desktop.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/app/AppProcess.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/peer/ReceiverPeer.hpp"
#include "protocol/MonitorPacket.hpp"
#include "tests/peer/StandInDisplayProfile.hpp"
#include "tests/relays/SoundTone.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/TextTail.hpp"
#include "tests/support/WindowManager.hpp"
#include "tests/support/XScreenSize.hpp"
#include "tests/support/XvfbServer.hpp"

namespace tarnwick::testing {

inline void writeSoundSettings(const std::filesystem::path& home, bool playSoundOnIMac) {
    const auto folder = home / ".config" / "tarnwick";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "app.tarnwick.Tarnwick.json")
        << "{\n\t\"app.tarnwick.preferences.loopbackReceiver\": {\"bool\": true},\n"
           "\t\"app.tarnwick.preferences.pairing\": {\"bool\": false},\n"
           "\t\"app.tarnwick.preferences.playSoundOnIMac\": {\"bool\": "
        << (playSoundOnIMac ? "true" : "false") << "}\n}\n";
}

// A receiver that takes float sound and announces that it follows the volume.
inline Bytes soundProfile(const std::string& name = "Loopback peer") {
    const Bytes base = peer::standInDisplayProfile({name, 1920, 1080, 0});
    auto json = nlohmann::json::parse(base.begin(), base.end());
    json["audioF32"] = 1;
    json["audioVolume"] = 1;
    return bytesOf(json.dump());
}

// Sound blocks the receiver took that were not silence.
inline size_t heardBlocks(const peer::ReceiverPeer& peer) {
    size_t heard = 0;
    for (const auto& packet : peer.receivedPackets())
        heard += packet.type == MonitorPacketType::audioFrameF32 && !isSilentFloatBlock(packet.payload);
    return heard;
}

// The app relaying sound to the peer through a sound server, once its relay started.
class AppSoundRelayRig {
protected:
    // Empty once the app relays through `server`; otherwise why the test skips.
    std::string startApp(const std::string& server) {
        if (auto why = startDesk(); !why.empty()) return why;
        return launchApp(server);
    }
    // The X server, the bus and the peer the app meets; empty once they run.
    std::string startDesk() {
        if (!hasProgram("pacat")) return "pacat is not installed";
        // The X server joins the test's own network, so its clients reach it there.
        if (auto why = enterPrivateNetwork(); !why.empty()) return why;
        xvfb = std::make_unique<XvfbServer>(8192, 4096);
        if (!xvfb->started()) return xvfb->failure();
        bus = std::make_unique<PrivateDBus>();
        if (!bus->ok()) return "no private session bus (dbus-daemon)";
        screen = std::make_unique<XScreenSize>(xvfb->display(), 1920, 1080);  // room beside it for the virtual display
        if (!screen->ok()) return failed("the screen was not sized: " + screen->failure());
        if (onDesktop) {
            windowManager = std::make_unique<WindowManager>(xvfb->display(), folder.path() / "window-manager");
            if (!windowManager->running()) return "openbox is not installed";
        }

        peer::ReceiverPeerConfig config;
        config.port = kControlPort;
        config.speaksPairing = false;
        config.displayProfile = soundProfile();
        config.keptPackets.packets = 50000;
        peer = std::make_unique<peer::ReceiverPeer>(std::move(config));
        if (!peer->start()) return failed("the peer cannot listen on 127.0.0.1:" + std::to_string(kControlPort));
        return {};
    }
    // The app (again, in the same home) with sound on the iMac as given; empty once its relay started.
    std::string launchApp(const std::string& server, bool playSoundOnIMac = true) {
        writeSoundSettings(folder.path(), playSoundOnIMac);
        app = std::make_unique<AppProcess>(
            folder.path(),
            std::vector<std::string>{"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport",
                                     "network", "--retry", "1"},
            appEnvironment(server));
        if (!app->started()) return failed("the app did not start");
        if (!app->waitForError("[audio] relay start: usingAudioDevice=1 profileAudioVolume=1", std::chrono::seconds(30)))
            return failed("the relay did not start\n" + tailOf(app->standardError(), 4000));
        return {};
    }
    // What the app (and a copy started beside it) runs with.
    std::map<std::string, std::string> appEnvironment(const std::string& server) const {
        std::map<std::string, std::string> environment{
            {"DISPLAY", xvfb->display()}, {"DBUS_SESSION_BUS_ADDRESS", bus->address()}, {"PULSE_SERVER", server}};
        if (onDesktop) environment["QT_QPA_PLATFORM"] = "xcb";
        return environment;
    }
    // A failure of the rig itself: the test fails, then ends.
    static std::string failed(const std::string& why) {
        ADD_FAILURE() << why;
        return why;
    }

    bool onDesktop = false;
    std::unique_ptr<XvfbServer> xvfb;
    std::unique_ptr<WindowManager> windowManager;
    std::unique_ptr<PrivateDBus> bus;
    std::unique_ptr<XScreenSize> screen;
    std::unique_ptr<peer::ReceiverPeer> peer;
    TempDir folder;
    std::unique_ptr<AppProcess> app;
};

}  // namespace tarnwick::testing
