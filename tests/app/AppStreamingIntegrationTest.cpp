// The `tarnwick` program streams to a receiver on this machine, as scripts/run
// starts it headless: a private Xvfb (its screen sized to leave room for the
// virtual display), a private session bus, a temporary home whose settings
// allow a loopback receiver with pairing off, and the receiver peer on
// 127.0.0.1:54321 in a network namespace of the test's own. The peer's
// picture must show what the virtual display's area of the X screen holds,
// and follow it when it changes; the panel reads the session connecting until
// the first picture, then streaming, and idle once quit has stopped it.

#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>

#include "protocol/MonitorPacket.hpp"
#include "tests/app/AppProcess.hpp"
#include "tests/app/ExtendStreamingRig.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/peer/ReceiverPeer.hpp"
#include "tests/peer/StandInDisplayProfile.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/TextTail.hpp"
#include "tests/support/XScreenSize.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

// Sets the root window's background, which is what the screen shows where no
// window is (the virtual display's area included), and repaints it.
class RootBackground {
public:
    explicit RootBackground(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
        if (!xcb_connection_has_error(connection_)) screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    }
    ~RootBackground() { xcb_disconnect(connection_); }
    bool ok() const { return screen_ != nullptr; }
    void paint(uint32_t rgb) {
        xcb_change_window_attributes(connection_, screen_->root, XCB_CW_BACK_PIXEL, &rgb);
        xcb_clear_area(connection_, 0, screen_->root, 0, 0, 0, 0);
        // The pointer on the screen's own output, away from the captured area.
        xcb_warp_pointer(connection_, XCB_NONE, screen_->root, 0, 0, 0, 0, 100, 100);
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

private:
    xcb_connection_t* connection_;
    xcb_screen_t* screen_ = nullptr;
};

// The share of the picture's pixels that are `rgb` (0 before any picture).
double shareOf(const peer::PeerPicture::Frame& frame, uint32_t rgb) {
    if (frame.pixels.empty()) return 0;
    size_t same = 0;
    for (uint32_t p : frame.pixels) same += (p & 0xFFFFFF) == rgb ? 1 : 0;
    return double(same) / double(frame.pixels.size());
}

void writeStreamingSettings(const std::filesystem::path& home) {
    const auto folder = home / ".config" / "tarnwick";  // the settings folder under that home
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "app.tarnwick.Tarnwick.json")
        << "{\n\t\"app.tarnwick.preferences.loopbackReceiver\": {\n\t\t\"bool\": true\n\t},\n"
           "\t\"app.tarnwick.preferences.pairing\": {\n\t\t\"bool\": false\n\t}\n}\n";
}

