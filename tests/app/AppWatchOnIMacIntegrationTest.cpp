// The `tarnwick` program lends this computer's keyboard to the iMac: with
// watch on iMac switched on and a session streaming to a receiver peer that
// offers watch version 1, ⌃⌥⌘W sends prepare; the peer's ready pauses the
// capture (no picture follows) and brings enter; its entered starts the relay, after which a key
// typed here reaches the peer as keyDown and never the focused test window;
// ⌃⌥⌘W then asks for the picture back (comeBack) and the peer's returned
// ends the episode, after which the picture and the keys come back here; once
// the peer reports the fresh picture shown, the next chord starts a second episode.
// While watching, a move goes out as a move record and the card window shows
// on this computer's own screen, and over it the pointer stays here. A prompt question over this plain
// link lends nothing. Without the switch the chord grabs nothing. The menu
// panel, opened during an episode, shows the watch card in place of the live
// controls; opened after the return, the controls and no card.

#include <gtest/gtest.h>

#include <QImage>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "input/watch/WatchWire.hpp"
#include "kit/KitColor.hpp"
#include "kit/qt/KitPaint.hpp"
#include "protocol/InputMessages.hpp"
#include "protocol/MonitorPacket.hpp"
#include "relays/SoundOutputs.hpp"
#include "tests/app/AppProcess.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/XPerson.hpp"
#include "tests/input/XInputObserver.hpp"
#include "tests/peer/ReceiverPeer.hpp"
#include "tests/peer/StandInDisplayProfile.hpp"
#include "tests/relays/PrivatePulseAudio.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/TextTail.hpp"
#include "tests/support/XorgDummyServer.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kA = 'a', kW = 'w', kControlL = 0xffe3, kAltL = 0xffe9, kSuperL = 0xffeb;

