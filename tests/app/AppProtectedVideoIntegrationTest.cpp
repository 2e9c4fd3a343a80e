// The `tarnwick` program under Xvfb streaming to the receiver peer, with a
// stand-in notification daemon (python3-dbusmock) on a private session bus:
// a google-chrome window titled "Show | Netflix" made active over the
// streamed display brings one protected-video notice and its log line; the
// same window made active again brings no second one.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/app/AppProcess.hpp"
#include "tests/app/NotificationDaemonMock.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/peer/ReceiverPeer.hpp"
#include "tests/peer/StandInDisplayProfile.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

constexpr uint16_t kControlPort = 54321;
constexpr const char* kLine = "[notice] protected video: Netflix in front on the iMac's display; notice delivered";

std::string tail(const std::string& text) { return text.size() > 4000 ? text.substr(text.size() - 4000) : text; }

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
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

TEST(AppProtectedVideo, ABrowserShowingNetflixOverTheStreamedDisplayGetsOneNotice) {
    if (!hasProgram("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    if (!hasDBusMock()) GTEST_SKIP() << "python3-dbusmock is not installed";
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    XvfbServer xvfb(8192, 4096);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";
    TempDir folder;
    NotificationDaemon daemon(bus.address(), folder.path() / "notices.log");
    ASSERT_TRUE(daemon.started());
    AppProcess screen(folder.path(), {"1920x1080"}, {{"DISPLAY", xvfb.display()}}, TARNWICK_SCREEN_SIZE_TOOL);
    ASSERT_TRUE(screen.waitForOutput("screen 1920x1080")) << screen.standardError();

    peer::ReceiverPeerConfig config;
    config.port = kControlPort;
    config.speaksPairing = false;
    config.displayProfile = peer::standInDisplayProfile({"Den", 1920, 1080, 0});
    peer::ReceiverPeer peer(std::move(config));
    ASSERT_TRUE(peer.start()) << "the peer cannot listen on 127.0.0.1:" << kControlPort;

    const auto settings = folder.path() / ".config" / "tarnwick";
    std::filesystem::create_directories(settings);
    std::ofstream(settings / "app.tarnwick.Tarnwick.json")
        << "{\"app.tarnwick.preferences.loopbackReceiver\":{\"bool\":true},"
           "\"app.tarnwick.preferences.pairing\":{\"bool\":false}}\n";
    AppProcess app(folder.path(),
                   {"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport", "network",
                    "--retry", "1"},
                   {{"DISPLAY", xvfb.display()}, {"QT_QPA_PLATFORM", "xcb"},
                    {"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(peer.waitUntil([&] { return peer.picture().appliedPackets() > 0; }, 30s))
        << "nothing streamed\n" << tail(app.standardError());

    // The window covers the whole desktop, so it lies on the one streamed display.
    BrowserWindow browser(xvfb.display(), "Show | Netflix");
    browser.activate();
    ASSERT_TRUE(app.waitForError(kLine, 15s)) << tail(app.standardError());
    EXPECT_NE(daemon.calls().find("Notify"), std::string::npos) << daemon.calls();

    // Active again: the window was reported, so no second notice.
    browser.activate();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(count(app.standardError(), kLine), 1u) << tail(app.standardError());
    app.terminate();
    EXPECT_TRUE(app.waitForExit(5s));
}
