// The `tarnwick` program moves the iMac's trackpad here and notices the
// iMac's pointer driving this computer. The app runs on a private Xvfb with
// a private session bus (its pairing keys in an unlocked gnome-keyring) and a
// private bus standing in for the system bus, on which python3-dbusmock plays
// BlueZ and logind. It dials the receiver peer with pairing on; the person
// confirms the code on the walk's pairing page (Return), and the link is
// encrypted from then on, as follow statuses and input from the iMac need.

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Bytes.hpp"
#include "protocol/InputMessages.hpp"
#include "protocol/MonitorPacket.hpp"
#include "tests/app/AppProcess.hpp"
#include "tests/app/NotificationDaemonMock.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/PrivateKeyring.hpp"
#include "tests/app/XPerson.hpp"
#include "tests/peer/ReceiverPeer.hpp"
#include "tests/peer/StandInDisplayProfile.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/SystemBusMock.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/TextTail.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* kPad = "A1:B2:C3:D4:E5:F6";
constexpr const char* kPadPath = "/org/bluez/hci0/dev_A1_B2_C3_D4_E5_F6";
constexpr const char* kModelsKey = "app.tarnwick.preferences.trackpadFollows.models";

// The app with pairing on, the peer, both buses and the keyring; each test
// adds its mocks, settings and environment before `start`.
class AppTrackpadFollows : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
        if (!hasDBusMock()) GTEST_SKIP() << "python3-dbusmock is not installed";
        for (const char* program : {"gnome-keyring-daemon", "dbus-send", "import"})
            if (!hasProgram(program)) GTEST_SKIP() << "no " << program;
        xvfb_.emplace(4096, 2048);
        if (!xvfb_->started()) GTEST_SKIP() << xvfb_->failure();
        if (!bus_.ok() || !systemBus_.ok()) GTEST_SKIP() << "no private buses (dbus-daemon)";
        std::ofstream(folder_.path() / "keyring-password") << "secret";
        keyring_.emplace(folder_.path(),
                         std::vector<std::string>{"-c", "exec gnome-keyring-daemon --foreground --unlock "
                                                         "--components=secrets < '" +
                                                             (folder_.path() / "keyring-password").string() + "'"},
                         std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", bus_.address()}}, "/bin/sh");
        bool keys = false;
        for (auto until = std::chrono::steady_clock::now() + 10s; !keys && std::chrono::steady_clock::now() < until;) {
            keys = hasSecretService(bus_.address());
            if (!keys && keyring_->waitForExit(100ms)) break;
        }
        if (!keys) GTEST_SKIP() << "no private keyring: " << keyring_->standardError();
        screen_.emplace(folder_.path(), std::vector<std::string>{"1280x800"},
                        std::map<std::string, std::string>{{"DISPLAY", xvfb_->display()}}, screenSizeTool());
        ASSERT_TRUE(screen_->waitForOutput("screen 1280x800")) << screen_->standardError();
    }

    void TearDown() override {
        for (auto* process : {app_ ? &*app_ : nullptr, screen_ ? &*screen_ : nullptr, keyring_ ? &*keyring_ : nullptr})
            if (process) process->terminate();
    }

    // Starts the peer and the app (pairing on, `settings` added to the settings
    // file, `environment` to the app's), confirms the code and waits for the
    // encrypted link.
    void start(peer::ReceiverPeerConfig config, nlohmann::json settings,
               std::map<std::string, std::string> environment) {
        config.port = kControlPort;
        peer_.emplace(std::move(config));
        ASSERT_TRUE(peer_->start()) << "the peer cannot listen on 127.0.0.1:" << kControlPort;
        const auto folder = folder_.path() / ".config" / "tarnwick";
        std::filesystem::create_directories(folder);
        settings["app.tarnwick.preferences.loopbackReceiver"] = {{"bool", true}};
        settings["app.tarnwick.preferences.pairing"] = {{"bool", true}};
        std::ofstream(folder / "app.tarnwick.Tarnwick.json") << settings.dump(1, '\t');
        environment["DISPLAY"] = xvfb_->display();
        environment["QT_QPA_PLATFORM"] = "xcb";
        environment["DBUS_SESSION_BUS_ADDRESS"] = bus_.address();
        environment["DBUS_SYSTEM_BUS_ADDRESS"] = systemBus_.address();
        app_.emplace(folder_.path(),
                     std::vector<std::string>{"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1",
                                              "--transport", "network", "--retry", "1"},
                     std::move(environment));
        ASSERT_TRUE(app_->started());
        person_.emplace(xvfb_->display());
        ASSERT_TRUE(person_->ok());
        ASSERT_TRUE(app_->waitForError("[setup] the walk shows the code to compare", 30s)) << log();
        std::optional<xcb_window_t> walk;
        for (auto until = std::chrono::steady_clock::now() + 10s;
             !(walk = person_->windowWithRole("mac-setup")) && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(walk) << person_->titles() << "\n" << log();
        ASSERT_TRUE(person_->pointAt(*walk, 100, 100));
        ASSERT_TRUE(peer_->waitUntil([&] { return peer_->code().has_value(); }, 10s)) << log();
        for (int tries = 0; tries < 8 && !app_->waitForError("[setup] the person says the codes match", 1500ms); ++tries)
            ASSERT_TRUE(person_->pressIn(*walk, kReturn));
        ASSERT_TRUE(peer_->waitUntil([&] { return peer_->established(); }, 15s)) << log();
    }

    nlohmann::json storedSettings() const {
        std::ifstream in(folder_.path() / ".config" / "tarnwick" / "app.tarnwick.Tarnwick.json");
        return nlohmann::json::parse(in, nullptr, false);
    }

    // The trackpad models' memory in the settings file (stored as data); null before any.
    nlohmann::json storedModels() const {
        const auto settings = storedSettings();
        if (!settings.is_object() || !settings.contains(kModelsKey) || !settings[kModelsKey].contains("data"))
            return nullptr;
        const auto bytes = base64Decode(settings[kModelsKey]["data"].get<std::string>());
        return bytes ? nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false) : nlohmann::json();
    }

    // The home window's keyboard page, kept as `name` under test-artifacts/home.
    QImage shootKeyboardPage(const char* name) {
        std::optional<xcb_window_t> home;
        for (auto until = std::chrono::steady_clock::now() + 10s;
             !(home = person_->windowWithRole("main")) && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(50ms);
        if (!home) return QImage();
        const std::filesystem::path shots = testArtifacts("home");
        std::filesystem::create_directories(shots);
        const auto file = shots / name;
        const std::string command = "import -display " + xvfb_->display() + " -window " + std::to_string(*home) +
                                    " " + file.string() + " 2>/dev/null";
        auto shoot = [&] {
            if (std::system(command.c_str()) != 0) return QImage();
            return QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32);
        };
        const QImage first = shoot();
        if (first.isNull()) return first;
        // The keyboard row of the iMac's group, where a 720-tall window puts it below the menu bar.
        // The walk stays open beside it: the first click brings the home window forward.
        person_->clickIn(*home, 85, first.height() - 720 + 264);
        std::this_thread::sleep_for(500ms);
        person_->clickIn(*home, 85, first.height() - 720 + 264);
        std::this_thread::sleep_for(1500ms);  // the page before has left, the keyboard page risen
        return shoot();
    }

    std::string log() const {
        return "peer: " + (peer_ ? peer_->log() : std::string()) + "\n" +
               (app_ ? tailOf(app_->standardError(), 5000) : "");
    }

    TempDir folder_;
    std::optional<XvfbServer> xvfb_;
    PrivateDBus bus_;
    PrivateDBus systemBus_;
    std::optional<peer::ReceiverPeer> peer_;
    std::optional<AppProcess> keyring_, screen_, app_;
    std::optional<Person> person_;
};