// A client that types through XTest.
class Keys {
public:
    explicit Keys(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        const xcb_setup_t* setup = xcb_get_setup(c_);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* reply = xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, uint8_t(count)),
                                                     nullptr);
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        for (int i = 0; i < count; ++i)
            for (int j = 0; j < reply->keysyms_per_keycode; ++j)
                codes_.try_emplace(syms[i * reply->keysyms_per_keycode + j], xcb_keycode_t(setup->min_keycode + i));
        std::free(reply);
    }
    ~Keys() { xcb_disconnect(c_); }
    void press(std::initializer_list<uint32_t> keysyms) { hold(keysyms, std::chrono::milliseconds(0)); }
    // As a person presses a chord: all down, held `held`, then let go last first.
    void hold(std::initializer_list<uint32_t> keysyms, std::chrono::milliseconds held) {
        for (uint32_t k : keysyms) fake(XCB_KEY_PRESS, k);
        if (held.count() > 0) {
            std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
            std::this_thread::sleep_for(held);
        }
        std::vector<uint32_t> reversed(keysyms);
        std::reverse(reversed.begin(), reversed.end());
        for (uint32_t k : reversed) fake(XCB_KEY_RELEASE, k);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

    void moveTo(int x, int y) {
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, XCB_NONE, int16_t(x), int16_t(y), 0);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    // Whether another client holds the pointer now.
    bool pointerHeld() {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        auto* reply = xcb_grab_pointer_reply(
            c_, xcb_grab_pointer(c_, 0, root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
            nullptr);
        const bool held = !reply || reply->status != XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        if (!held) xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        return held;
    }

    // Whether another client holds the keyboard now.
    bool keyboardHeld() {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        auto* reply = xcb_grab_keyboard_reply(
            c_, xcb_grab_keyboard(c_, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
        const bool held = !reply || reply->status != XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        if (!held) xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        return held;
    }

private:
    void fake(uint8_t type, uint32_t keysym) {
        xcb_test_fake_input(c_, type, codes_[keysym], XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    xcb_connection_t* c_;
    std::map<uint32_t, xcb_keycode_t> codes_;
};

std::vector<WatchWire::Message> commands(const peer::ReceiverPeer& peer) {
    std::vector<WatchWire::Message> out;
    for (const auto& p : peer.receivedPackets())
        if (p.type == MonitorPacketType::watchControl)
            if (auto m = WatchWire::decode(p.payload, WatchWire::Direction::command)) out.push_back(*m);
    return out;
}

size_t commandCount(const peer::ReceiverPeer& peer, uint8_t code) {
    const auto all = commands(peer);
    return size_t(std::count_if(all.begin(), all.end(), [code](const auto& m) { return m.code == code; }));
}

Bytes status(uint8_t code, const WatchWire::Message& episode) {
    WatchWire::Message m;
    m.direction = WatchWire::Direction::status;
    m.code = code;
    m.token = episode.token;
    m.generation = episode.generation;
    return makeMonitorPacket(MonitorPacketType::watchStatus, *WatchWire::encode(m));
}

size_t modes(const peer::ReceiverPeer& peer) {
    const auto all = peer.receivedPackets();
    return size_t(std::count_if(all.begin(), all.end(),
                                [](const auto& p) { return p.type == MonitorPacketType::inputControlMode; }));
}

// The moves the peer took, oldest first.
std::vector<MonitorInputEvent> peerMoves(const peer::ReceiverPeer& peer) {
    std::vector<MonitorInputEvent> moves;
    for (const auto& p : peer.receivedPackets()) {
        if (p.type != MonitorPacketType::inputEvent) continue;
        auto e = MonitorInputEvent::fromJson(p.payload);
        if (e.kind == "move") moves.push_back(std::move(e));
    }
    return moves;
}

bool peerTyped(const peer::ReceiverPeer& peer, uint16_t keyCode) {
    for (const auto& p : peer.receivedPackets()) {
        if (p.type != MonitorPacketType::inputEvent) continue;
        const auto e = MonitorInputEvent::fromJson(p.payload);
        if (e.kind == "keyDown" && e.keyCode == keyCode) return true;
    }
    return false;
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

size_t keysSeen(inputtest::Observer& window, std::vector<inputtest::Seen>& seen) {
    for (const auto& s : window.take()) seen.push_back(s);
    return size_t(std::count_if(seen.begin(), seen.end(), [](const auto& s) { return s.type == XCB_KEY_PRESS; }));
}


// The menu panel: the mapped top-level window 300 wide, with its height.
struct WatchPanelPlace {
    std::string id;
    int height = 0;
};
std::optional<WatchPanelPlace> watchPanelWindow(const std::string& display) {
    const std::string tree = commandOutput("xwininfo -display " + display + " -root -children 2>/dev/null");
    static const std::regex line(R"((0x[0-9a-f]+) [^\n]*?: \([^\n]*\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+))");
    for (auto it = std::sregex_iterator(tree.begin(), tree.end(), line); it != std::sregex_iterator(); ++it) {
        if (std::stoi((*it)[2]) != 300) continue;
        const std::string info = commandOutput("xwininfo -display " + display + " -id " + std::string((*it)[1]) +
                                               " 2>/dev/null");
        if (info.find("Map State: IsViewable") != std::string::npos)
            return WatchPanelPlace{(*it)[1], std::stoi((*it)[3])};
    }
    return std::nullopt;
}

QImage shootWatchWindow(const std::string& display, const std::string& window, const std::filesystem::path& file) {
    // Bounded: import asks for a click when the window is gone by the time it looks.
    commandOutput("timeout 5 import -display " + display + " -window " + window + " " + file.string() + " 2>/dev/null");
    return QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32);
}

// Whether the picture holds the live controls' round toggles: a run of the
// tile colour as wide as a toggle's 34-point disc. The watch card's keycaps
// share the colour but are far narrower, and the divider's hairline, of a
// near colour, runs across the whole panel.
bool showsLiveToggles(const QImage& panel) {
    const QColor tile = toQColor(TWColor::resolve(TWColorToken::tile, KitAppearance::light));
    for (int y = 0; y < panel.height(); ++y) {
        int run = 0;
        for (int x = 0; x < panel.width(); ++x) {
            const QColor p = panel.pixelColor(x, y);
            const bool isTile =
                std::abs(p.red() - tile.red()) + std::abs(p.green() - tile.green()) + std::abs(p.blue() - tile.blue()) < 12;
            if (isTile) {
                ++run;
                continue;
            }
            if (run >= 28 && run <= 40) return true;
            run = 0;
        }
    }
    return false;
}

// Pictures go beside the other app tests' ones.
std::filesystem::path watchArtifacts() {
    const std::filesystem::path folder = testArtifacts("watch");
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace

// `tarnwick` under Xvfb (or another X server of the same shape) streaming to
// the peer, which offers watch version 1.
template <class Server>
class AppWatchOnIMacOn : public ::testing::Test {
protected:
    // With `tray`, an XEmbed tray (trayer) holds the app's icon, under which its menu panel opens.
    void stream(bool watchSwitch, bool tray = false) {
        if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
        xvfb_ = std::make_unique<Server>(8192, 4096);
        if (!xvfb_->started()) GTEST_SKIP() << xvfb_->failure();
        bus_ = std::make_unique<PrivateDBus>();
        if (!bus_->ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";
        AppProcess screen(folder_.path(), {"1920x1080"}, {{"DISPLAY", xvfb_->display()}}, screenSizeTool());
        ASSERT_TRUE(screen.waitForOutput("screen 1920x1080")) << screen.standardError();
        if (tray) {
            trayer_ = std::make_unique<AppProcess>(
                folder_.path(),
                std::vector<std::string>{"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
                                         "--SetDockType", "true", "--transparent", "false"},
                std::map<std::string, std::string>{{"DISPLAY", xvfb_->display()}}, "/usr/bin/trayer");
            ASSERT_TRUE(trayer_->started());
        }

        peer::ReceiverPeerConfig config;
        config.port = kControlPort;
        config.speaksPairing = false;
        config.presentFeedback = true;  // the resumed picture counts once the receiver reports it shown
        Bytes profile = peer::standInDisplayProfile({"Den", 1920, 1080, 0});
        // With a sound server the receiver takes float sound, many blocks a second.
        const std::string offer = std::string("{\"watchOnIMac\":1,\"promptRelay\":1,") +
                                  (pulseServer_.empty() ? "" : "\"audioF32\":1,");
        if (!pulseServer_.empty()) config.keptPackets.packets = 50000;
        profile.erase(profile.begin());
        profile.insert(profile.begin(), offer.begin(), offer.end());
        config.displayProfile = profile;
        peer_ = std::make_unique<peer::ReceiverPeer>(std::move(config));
        ASSERT_TRUE(peer_->start()) << "the peer cannot listen on 127.0.0.1:" << kControlPort;

        const auto settings = folder_.path() / ".config" / "tarnwick";
        std::filesystem::create_directories(settings);
        std::ofstream(settings / "app.tarnwick.Tarnwick.json")
            << "{\"app.tarnwick.preferences.loopbackReceiver\":{\"bool\":true},"
            << (pulseServer_.empty() ? "" : "\"app.tarnwick.preferences.playSoundOnIMac\":{\"bool\":true},")
            << "\"app.tarnwick.preferences.pairing\":{\"bool\":false}}\n";
        std::map<std::string, std::string> environment{{"DISPLAY", xvfb_->display()},
                                                       {"QT_QPA_PLATFORM", "xcb"},
                                                       {"DBUS_SESSION_BUS_ADDRESS", bus_->address()}};
        if (watchSwitch) environment["TK_WATCH_ON_IMAC"] = "1";
        if (!pulseServer_.empty()) environment["PULSE_SERVER"] = pulseServer_;
        environment_ = environment;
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
        if (trayer_) trayer_->terminate();
    }

    // Like a receiver, the peer says it is alive every second while it shows its own picture
    // (six silent seconds end the episode, which a loaded machine can reach).
    void keepAlive() {
        if (!episode_ || std::chrono::steady_clock::now() - lastAlive_ < 1s) return;
        lastAlive_ = std::chrono::steady_clock::now();
        peer_->sendPacket(status(WatchWire::alive, *episode_));
    }
    // The chord, pressed up to `tries` times, sends the n-th prepare; ready brings enter.
    bool enterEpisode(Keys& keys, inputtest::Observer& window, size_t n, int tries) {
        auto& peer = *peer_;
        for (int i = 0; i < tries && commandCount(peer, WatchWire::prepare) < n; ++i) {
            keys.press({kControlL, kAltL, kSuperL, kW});
            peer.waitUntil([&] { return commandCount(peer, WatchWire::prepare) >= n; }, 2s);
        }
        if (commandCount(peer, WatchWire::prepare) < n) return false;
        episode_ = commands(peer).back();
        window.take();  // the chord's modifiers reach the window, as with any hot key
        if (!peer.sendPacket(status(WatchWire::ready, *episode_))) return false;
        return peer.waitUntil([&] { return commandCount(peer, WatchWire::enter) >= n; }, 10s);
    }
    // Entered starts the relay.
    bool startRelay() {
        auto& peer = *peer_;
        const auto modesBefore = modes(peer);
        const std::string held = "[watch] the relay holds this computer's keyboard and pointer";
        const size_t heldBefore = occurrences(app_->standardError(), held);
        if (!peer.sendPacket(status(WatchWire::entered, *episode_))) return false;
        lastAlive_ = std::chrono::steady_clock::now() - 1s;
        keepAlive();
        // The relay's lease goes out in an input-control mode as the relay
        // starts, and the tap holds the keyboard a moment later: a key typed
        // before that still goes to the window here.
        return peer.waitUntil([&] {
            keepAlive();
            return modes(peer) > modesBefore && occurrences(app_->standardError(), held) > heldBefore;
        }, 10s);
    }
    // The chord, pressed up to three times, asks for the picture back (the
    // n-th comeBack); the receiver's returned ends the episode. As with the
    // chord that starts an episode, a loaded machine now and then loses a
    // pressed chord (the app's log then shows no shortcut at all); a press
    // that comes after the comeBack went out finds the episode returning and
    // does nothing.
    bool comeBack(Keys& keys, size_t n) {
        auto& peer = *peer_;
        for (int tries = 0; tries < 3 && commandCount(peer, WatchWire::comeBack) < n; ++tries) {
            keys.press({kControlL, kAltL, kSuperL, kW});
            peer.waitUntil([&] { keepAlive(); return commandCount(peer, WatchWire::comeBack) >= n; }, 4s);
        }
        if (commandCount(peer, WatchWire::comeBack) < n) return false;
        const bool sent = peer.sendPacket(status(WatchWire::returned, *episode_));
        episode_.reset();
        return sent;
    }

    TempDir folder_;
    std::unique_ptr<Server> xvfb_;
    std::unique_ptr<PrivateDBus> bus_;
    std::unique_ptr<peer::ReceiverPeer> peer_;
    std::unique_ptr<AppProcess> app_;
    std::unique_ptr<AppProcess> trayer_;
    std::map<std::string, std::string> environment_;  // the app's
    std::string pulseServer_;  // the sound server the app relays from; empty: none
    std::optional<WatchWire::Message> episode_;  // the running episode's prepare
    std::chrono::steady_clock::time_point lastAlive_;
};

using AppWatchOnIMac = AppWatchOnIMacOn<XvfbServer>;

TEST_F(AppWatchOnIMac, TheHotKeyRunsAnEpisodeAndTheKeyboardGoesToTheReceiver) {
    stream(true);
    if (IsSkipped() || HasFatalFailure()) return;
    auto& peer = *peer_;
    auto& app = *app_;
    const auto& xvfb = *xvfb_;
    inputtest::Observer window(xvfb.display());
    ASSERT_TRUE(window.ok());
    Keys keys(xvfb.display());
    Person person(xvfb.display());
    ASSERT_TRUE(person.ok());
    std::vector<inputtest::Seen> seen;

    const auto keepAlive = [this] { this->keepAlive(); };
    const std::string cardTitle = "Watching on Den";

    ASSERT_TRUE(enterEpisode(keys, window, 1, 5))
        << "no prepare or enter\npeer: " << peer.log() << "\n" << tailOf(app.standardError(), 4000);
    // The capture is paused and drained before enter goes out: no picture follows it.
    const auto pausedAt = peer.picture().appliedPackets();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(peer.picture().appliedPackets(), pausedAt) << "the picture went on during the episode";
    ASSERT_TRUE(startRelay()) << "the relay never started\n" << tailOf(app.standardError(), 4000);

    // While watching, typed keys and moves go to the receiver and not to the window.
    keys.press({kA});
    ASSERT_TRUE(peer.waitUntil([&] { keepAlive(); return peerTyped(peer, 0); }, 10s))
        << "no keyDown at the peer\n" << tailOf(app.standardError(), 4000);
    keys.moveTo(300, 200);
    keys.moveTo(330, 190);
    ASSERT_TRUE(peer.waitUntil([&] {
        keepAlive();
        const auto moves = peerMoves(peer);
        return !moves.empty() && moves.back().dx == 30 && moves.back().dy == -10;
    }, 10s)) << "no move at the peer\n" << tailOf(app.standardError(), 4000);
    EXPECT_EQ(keysSeen(window, seen), 0u) << "a relayed key reached the window";
    EXPECT_TRUE(std::none_of(seen.begin(), seen.end(), [](const auto& s) { return s.type == XCB_MOTION_NOTIFY; }))
        << "a relayed move reached the window";
    // The card window shows on this computer's own screen while watching.
    std::optional<xcb_window_t> card;
    ASSERT_TRUE(peer.waitUntil([&] { keepAlive(); return (card = person.windowTitled(cardTitle)).has_value(); }, 5s))
        << "no card window";
    // Over the card the pointer is this computer's (its button can be pressed): let go, and its moves stay here.
    person.pointAt(*card, 40, 40);
    person.pointAt(*card, 60, 50);
    ASSERT_TRUE(peer.waitUntil([&] { keepAlive(); return !keys.pointerHeld(); }, 5s)) << "the pointer stayed held over the card";
    const size_t movesBefore = peerMoves(peer).size();
    person.pointAt(*card, 80, 60);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(peerMoves(peer).size(), movesBefore) << "a move over the card went out";
    // Off the card the moves go to the receiver again.
    keys.moveTo(300, 200);
    EXPECT_TRUE(peer.waitUntil([&] { keepAlive(); return peerMoves(peer).size() > movesBefore; }, 5s))
        << "the pointer did not go back to the receiver";

    // The chord asks for the picture back; the receiver's returned ends the episode.
    ASSERT_TRUE(comeBack(keys, 1)) << "no comeBack\n" << tailOf(app.standardError(), 4000);
    // A fresh capture sends the picture again.
    EXPECT_TRUE(peer.waitUntil([&] { return peer.picture().appliedPackets() > pausedAt; }, 10s))
        << "the capture did not come back\n" << tailOf(app.standardError(), 4000);
    ASSERT_TRUE(peer.waitUntil([&] { return !keys.keyboardHeld(); }, 10s)) << "the keyboard stayed held";
    EXPECT_TRUE(peer.waitUntil([&] { return !person.windowTitled(cardTitle); }, 5s)) << "the card stayed";
    keys.press({kA});
    size_t plain = 0;
    peer.waitUntil([&] { return (plain = keysSeen(window, seen)) > 0; }, 10s);
    EXPECT_EQ(plain, 1u) << "keys never reached the window again";
    for (const auto& s : seen) {
        if (s.type == XCB_KEY_PRESS || s.type == XCB_KEY_RELEASE) {
            EXPECT_EQ(s.keysym, kA) << "a key of the chord reached the window";
        }
    }

    // A question over this plain link lends nothing: no report, the keyboard stays here.
    ASSERT_TRUE(peer.sendPacket(makeMonitorPacket(MonitorPacketType::promptRelay,
                                                  bytesOf(R"({"v":1,"seq":7,"open":1,"relay":1})"))));
    EXPECT_TRUE(app.waitForError("[prompt] question 7 dropped: the link is not encrypted"))
        << tailOf(app.standardError(), 4000);
    EXPECT_FALSE(keys.keyboardHeld());
    const auto all = peer.receivedPackets();
    EXPECT_TRUE(std::none_of(all.begin(), all.end(), [](const auto& p) { return p.type == MonitorPacketType::promptRelay; }));
}

// Once the iMac shows the resumed picture, one press of the chord starts the
// next episode, which lends the keyboard again and gives the picture back again.
TEST_F(AppWatchOnIMac, ASecondEpisodeFollowsOnceTheResumedPictureIsShown) {
    stream(true);
    if (IsSkipped() || HasFatalFailure()) return;
    auto& peer = *peer_;
    auto& app = *app_;
    inputtest::Observer window(xvfb_->display());
    ASSERT_TRUE(window.ok());
    Keys keys(xvfb_->display());
    const std::string shown = "[watch] the resumed picture is shown on the iMac";

    ASSERT_TRUE(enterEpisode(keys, window, 1, 5)) << "no first episode\n" << tailOf(app.standardError(), 4000);
    const auto first = *episode_;
    ASSERT_TRUE(startRelay()) << "the first relay never started\n" << tailOf(app.standardError(), 4000);
    ASSERT_TRUE(comeBack(keys, 1)) << "no first comeBack\n" << tailOf(app.standardError(), 4000);
    ASSERT_TRUE(app.waitForError(shown, 10s))
        << "the resumed picture was never confirmed\n" << tailOf(app.standardError(), 4000);
    ASSERT_TRUE(peer.waitUntil([&] { return !keys.keyboardHeld(); }, 10s)) << "the keyboard stayed held";

    ASSERT_TRUE(enterEpisode(keys, window, 2, 1)) << "the chord after the first episode sent no prepare or enter\n"
                                                  << tailOf(app.standardError(), 4000);
    EXPECT_EQ(episode_->generation, first.generation + 1);
    EXPECT_EQ(commandCount(peer, WatchWire::end), 0u) << "an episode was ended instead of returned";
    ASSERT_TRUE(startRelay()) << "the second relay never started\n" << tailOf(app.standardError(), 4000);
    keys.press({kA});
    EXPECT_TRUE(peer.waitUntil([&] { keepAlive(); return peerTyped(peer, 0); }, 10s))
        << "the second episode relayed no key\n" << tailOf(app.standardError(), 4000);
    ASSERT_TRUE(comeBack(keys, 2)) << "no second comeBack\n" << tailOf(app.standardError(), 4000);
    EXPECT_TRUE(peer.waitUntil([&] { return occurrences(app.standardError(), shown) >= 2; }, 10s))
        << "the second resumed picture was never confirmed\n" << tailOf(app.standardError(), 4000);
    EXPECT_TRUE(peer.waitUntil([&] { return !keys.keyboardHeld(); }, 10s)) << "the keyboard stayed held";
}

size_t soundBlocks(const peer::ReceiverPeer& peer) {
    const auto all = peer.receivedPackets();
    return size_t(std::count_if(all.begin(), all.end(),
                                [](const auto& p) { return p.type == MonitorPacketType::audioFrameF32; }));
}

// Sound played into the iMac output goes to the receiver while streaming, not
// while the iMac shows its own picture, and again once the picture is back.
TEST_F(AppWatchOnIMac, NoSoundReachesTheReceiverDuringAnEpisodeAndItComesBackAfterTheReturn) {
    PrivatePulseAudio pulse(false);
    if (!pulse.failure().empty()) GTEST_SKIP() << pulse.failure();
    if (!hasProgram("pacat")) GTEST_SKIP() << "pacat is not installed";
    pulseServer_ = pulse.server();
    stream(true);
    if (IsSkipped() || HasFatalFailure()) return;
    auto& peer = *peer_;
    auto& app = *app_;
    inputtest::Observer window(xvfb_->display());
    ASSERT_TRUE(window.ok());
    Keys keys(xvfb_->display());
    // Noise, never silent, into the iMac output for as long as the output is there.
    const auto play = [&] {
        pulse.run(std::string("sh -c 'pacat --playback --raw --format=s16le --rate=48000 --channels=2 --device=") +
                  kIMacOutputUID + " </dev/urandom >/dev/null 2>&1 &'");
    };
    ASSERT_TRUE(app.waitForError("[audio] relay start: usingAudioDevice=1", 30s)) << tailOf(app.standardError(), 4000);
    play();
    ASSERT_TRUE(peer.waitUntil([&] { return soundBlocks(peer) > 20; }, 10s))
        << "no sound before the episode\n" << tailOf(app.standardError(), 4000);

    ASSERT_TRUE(enterEpisode(keys, window, 1, 5)) << "no episode\n" << tailOf(app.standardError(), 4000);
    // Blocks already on their way when the pause began may still land.
    peer.waitUntil([&] { keepAlive(); return false; }, 300ms);
    const size_t paused = soundBlocks(peer);
    peer.waitUntil([&] { keepAlive(); return false; }, 1500ms);
    EXPECT_EQ(soundBlocks(peer), paused) << "sound went to the receiver while it showed its own picture";
    ASSERT_TRUE(startRelay()) << "the relay never started\n" << tailOf(app.standardError(), 4000);
    ASSERT_TRUE(comeBack(keys, 1)) << "no comeBack\n" << tailOf(app.standardError(), 4000);
    ASSERT_TRUE(app.waitForError("[watch] the resumed picture is shown on the iMac", 10s))
        << "the resumed picture was never confirmed\n" << tailOf(app.standardError(), 4000);
    ASSERT_TRUE(peer.waitUntil([&] { return occurrences(app.standardError(), "[audio] relay start: usingAudioDevice=1") >= 2; },
                               10s))
        << "the relay did not start again\n" << tailOf(app.standardError(), 4000);
    const size_t back = soundBlocks(peer);
    play();  // the output went with the paused relay: play into the new one
    EXPECT_TRUE(peer.waitUntil([&] { return soundBlocks(peer) > back + 20; }, 10s))
        << "no sound after the return\n" << tailOf(app.standardError(), 4000);
}

// During an episode "tarnwick://panel" opens the menu panel under the tray
// icon with the watch card in place of the live controls; after the return
// the card is gone and the controls are back.
TEST_F(AppWatchOnIMac, TheMenuPanelShowsTheWatchCardWhileWatching) {
    for (const char* tool : {"trayer", "xwininfo", "import"})
        if (!hasProgram(tool)) GTEST_SKIP() << tool << " is not installed";
    stream(true, true);
    if (IsSkipped() || HasFatalFailure()) return;
    auto& peer = *peer_;
    auto& app = *app_;
    const std::string display = xvfb_->display();
    inputtest::Observer window(display);
    ASSERT_TRUE(window.ok());
    Keys keys(display);

    ASSERT_TRUE(enterEpisode(keys, window, 1, 5)) << "no prepare or enter\n" << tailOf(app.standardError(), 4000);
    ASSERT_TRUE(startRelay()) << "the relay never started\n" << tailOf(app.standardError(), 4000);

    // A second copy hands "tarnwick://panel" over and ends; no input is needed, which the relay holds.
    const auto openPanel = [&] {
        auto asking = environment_;
        asking["TK_APP_LOCK_WAIT"] = "1";
        AppProcess second(folder_.path(), {"tarnwick://panel"}, asking);
        std::optional<int> handed;
        return peer.waitUntil([&] { keepAlive(); return (handed = second.waitForExit(100ms)).has_value(); }, 10s) &&
               *handed == 0;
    };
    ASSERT_TRUE(openPanel()) << "the second copy did not hand the URL over";

    // While watching: the card ("Watching on Den" and its come-back button) in place of the controls.
    QImage watching;
    std::optional<WatchPanelPlace> during;
    ASSERT_TRUE(peer.waitUntil([&] {
        keepAlive();
        during = watchPanelWindow(display);
        if (!during) return false;
        watching = shootWatchWindow(display, during->id, watchArtifacts() / "panel-watching.png");
        return !showsLiveToggles(watching);
    }, 15s)) << (during ? "the panel shows no watch card" : "no panel window during the episode") << "\n"
             << tailOf(app.standardError(), 4000);

    // After the return the card goes and the live controls unfold under the session's row again.
    ASSERT_TRUE(comeBack(keys, 1)) << "no comeBack\n" << tailOf(app.standardError(), 4000);
    ASSERT_TRUE(peer.waitUntil([&] { return !keys.keyboardHeld(); }, 10s)) << "the keyboard stayed held";
    ASSERT_TRUE(app.waitForError("[watch] the resumed picture is shown on the iMac", 10s))
        << "the resumed picture was never confirmed\n" << tailOf(app.standardError(), 4000);
    // The panel may close as the relay lets go of the keyboard and pointer, or on a loaded machine
    // still show the card when its wait ends; then it is opened again. Either way it comes to show
    // the session live with its controls and no card.
    QImage back;
    std::optional<WatchPanelPlace> after;
    const auto settled = [&] {
        after = watchPanelWindow(display);
        if (!after) return false;
        back = shootWatchWindow(display, after->id, watchArtifacts() / "panel-returned.png");
        return showsLiveToggles(back);
    };
    if (!peer.waitUntil(settled, 15s)) {
        ASSERT_TRUE(openPanel()) << "the second copy did not hand the URL over after the return";
        peer.waitUntil(settled, 15s);
    }
    ASSERT_TRUE(after) << "no panel after the return\n" << tailOf(app.standardError(), 4000);
    EXPECT_TRUE(showsLiveToggles(back)) << "the watch card stayed, or the live controls did not unfold, after the return";
}

// Without the switch the chord is an ordinary key press: nothing is sent, nothing grabbed.
TEST_F(AppWatchOnIMac, WithoutTheSwitchTheChordGrabsNothing) {
    stream(false);
    if (IsSkipped() || HasFatalFailure()) return;
    inputtest::Observer window(xvfb_->display());
    ASSERT_TRUE(window.ok());
    Keys keys(xvfb_->display());
    std::vector<inputtest::Seen> seen;
    keys.press({kControlL, kAltL, kSuperL, kW});
    EXPECT_TRUE(peer_->waitUntil([&] { return keysSeen(window, seen) >= 4; }, 10s)) << "the chord's keys were held";
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const auto& s) { return s.keysym == kW; }));
    EXPECT_FALSE(keys.keyboardHeld());
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(commands(*peer_).size(), 0u) << "a watch command went out";
    EXPECT_FALSE(keys.keyboardHeld());
}

// The chord held as a person holds it, from 40 ms to 2 s, starts an episode
// (the peer gets the prepare) as a chord let go at once does, and held again
// during the preparation cancels it (the peer gets the end): the press counts
// once W is up, when its own grab no longer holds the keyboard that the
// relay's start check needs. On Xvfb and on Xorg with the dummy driver.
template <class Server>
class AppWatchShortcutHeld : public AppWatchOnIMacOn<Server> {
protected:
    void holdsStartEpisodes() {
        this->stream(true);
        if (this->IsSkipped() || this->HasFatalFailure()) return;
        auto& peer = *this->peer_;
        auto& app = *this->app_;
        Keys keys(this->xvfb_->display());
        size_t n = 0;
        for (const auto held : {40ms, 100ms, 150ms, 2000ms}) {
            SCOPED_TRACE(std::to_string(held.count()) + " ms");
            ++n;
            keys.hold({kControlL, kAltL, kSuperL, kW}, held);
            EXPECT_TRUE(peer.waitUntil([&] { return commandCount(peer, WatchWire::prepare) >= n; }, 5s))
                << "no prepare\n" << tailOf(app.standardError(), 4000);
            keys.hold({kControlL, kAltL, kSuperL, kW}, held);
            EXPECT_TRUE(peer.waitUntil([&] { return commandCount(peer, WatchWire::end) >= n; }, 5s))
                << "the preparation was not cancelled\n" << tailOf(app.standardError(), 4000);
            if (this->HasFailure()) break;
        }
        EXPECT_EQ(commandCount(peer, WatchWire::prepare), n) << "a hold counted more than once";
    }
};

using AppWatchShortcutHeldOnXvfb = AppWatchShortcutHeld<XvfbServer>;
using AppWatchShortcutHeldOnXorgDummy = AppWatchShortcutHeld<XorgDummyServer>;

TEST_F(AppWatchShortcutHeldOnXvfb, TheShortcutHeldAsAPersonHoldsItStartsAnEpisode) { holdsStartEpisodes(); }
TEST_F(AppWatchShortcutHeldOnXorgDummy, TheShortcutHeldAsAPersonHoldsItStartsAnEpisode) { holdsStartEpisodes(); }
