// The `tarnwick` program finds a receiver through mDNS and connects to it
// from a URL once the person allows it: avahi-daemon (in a network namespace,
// on a private system bus) publishes the receiver peer's service; the app
// lists it; a second copy hands over "tarnwick://connect"; the trust dialog
// shows on a private Xvfb, nothing reaches the peer while it is up, and the
// test answers it through the window, after which the app links to the peer.

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/Environment.hpp"
#include "platform/HomePaths.hpp"
#include "tests/app/AppProcess.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/discovery/AvahiWorld.hpp"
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
constexpr const char* kQuestion = "Connect to the iMac?";

// The app's settings in `home`: a receiver on this machine allowed, pairing off.
void writeSettings(const std::filesystem::path& home) {
    const auto previous = Environment::get("HOME");
    Environment::set("HOME", home.string());
    const auto file = HomePaths::preferences() / "app.tarnwick.Tarnwick.json";
    if (previous) Environment::set("HOME", *previous);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "{\n\t\"app.tarnwick.preferences.loopbackReceiver\": {\n\t\t\"bool\": true\n\t},\n"
                           "\t\"app.tarnwick.preferences.pairing\": {\n\t\t\"bool\": false\n\t}\n}\n";
}

// The person at the X server: finds a top-level window by its title and presses keys in it.
class Person {
public:
    explicit Person(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        if (!xcb_connection_has_error(c_)) root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~Person() { xcb_disconnect(c_); }
    bool ok() const { return root_ != 0; }

    // The titles of the mapped top-level windows, for failure messages.
    std::string titles() {
        std::string out;
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
        if (!tree) return out;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            auto* attributes = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr);
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) out += "\"" + nameOf(children[i]) + "\" ";
            free(attributes);
        }
        free(tree);
        return out;
    }

    // A mapped top-level window titled `title`.
    std::optional<xcb_window_t> windowTitled(const std::string& title) {
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
        if (!tree) return std::nullopt;
        std::optional<xcb_window_t> found;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            auto* attributes = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr);
            const bool mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
            if (mapped && nameOf(children[i]) == title) found = children[i];
        }
        free(tree);
        return found;
    }

    // Focuses the window and presses the key with this keysym there.
    bool pressIn(xcb_window_t window, uint32_t keysym) {
        const auto keycode = keycodeOf(keysym);
        if (!keycode) return false;
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        xcb_test_fake_input(c_, XCB_KEY_PRESS, *keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_KEY_RELEASE, *keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        return true;
    }

private:
    std::string nameOf(xcb_window_t window) {
        auto* reply = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        std::string name;
        if (reply) name.assign(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
        free(reply);
        return name;
    }
    std::optional<xcb_keycode_t> keycodeOf(uint32_t keysym) {
        const xcb_setup_t* setup = xcb_get_setup(c_);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* map = xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, count), nullptr);
        if (!map) return std::nullopt;
        std::optional<xcb_keycode_t> found;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        for (int k = 0; k < count && !found; ++k)
            for (int j = 0; j < map->keysyms_per_keycode; ++j)
                if (syms[k * map->keysyms_per_keycode + j] == keysym) found = xcb_keycode_t(setup->min_keycode + k);
        free(map);
        return found;
    }

    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
};

std::string tail(const std::string& text) { return text.size() > 4000 ? text.substr(text.size() - 4000) : text; }

TEST(AppDiscovery, TheAppListsAnAnnouncedReceiverAndAURLConnectsToItOnceThePersonAllows) {
    XvfbServer xvfb(8192, 4096);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    AvahiWorld world;
    if (auto why = world.start()) GTEST_SKIP() << *why;

    peer::ReceiverPeerConfig config;
    config.port = kControlPort;
    config.speaksPairing = false;
    config.name = "Den";
    config.displayProfile = peer::standInDisplayProfile({"Den", 1920, 1080, 0});
    peer::ReceiverPeer peer(std::move(config));
    ASSERT_TRUE(peer.start()) << "the peer cannot listen on 127.0.0.1:" << kControlPort;
    // The service names the peer's address in its TXT record, as a receiver names its own.
    world.publish({"Den", "_tarnwick._tcp", std::to_string(kControlPort), "name=Den",
                   "displayUUID=01111111-2222-4333-8444-555555555555", "ip=127.0.0.1", "netIP=127.0.0.1"});

    TempDir folder;
    const auto home = folder.path();
    // The X screen at 1920 × 1080 with the rest of the server's size free for the virtual display.
    AppProcess screen(home, {"1920x1080"}, {{"DISPLAY", xvfb.display()}}, TARNWICK_SCREEN_SIZE_TOOL);
    const auto sized = std::chrono::steady_clock::now() + 10s;
    while (screen.standardOutput().find("screen 1920x1080") == std::string::npos &&
           std::chrono::steady_clock::now() < sized && !screen.waitForExit(20ms)) {
    }
    ASSERT_NE(screen.standardOutput().find("screen 1920x1080"), std::string::npos) << screen.standardError();
    writeSettings(home);
    const std::map<std::string, std::string> environment{{"DISPLAY", xvfb.display()},
                                                         {"QT_QPA_PLATFORM", "xcb"},
                                                         {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                                         {"DBUS_SYSTEM_BUS_ADDRESS", world.busAddress()}};
    AppProcess app(home, {}, environment);
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForError("[discovery] 1 receiver: Den at 127.0.0.1", 20s)) << tail(app.standardError());

    auto askingEnvironment = environment;
    askingEnvironment["TK_APP_LOCK_WAIT"] = "1";
    AppProcess asking(home, {"tarnwick://connect?localip=127.0.0.1&transport=network"}, askingEnvironment);
    EXPECT_EQ(asking.waitForExit(10s), 0) << "the second copy hands the URL over and ends";

    Person person(xvfb.display());
    ASSERT_TRUE(person.ok());
    std::optional<xcb_window_t> dialog;
    for (auto until = std::chrono::steady_clock::now() + 40s; !dialog && std::chrono::steady_clock::now() < until;) {
        dialog = person.windowTitled(kQuestion);
        if (!dialog) app.waitForExit(100ms);
    }
    ASSERT_TRUE(dialog) << "no trust dialog among " << person.titles() << "\n" << tail(app.standardError());
    EXPECT_FALSE(peer.waitUntil([&] { return peer.connectionsSeen() > 0; }, 1s))
        << "nothing reaches the receiver before the person allows it";

    constexpr uint32_t kReturn = 0xff0d;  // the dialog's default button: Allow
    ASSERT_TRUE(person.pressIn(*dialog, kReturn));
    // The link is up once the peer has answered the app's hello with its display profile.
    EXPECT_TRUE(peer.waitUntil([&] { return peer.log().find("hello answered") != std::string::npos; }, 30s))
        << "peer: " << peer.log() << "\n" << tail(app.standardError());
    EXPECT_NE(app.standardError().find("[automation] connecting to 127.0.0.1 from 127.0.0.1"), std::string::npos)
        << tail(app.standardError());

    app.terminate();
    EXPECT_TRUE(app.waitForExit(5s)) << "the app outlived SIGTERM";
    screen.terminate();
}

}  // namespace