TEST_F(AppTrackpadFollows, TheIMacsPairedTrackpadMovesHereWhileThePictureIsLive) {
    SystemBusMock bluetooth(systemBus_.address(), "bluez5", "org.bluez");
    SystemBusMock logind(systemBus_.address(), "logind", "org.freedesktop.login1");
    if (!bluetooth.ready() || !logind.ready()) GTEST_SKIP() << "the bluez5 or logind mock did not start";
    ASSERT_TRUE(bluetooth.call("/", "org.bluez.Mock", "AddAdapter", {"hci0", "tarnwick-test"}));
    ASSERT_TRUE(bluetooth.call("/", "org.bluez.Mock", "AddDevice", {"hci0", kPad, "Magic Pad"}));
    ASSERT_TRUE(bluetooth.call("/", "org.bluez.Mock", "PairDevice", {"hci0", kPad, int32_t(0x2580)}));

    // The receiver offers trackpad follows, lists its one paired trackpad and lets go of it.
    peer::ReceiverPeerConfig config;
    peer::StandInDisplay display{"Den", 1920, 1080, 2};
    display.pointerHome = 1;
    config.displayProfile = peer::standInDisplayProfile(display);
    peer::PeerPointerHome script;
    script.devices = R"([{"address":"A1:B2:C3:D4:E5:F6","kind":"trackpad","model":"Pad2","connected":true}])";
    config.pointerHome = script;
    start(std::move(config), {{"app.tarnwick.preferences.firstRunDone", {{"bool", true}}},
                              {"app.tarnwick.preferences.trackpadFollows", {{"bool", true}}}},
          {});
    if (HasFatalFailure()) return;

    const auto requests = [&] {
        std::vector<nlohmann::json> out;
        for (const auto& p : peer_->receivedPackets())
            if (p.type == MonitorPacketType::pointerHome)
                out.push_back(nlohmann::json::parse(p.payload.begin(), p.payload.end(), nullptr, false));
        return out;
    };
    ASSERT_TRUE(peer_->waitUntil([&] { return !requests().empty(); }, 20s)) << log();
    EXPECT_EQ(requests().front().dump(), R"({"address":"","method":"A","op":"list","seq":1,"v":1})");
    ASSERT_TRUE(app_->waitForError("[trackpad] the trackpad is on this Mac (method A)", 20s)) << log();
    const auto all = requests();
    const auto release = std::find_if(all.begin(), all.end(), [](const auto& r) { return r["op"] == "release"; });
    ASSERT_NE(release, all.end());
    EXPECT_EQ((*release)["address"], kPad);
    EXPECT_EQ(bluetooth.methodCalls(kPadPath, "Connect"), 1);

    // The method is remembered for the model (lower-cased); sleep and
    // power-off wait for the give-back.
    nlohmann::json models;
    for (auto until = std::chrono::steady_clock::now() + 5s;
         (models = storedModels()).is_null() && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(100ms);
    EXPECT_EQ(models, nlohmann::json::parse(R"({"pad2":{"bothFailed":0,"method":"A"}})")) << storedSettings().dump();
    const auto locks = logind.inhibitors().value_or(std::vector<std::string>());
    EXPECT_EQ(std::count(locks.begin(), locks.end(), "sleep:shutdown delay"), 1) << ::testing::PrintToString(locks);

    // The keyboard page's follow row says where the trackpad is.
    const QImage page = shootKeyboardPage("trackpad-follows-here.png");
    EXPECT_FALSE(page.isNull()) << person_->titles();

    // Quitting gives the trackpad back and lets the lock go.
    app_->terminate();
    EXPECT_TRUE(app_->waitForExit(10s));
    const auto after = requests();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back()["op"], "takeBack") << after.back().dump();
    bool released = false;
    for (auto until = std::chrono::steady_clock::now() + 5s; !released && std::chrono::steady_clock::now() < until;) {
        const auto now = logind.inhibitors().value_or(std::vector<std::string>{"?"});
        released = std::count(now.begin(), now.end(), "sleep:shutdown delay") == 0;
        if (!released) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(released);
}

TEST_F(AppTrackpadFollows, ContinuousScrollsFromTheIMacWithNoBluetoothPointerHereNudgeOnce) {
    NotificationDaemon notices(bus_.address(), folder_.path() / "notices.log");
    ASSERT_TRUE(notices.started());
    // This computer's input devices: a USB keyboard and mouse, nothing on Bluetooth.
    const auto devices = folder_.path() / "input-devices";
    std::ofstream(devices) << "I: Bus=0003 Vendor=046d Product=c52b Version=0111\n"
                              "N: Name=\"Logitech USB Receiver\"\n"
                              "H: Handlers=sysrq kbd event3 leds\n\n"
                              "I: Bus=0003 Vendor=046d Product=c077 Version=0111\n"
                              "N: Name=\"Logitech USB Optical Mouse\"\n"
                              "H: Handlers=mouse0 event4\n\n";
    peer::ReceiverPeerConfig config;
    config.displayProfile = peer::standInDisplayProfile({"Den", 1920, 1080, 2});
    start(std::move(config), {{"app.tarnwick.preferences.firstRunDone", {{"bool", true}}}},
          {{"TK_INPUT_DEVICES", devices.string()}});
    if (HasFatalFailure()) return;

    MonitorInputEvent scroll;
    scroll.kind = "scroll";
    scroll.scrollY = 3;
    scroll.isContinuous = true;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(peer_->sendPacket(makeMonitorPacket(MonitorPacketType::inputEvent, scroll.toJson())));
        std::this_thread::sleep_for(300ms);
    }
    const auto posted = [&] {
        const std::string calls = notices.calls();
        size_t count = 0;
        for (size_t at = calls.find("Bring your trackpad home"); at != std::string::npos;
             at = calls.find("Bring your trackpad home", at + 1))
            ++count;
        return count;
    };
    for (auto until = std::chrono::steady_clock::now() + 10s; posted() == 0 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(100ms);
    ASSERT_EQ(posted(), 1u) << notices.calls() << "\n" << log();
    // More of the same evidence posts nothing new.
    ASSERT_TRUE(peer_->sendPacket(makeMonitorPacket(MonitorPacketType::inputEvent, scroll.toJson())));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(posted(), 1u) << notices.calls();
}

}  // namespace
