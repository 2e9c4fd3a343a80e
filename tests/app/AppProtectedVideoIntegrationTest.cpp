// The `tarnwick` program under Xvfb streaming to the receiver peer, with a
// stand-in notification daemon (python3-dbusmock) on a private session bus:
// a google-chrome window titled "Show | Netflix" made active over the
// streamed display brings one protected-video notice and its log line; the
// same window made active again brings no second one. With watch on iMac, the
// notice's Watch action starts watching on that iMac.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "input/watch/WatchWire.hpp"
#include "tests/app/AppProcess.hpp"
#include "tests/app/NotificationDaemonMock.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/peer/ReceiverPeer.hpp"
#include "tests/peer/StandInDisplayProfile.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/TextTail.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* kLine = "[notice] protected video: Netflix in front on the iMac's display; notice delivered";

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The number the daemon gave the first notice whose Notify call holds `text`.
std::optional<uint32_t> noticeNumber(const std::string& calls, const std::string& text) {
    uint32_t number = 0;
    std::istringstream in(calls);
    for (std::string line; std::getline(in, line);) {
        if (line.find(" Notify ") == std::string::npos) continue;
        ++number;
        if (line.find(text) != std::string::npos) return number;
    }
    return std::nullopt;
}

// The watch commands asking the receiver to prepare that the peer took.
size_t prepares(const peer::ReceiverPeer& peer) {
    size_t n = 0;
    for (const auto& p : peer.receivedPackets())
        if (p.type == MonitorPacketType::watchControl)
            if (auto m = WatchWire::decode(p.payload, WatchWire::Direction::command); m && m->code == WatchWire::prepare)
                ++n;
    return n;
}

// A browser window as a window manager would have it: its class, its title,
// and the root's note that it is the active one.
class BrowserWindow {
public:
    BrowserWindow(const std::string& display, const std::string& title) : c_(xcb_connect(display.c_str(), nullptr)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        root_ = screen->root;
        window_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, screen->width_in_pixels,
                          screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        const char wmClass[] = "google-chrome\0Google-chrome";
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wmClass,
                            wmClass);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                            uint32_t(title.size()), title.data());
        xcb_map_window(c_, window_);
        sync();
    }
    ~BrowserWindow() { xcb_disconnect(c_); }
    void activate() {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1,
                            &window_);
        sync();
    }

private:
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply->atom;
        std::free(reply);
        return a;
    }
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
    xcb_connection_t* c_;
    xcb_window_t root_ = 0, window_ = 0;
};

}  // namespace