TEST(AppStreaming, TheAppStreamsTheVirtualDisplayToALoopbackReceiver) {
    // The X server joins the test's own network, so its clients reach it there.
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    XvfbServer xvfb(8192, 4096);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";

    TempDir folder;
    const std::filesystem::path home = folder.path();
    // The X screen at 1920 × 1080 with the rest of the server's size free.
    AppProcess screen(home, {"1920x1080"}, {{"DISPLAY", xvfb.display()}}, screenSizeTool());
    ASSERT_TRUE(screen.waitForOutput("screen 1920x1080")) << screen.standardError();

    RootBackground root(xvfb.display());
    ASSERT_TRUE(root.ok());
    constexpr uint32_t kFirst = 0x2F6FD0, kSecond = 0xF2B134;
    root.paint(kFirst);

    peer::ReceiverPeerConfig config;
    config.port = kControlPort;
    config.speaksPairing = false;
    config.displayProfile = peer::standInDisplayProfile({"Loopback peer", 1920, 1080, 0});
    peer::ReceiverPeer peer(std::move(config));
    ASSERT_TRUE(peer.start()) << "the peer cannot listen on 127.0.0.1:" << kControlPort;

    writeStreamingSettings(home);
    AppProcess app(home,
                   {"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport", "network",
                    "--retry", "1"},
                   {{"DISPLAY", xvfb.display()}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    ASSERT_TRUE(app.started());

    // Waits for the picture to show `rgb`, painting it again now and then: a
    // frame the pipeline drops while it starts is followed by a fresh one.
    const auto shows = [&](uint32_t rgb, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (int round = 1; std::chrono::steady_clock::now() < deadline; ++round) {
            if (shareOf(peer.picture().frame(), rgb) > 0.99) return true;
            if (app.waitForExit(100ms)) return false;
            if (round % 5 == 0) root.paint(rgb);
        }
        return false;
    };
    ASSERT_TRUE(shows(kFirst, 30s)) << "peer picture " << peer.picture().frame().width << "x"
                                    << peer.picture().frame().height << ", tile packets applied "
                                    << peer.picture().appliedPackets() << ", refused " << peer.picture().refusedPackets()
                                    << " " << peer.picture().lastRefusal().value_or("") << "\npeer: " << peer.log() << " kinds " << [&] {
                                           std::string k;
                                           for (auto c : peer.wireKinds()) k += std::to_string(c) + " ";
                                           return k;
                                       }()
                                    << "\n"
                                    << tailOf(app.standardError(), 4000);
    EXPECT_NE(app.standardError().find("pairing policy optional"), std::string::npos);
    // The panel's reading of the session: connecting until the first picture,
    // then streaming since the date of the refresh that first saw it.
    ASSERT_TRUE(app.waitForError("is streaming, streaming since", 5s)) << tailOf(app.standardError(), 4000);
    const std::string panelLog = app.standardError();
    std::smatch streamingLine;
    ASSERT_TRUE(std::regex_search(panelLog, streamingLine,
                                  std::regex(R"(\[panel\] session ([0-9A-Fa-f-]+) is streaming, streaming since [0-9.]+)")));
    const std::string session = "[panel] session " + std::string(streamingLine[1]);
    const auto connecting = panelLog.find(session + " is connecting");
    EXPECT_NE(connecting, std::string::npos) << "connecting before the first picture";
    EXPECT_LT(connecting, panelLog.find(session + " is streaming"));
    EXPECT_EQ(app.standardError().find("corrupt inbound stream"), std::string::npos);

    root.paint(kSecond);
    EXPECT_TRUE(shows(kSecond, 10s)) << "the picture did not follow the screen\n" << tailOf(app.standardError(), 4000);

    // The diagnostics of a streaming session: its health rows each second, a
    // packet recording and a frame dump switched on by their files.
    const std::filesystem::path state = home / ".local/state/tarnwick";
    const auto until = [&](const std::function<bool()>& done, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (int round = 1; !done() && std::chrono::steady_clock::now() < deadline; ++round) {
            if (app.waitForExit(100ms)) return false;
            if (round % 3 == 0) root.paint(round % 2 ? kFirst : kSecond);  // fresh frames
        }
        return done();
    };
    const auto healthRows = [&] {
        size_t rows = 0;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(state / "Tarnwick", ec)) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with("health-")) continue;
            const std::string text = readFile(entry.path());
            EXPECT_EQ(text.rfind("time,session_id,frames_sent_s,", 0), 0u) << name;
            rows += static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) - 1;
        }
        return rows;
    };
    EXPECT_TRUE(until([&] { return healthRows() >= 3; }, 15s)) << "health rows: " << healthRows();

    std::ofstream(state / "Tarnwick.record.on") << "3\n";
    EXPECT_TRUE(until([&] { return app.standardError().find(" for 3 s") != std::string::npos; }, 10s))
        << tailOf(app.standardError(), 4000);
    EXPECT_TRUE(until([&] { return app.standardError().find("Tarnwick: packet recording stopped (") != std::string::npos; },
                      10s))
        << tailOf(app.standardError(), 4000);
    EXPECT_FALSE(std::filesystem::exists(state / "Tarnwick.record.on"));
    size_t recordings = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(state / "tkrecord", ec)) {
        // TKR1, then records of time (8), length (4) and the packet, to the end exactly.
        const std::string bytes = readFile(entry.path());
        ASSERT_EQ(bytes.substr(0, 4), "TKR1");
        // The first record opens a whole picture: a tile frame packet (kind 0x24,
        // format 1) whose header marks a full refresh.
        ASSERT_GE(bytes.size(), 4u + 12u + 5u + 28u);
        EXPECT_EQ(uint8_t(bytes[4 + 12 + 4]), 0x24);
        EXPECT_EQ(uint8_t(bytes[4 + 12 + 5]), 1);
        EXPECT_EQ(uint8_t(bytes[4 + 12 + 6]) & 1, 1) << "the first record is not a whole picture";
        size_t at = 4, records = 0;
        while (at + 12 <= bytes.size()) {
            uint32_t length = 0;
            for (int i = 3; i >= 0; --i) length = (length << 8) | uint8_t(bytes[at + 8 + i]);
            at += 12 + length;
            ++records;
        }
        EXPECT_EQ(at, bytes.size());
        EXPECT_GT(records, 0u);
        ++recordings;
    }
    EXPECT_EQ(recordings, 1u);

    const std::filesystem::path data = home / ".local/share/tarnwick";
    std::filesystem::create_directories(data);
    std::ofstream(data / "frame-dump") << "5";
    const auto dumped = [&] { return app.standardError().find("[frame-dump] written 5 frames to ") != std::string::npos; };
    EXPECT_TRUE(until(dumped, 15s)) << tailOf(app.standardError(), 4000);
    for (const auto& entry : std::filesystem::directory_iterator(state, ec)) {
        if (!entry.path().filename().string().starts_with("frames-")) continue;
        const std::string manifest = readFile(entry.path() / "frames.json");
        ASSERT_FALSE(manifest.empty());
        for (int n = 1; n <= 5; ++n) EXPECT_TRUE(std::filesystem::exists(entry.path() / ("00" + std::to_string(n) + ".raw")));
        EXPECT_NE(manifest.find("\"005.raw\""), std::string::npos);
    }

    // SIGTERM ends the app as Quit does: the receiver hears the goodbye and
    // the virtual display's monitor leaves the X screen.
    const auto streaming = readXScreen(xvfb.display());
    ASSERT_TRUE(streaming);
    const auto teardowns = [&] {
        const auto kinds = peer.wireKinds();
        return std::count(kinds.begin(), kinds.end(), monitorPacketCode(MonitorPacketType::teardown));
    };
    const auto teardownsBefore = teardowns();
    app.terminate();
    EXPECT_TRUE(app.waitForExit(5s)) << "the app outlived SIGTERM";
    EXPECT_TRUE(peer.waitUntil([&] { return teardowns() == teardownsBefore + 1; }, 2s)) << "no teardown reached the peer\n"
                                                                      << tailOf(app.standardError(), 4000);
    EXPECT_NE(app.standardError().find("SIGTERM received"), std::string::npos);
    // Quit stops the session as the person's stop does, and it reads idle again.
    EXPECT_NE(app.standardError().find("connect: teardown reason=sender_user_stop connected=true streaming=true"),
              std::string::npos);
    EXPECT_NE(app.standardError().find(session + " is idle", connecting), std::string::npos)
        << tailOf(app.standardError(), 4000);
    const auto after = readXScreen(xvfb.display());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->monitors, streaming->monitors - 1) << "the virtual display's monitor stayed behind";
    screen.terminate();
}

// A second copy given --disconnect hands it to the streaming copy and quits
// at once; the streaming copy ends its session (and its retry loop) as the
// person's stop does.
TEST(AppStreaming, ADisconnectGivenToASecondCopyEndsTheStreamingCopysSession) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    ExtendStreamingRig rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    rig.start("");
    ASSERT_TRUE(rig.app->waitForError("is streaming, streaming since", 40s)) << rig.tail();
    const size_t connections = rig.peer->connectionsSeen();

    const auto start = std::chrono::steady_clock::now();
    AppProcess second(rig.folder.path(), {"--disconnect"},
                      {{"DISPLAY", rig.xvfb.display()}, {"DBUS_SESSION_BUS_ADDRESS", rig.bus.address()}});
    // Handing over skips the 10 s wait for the lock; a sanitizer build's start
    // and exit alone take about 2 s of that.
    EXPECT_EQ(second.waitForExit(6s), 0) << "the second copy did not quit within 6 s\n" << second.standardError();
    EXPECT_LE(std::chrono::steady_clock::now() - start, 6500ms);
    EXPECT_NE(second.standardError().find("[instance] the running copy took the disconnect command"), std::string::npos)
        << second.standardError();
    EXPECT_TRUE(rig.app->waitForError("[automation] handed-over launch argument action 'disconnect'", 5s)) << rig.tail();
    EXPECT_TRUE(rig.peer->waitUntil([&] { return rig.peer->endsOfStream() > 0; }, 10s)) << "the stream did not end\n"
                                                                                       << rig.tail();
    EXPECT_TRUE(rig.app->waitForError("[automation] retry loop stopped", 10s)) << rig.tail();
    // The person's stop holds: nothing dials again.
    EXPECT_FALSE(rig.peer->waitUntil([&] { return rig.peer->connectionsSeen() > connections; }, 5s)) << rig.tail();
    EXPECT_EQ(rig.app->standardError().find("come forward"), std::string::npos) << "a command does not raise the window";
}

}  // namespace