// `tarnwick` under Xvfb streaming to the peer, with the notification daemon
// stand-in on the app's session bus. With `watch`, the peer offers watch on
// iMac and the app has the feature switched on.
class AppProtectedVideo : public ::testing::Test {
protected:
    void stream(bool watch) {
        if (!hasProgram("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
        if (!hasDBusMock()) GTEST_SKIP() << "python3-dbusmock is not installed";
        if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
        xvfb_ = std::make_unique<XvfbServer>(8192, 4096);
        if (!xvfb_->started()) GTEST_SKIP() << xvfb_->failure();
        bus_ = std::make_unique<PrivateDBus>();
        if (!bus_->ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";
        daemon_ = std::make_unique<NotificationDaemon>(bus_->address(), folder_.path() / "notices.log");
        ASSERT_TRUE(daemon_->started());
        AppProcess screen(folder_.path(), {"1920x1080"}, {{"DISPLAY", xvfb_->display()}}, screenSizeTool());
        ASSERT_TRUE(screen.waitForOutput("screen 1920x1080")) << screen.standardError();

        peer::ReceiverPeerConfig config;
        config.port = kControlPort;
        config.speaksPairing = false;
        Bytes profile = peer::standInDisplayProfile({"Den", 1920, 1080, 0});
        if (watch) {
            const std::string offer = "{\"watchOnIMac\":1,";
            profile.erase(profile.begin());
            profile.insert(profile.begin(), offer.begin(), offer.end());
        }
        config.displayProfile = profile;
        peer_ = std::make_unique<peer::ReceiverPeer>(std::move(config));
        ASSERT_TRUE(peer_->start()) << "the peer cannot listen on 127.0.0.1:" << kControlPort;

        const auto settings = folder_.path() / ".config" / "tarnwick";
        std::filesystem::create_directories(settings);
        std::ofstream(settings / "app.tarnwick.Tarnwick.json")
            << "{\"app.tarnwick.preferences.loopbackReceiver\":{\"bool\":true},"
               "\"app.tarnwick.preferences.pairing\":{\"bool\":false}}\n";
        std::map<std::string, std::string> environment{{"DISPLAY", xvfb_->display()},
                                                       {"QT_QPA_PLATFORM", "xcb"},
                                                       {"DBUS_SESSION_BUS_ADDRESS", bus_->address()}};
        if (watch) environment["TK_WATCH_ON_IMAC"] = "1";
        app_ = std::make_unique<AppProcess>(folder_.path(),
                                            std::vector<std::string>{"--connect", "--receiver", "127.0.0.1", "--localip",
                                                                     "127.0.0.1", "--transport", "network", "--retry",
                                                                     "1"},
                                            environment);
        ASSERT_TRUE(app_->started());
        ASSERT_TRUE(peer_->waitUntil([&] { return peer_->picture().appliedPackets() > 0; }, 30s))
            << "nothing streamed\n" << tailOf(app_->standardError(), 4000);
    }
    void TearDown() override {
        if (!app_) return;
        app_->terminate();
        EXPECT_TRUE(app_->waitForExit(5s));
    }

    TempDir folder_;
    std::unique_ptr<XvfbServer> xvfb_;
    std::unique_ptr<PrivateDBus> bus_;
    std::unique_ptr<NotificationDaemon> daemon_;
    std::unique_ptr<peer::ReceiverPeer> peer_;
    std::unique_ptr<AppProcess> app_;
};

TEST_F(AppProtectedVideo, ABrowserShowingNetflixOverTheStreamedDisplayGetsOneNotice) {
    stream(false);
    if (IsSkipped() || HasFatalFailure()) return;
    auto& app = *app_;
    // The window covers the whole desktop, so it lies on the one streamed display.
    BrowserWindow browser(xvfb_->display(), "Show | Netflix");
    browser.activate();
    ASSERT_TRUE(app.waitForError(kLine, 15s)) << tailOf(app.standardError(), 4000);
    EXPECT_NE(daemon_->calls().find("Notify"), std::string::npos) << daemon_->calls();
    EXPECT_EQ(daemon_->calls().find("tarnwick.protected-video.watch"), std::string::npos)
        << "a Watch action without the feature\n" << daemon_->calls();

    // Active again: the window was reported, so no second notice.
    browser.activate();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(count(app.standardError(), kLine), 1u) << tailOf(app.standardError(), 4000);
}

// The notice's Watch action starts watching on that session's iMac: the
// receiver is asked to prepare.
TEST_F(AppProtectedVideo, TheNoticesWatchActionAsksTheIMacToPrepare) {
    stream(true);
    if (IsSkipped() || HasFatalFailure()) return;
    auto& app = *app_;
    auto& peer = *peer_;
    BrowserWindow browser(xvfb_->display(), "Show | Netflix");
    browser.activate();
    ASSERT_TRUE(app.waitForError(kLine, 15s)) << tailOf(app.standardError(), 4000);
    // The daemon numbers its notices from 1 in the order they come.
    const auto id = noticeNumber(daemon_->calls(), "tarnwick.protected-video.watch");
    ASSERT_TRUE(id) << "the notice offers no Watch action\n" << daemon_->calls();
    EXPECT_EQ(prepares(peer), 0u) << "a watch began before the action";
    ASSERT_TRUE(daemon_->invoke(*id, "tarnwick.protected-video.watch"));
    EXPECT_TRUE(peer.waitUntil([&] { return prepares(peer) == 1; }, 10s))
        << "the iMac was not asked to prepare\npeer: " << peer.log() << "\n" << tailOf(app.standardError(), 4000);
}
