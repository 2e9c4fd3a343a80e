// The `tarnwick` program's setup walk on the cable page, as a person meets it:
// on a private Xvfb under a window manager, in a network of the test's own
// where the Thunderbolt bridge "bridge0" has its XDomain peer (a sysfs the app
// alone sees) and the receiver is published at its far end. The walk opens on
// the cable page with the link up; the far end goes and the page waits for the
// cable; once it comes up again the page shows the link and its Continue
// within two seconds, and Continue takes the walk on. An iMac paired before
// and taken to be on that link is named at the walk's end with the bridge.
// While this computer's firewall refuses the dial over the bridge, the cable
// page and a pairing resumed past it say so, and Try Again dials that iMac
// again even while another iMac streams.

#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/Bytes.hpp"
#include "platform/Environment.hpp"
#include "platform/HomePaths.hpp"
#include "tests/app/AppProcess.hpp"
#include "tests/app/CableAppRig.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/PrivateKeyring.hpp"
#include "tests/app/StoredSettings.hpp"
#include "tests/app/XPerson.hpp"
#include "tests/autoconnect/CableNetwork.hpp"
#include "tests/peer/ReceiverPeer.hpp"
#include "tests/peer/StandInDisplayProfile.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/TextTail.hpp"
#include "tests/support/WindowManager.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

class AppSetupWalkOnTheCableLink : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
        if (auto why = cable.start()) GTEST_SKIP() << *why;
        // Room for the screen to grow where a test streams (it sizes the screen down first).
        xvfb = streams() ? std::make_unique<XvfbServer>(4096, 2048) : std::make_unique<XvfbServer>(1920, 1080);
        if (!xvfb->started()) GTEST_SKIP() << xvfb->failure();
        if (!sessionBus.ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";
        manager = std::make_unique<WindowManager>(xvfb->display(), folder.path() / "wm");
        if (!manager->running()) GTEST_SKIP() << "no window manager (openbox)";
    }

    // Whether the test streams to a receiver, which needs a screen that can grow.
    virtual bool streams() const { return false; }

    // The app's settings file in the test's home, its folder made.
    std::filesystem::path settingsFile() const {
        const auto previous = Environment::get("HOME");
        Environment::set("HOME", folder.path().string());
        const auto file = HomePaths::preferences() / "app.tarnwick.Tarnwick.json";
        if (previous) Environment::set("HOME", *previous);
        std::filesystem::create_directories(file.parent_path());
        return file;
    }

    // Walk done once, pairing off, no dialling on the cable by itself: the
    // setup route opens the walk where it is told.
    void writeSettings(bool configured = false, bool autoConnect = false) const {
        const auto file = settingsFile();
        // An iMac saved without an address yet, its display mode chosen once:
        // the walk has its cable and its pairing to go.
        const nlohmann::json sessions = nlohmann::json::array(
            {savedSession("thunderboltBridge", kCableMacEnd, configured ? "127.0.0.20" : "", kKey)});
        const std::string list = sessions.dump();
        nlohmann::json settings{
            {"app.tarnwick.preferences.pairing", {{"bool", false}}},
            {"app.tarnwick.preferences.firstRunDone", {{"bool", true}}},
            {"app.tarnwick.preferences.autoConnectOnCable", {{"bool", autoConnect}}},
            {"app.tarnwick.preferences.setupDisplayModeChosen", {{"strings", {kKey}}}},
            {"app.tarnwick.preferences.setupResumeMigrated", {{"bool", true}}},
            {"app.tarnwick.preferences.sessions.v1", {{"data", base64Encode(bytesOf(list))}}}};
        // A receiver on this machine (pairing optional there) chosen for the Thunderbolt link.
        if (configured) settings["app.tarnwick.preferences.loopbackReceiver"] = {{"bool", true}};
        std::ofstream(file) << settings.dump();
    }
    static constexpr const char* kKey = "A1B2C3D4-0000-4000-8000-0000000000CA";

    std::map<std::string, std::string> environment() const {
        return {{"DISPLAY", xvfb->display()},
                {"QT_QPA_PLATFORM", "xcb"},
                {"DBUS_SESSION_BUS_ADDRESS", sessionBus.address()},
                {"DBUS_SYSTEM_BUS_ADDRESS", cable.busAddress()}};
    }

    // The app, seeing a sysfs Thunderbolt bus with the iMac's XDomain link.
    // `arguments` (plain words) go to the app.
    std::unique_ptr<AppProcess> startApp(const std::vector<std::string>& arguments = {}) const {
        const std::string xdomain = "/sys/bus/thunderbolt/devices/0-1.1";
        std::string script = "mount -t tmpfs tw-sysfs-bus /sys/bus && mkdir -p " + xdomain +
                             " && printf 'DEVTYPE=thunderbolt_xdomain\\n' > " + xdomain + "/uevent && printf '" +
                             kCablePeerUUID + "\\n' > " + xdomain + "/unique_id && exec " + appBinary().string();
        for (const auto& argument : arguments) script += " " + argument;
        return std::make_unique<AppProcess>(folder.path(), std::vector<std::string>{"-m", "sh", "-c", script}, environment(),
                                            "/usr/bin/unshare");
    }

    // A second copy hands `url` to the running app and ends.
    bool handOver(const std::string& url) const {
        auto env = environment();
        env["TK_APP_LOCK_WAIT"] = "1";
        AppProcess second(folder.path(), {url}, env);
        return second.waitForExit(15s) == 0;
    }

    // A second copy hands the walk's page of `step` over (again while the app
    // is still busy starting); `walk` is the walk's window.
    void openTheWalkOn(int step, AppProcess& app, Person& person, std::optional<xcb_window_t>& walk) const {
        bool opened = false;
        for (int tries = 0; tries < 4 && !opened; ++tries) {
            ASSERT_TRUE(handOver("tarnwick://setup?step=" + std::to_string(step)));
            opened = app.waitForError("[setup] the walk opens on step " + std::to_string(step), 3s);
        }
        ASSERT_TRUE(opened) << tailOf(app.standardError(), 4000);
        for (auto until = std::chrono::steady_clock::now() + 10s; !walk && std::chrono::steady_clock::now() < until;)
            if (!(walk = person.windowWithRole("mac-setup")) && app.waitForExit(100ms)) break;
        ASSERT_TRUE(walk) << "no walk among " << person.titles();
    }
    void openTheCablePage(AppProcess& app, Person& person, std::optional<xcb_window_t>& walk) const {
        openTheWalkOn(4, app, person, walk);
    }

    // The iMac chosen for the Thunderbolt link (a receiver on this machine,
    // so that its pairing is optional and the walk opens where it is told),
    // dialled from the bridge's address, with the cable's own dialling off;
    // the walk's cable page opens and reads the firewall's refusal.
    std::unique_ptr<AppProcess> startOnTheFirewallPage(Person& person, std::optional<xcb_window_t>& walk) const {
        writeSettings(true, false);
        auto app = startApp({"--connect", "--receiver", "127.0.0.20", "--localip", kCableMacEnd, "--transport", "thunderbolt"});
        EXPECT_TRUE(app->started());
        EXPECT_TRUE(app->waitForError("Tarnwick is running", 30s)) << tailOf(app->standardError(), 4000);
        openTheCablePage(*app, person, walk);
        if (::testing::Test::HasFailure()) return app;
        EXPECT_TRUE(app->waitForError("[setup] the page reads sender.setup.v2.local_network_title", 20s))
            << tailOf(app->standardError(), 4000);
        return app;
    }

    // The walk window's picture, kept as test-artifacts/setup-walk/<name>.png.
    void shoot(xcb_window_t walk, const std::string& name) const {
        const auto shots = testArtifacts("setup-walk");
        std::filesystem::create_directories(shots);
        commandOutput("import -display " + xvfb->display() + " -window " + std::to_string(walk) + " " +
                      (shots / (name + ".png")).string() + " 2>/dev/null");
    }

    // An output rule of this computer's firewall answers every dial to the
    // receiver's port "administratively prohibited"; false where nftables is
    // not usable.
    static bool refuseTheDial() {
        return nft("add table inet tw-walk") && nft("'add chain inet tw-walk out { type filter hook output priority 0; }'") &&
               nft("add rule inet tw-walk out tcp dport 54321 reject with icmp type admin-prohibited");
    }
    static bool allowTheDial() { return nft("delete table inet tw-walk"); }
    static bool nft(const std::string& arguments) { return std::system(("nft " + arguments + " 2>/dev/null").c_str()) == 0; }

    // The walk's picture as `name`, and a point inside its primary button (a
    // dark capsule ending 26 points from the right edge in the 78-point
    // footer), if it has one.
    std::optional<std::pair<int, int>> primaryButton(xcb_window_t walk, const std::string& name) const {
        shoot(walk, name);
        const QImage shot(QString::fromStdString((testArtifacts("setup-walk") / (name + ".png")).string()));
        if (shot.isNull()) return std::nullopt;
        const int above = shot.height() - 39 - 11;
        int x = shot.width() - 30;
        if (qGray(shot.pixel(x, above)) > 100) return std::nullopt;
        while (x > 0 && qGray(shot.pixel(x - 1, above)) <= 100) --x;
        return std::pair{x + 30, shot.height() - 39};
    }

    CableNetwork cable;
    std::unique_ptr<XvfbServer> xvfb;
    PrivateDBus sessionBus;
    TempDir folder;
    std::unique_ptr<WindowManager> manager;
};

TEST_F(AppSetupWalkOnTheCableLink, ACableThatComesUpShowsItsLinkAndContinueWithinTwoSeconds) {
    cable.publishReceiver(kControlPort);  // the receiver seen over Bonjour: the walk has no iMac to find
    writeSettings();
    auto app = startApp();
    ASSERT_TRUE(app->started());
    ASSERT_TRUE(app->waitForError("Tarnwick is running", 30s)) << tailOf(app->standardError(), 4000);
    // The walk opens on the cable page once the iMac has been seen; before
    // that it opens on the page that looks for it.
    ASSERT_TRUE(app->waitForError("[discovery] 1 receiver", 15s)) << tailOf(app->standardError(), 4000);
    Person person(xvfb->display());
    ASSERT_TRUE(person.ok());
    std::optional<xcb_window_t> walk;
    openTheCablePage(*app, person, walk);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(app->waitForError("[setup] the page reads sender.setup.v2.connected_thunderbolt", 15s))
        << tailOf(app->standardError(), 4000);
    // The far end goes: the page waits for the cable.
    ASSERT_TRUE(cable.imacIp("link set imac0 down"));
    ASSERT_TRUE(CableNetwork::waitForBridgeCarrier(false)) << "the bridge keeps its carrier";
    ASSERT_TRUE(app->waitForError("[setup] the page reads sender.setup.v2.cable_title", 5s))
        << tailOf(app->standardError(), 4000);
    app->waitForExit(1500ms);
    shoot(*walk, "app-walk-cable-waiting");
    const size_t before = app->standardError().size();

    ASSERT_TRUE(cable.imacIp("link set imac0 up"));
    ASSERT_TRUE(CableNetwork::waitForBridgeCarrier(true)) << "the bridge has no carrier";
    const auto up = std::chrono::steady_clock::now();
    for (auto until = up + 5s; std::chrono::steady_clock::now() < until;) {
        if (app->standardError().find("[setup] the page reads sender.setup.v2.connected_thunderbolt", before) !=
            std::string::npos)
            break;
        app->waitForExit(20ms);
    }
    const auto shown = std::chrono::steady_clock::now() - up;
    ASSERT_NE(app->standardError().find("[setup] the page reads sender.setup.v2.connected_thunderbolt", before),
              std::string::npos)
        << tailOf(app->standardError(), 4000);
    RecordProperty("linkShownMilliseconds", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(shown).count()));
    EXPECT_LE(shown, 2s) << "the link showed "
                         << std::chrono::duration_cast<std::chrono::milliseconds>(shown).count() << " ms after it came up";
    app->waitForExit(1500ms);
    shoot(*walk, "app-walk-cable-connected");
    // Continue is the page's default button: Return takes the walk on.
    ASSERT_TRUE(person.pressIn(*walk, kReturn));
    EXPECT_TRUE(app->waitForError("[setup] the walk shows step 6", 5s) || app->waitForError("[setup] the walk shows step 5", 1s))
        << tailOf(app->standardError(), 4000);
    app->terminate();
    EXPECT_TRUE(app->waitForExit(5s));
}

// An iMac chosen for the Thunderbolt link (a receiver on this machine, so
// that its pairing is optional and the walk opens where it is told) while the
// bridge's far end is down: once the cable has settled the page says that the
// cable cannot carry the picture; the far end comes up and the page shows the
// link within two seconds.
TEST_F(AppSetupWalkOnTheCableLink, ABridgeWithoutItsFarEndIsTheBadCablePageUntilItComesUp) {
    ASSERT_TRUE(cable.imacIp("link set imac0 down"));
    ASSERT_TRUE(CableNetwork::waitForBridgeCarrier(false)) << "the bridge keeps its carrier";
    writeSettings(true);
    auto app = startApp();
    ASSERT_TRUE(app->started());
    ASSERT_TRUE(app->waitForError("Tarnwick is running", 30s)) << tailOf(app->standardError(), 4000);
    Person person(xvfb->display());
    ASSERT_TRUE(person.ok());
    std::optional<xcb_window_t> walk;
    openTheCablePage(*app, person, walk);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(app->waitForError("[setup] the page reads sender.setup.problem.cable", 15s))
        << tailOf(app->standardError(), 4000);
    app->waitForExit(1500ms);
    shoot(*walk, "app-walk-cable-bad");
    const size_t before = app->standardError().size();

    ASSERT_TRUE(cable.imacIp("link set imac0 up"));
    ASSERT_TRUE(CableNetwork::waitForBridgeCarrier(true)) << "the bridge has no carrier";
    const auto up = std::chrono::steady_clock::now();
    const std::string connected = "[setup] the page reads sender.setup.v2.connected_thunderbolt";
    while (app->standardError().find(connected, before) == std::string::npos && std::chrono::steady_clock::now() < up + 5s)
        app->waitForExit(20ms);
    const auto shown = std::chrono::steady_clock::now() - up;
    ASSERT_NE(app->standardError().find(connected, before), std::string::npos) << tailOf(app->standardError(), 4000);
    EXPECT_LE(shown, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(shown).count() << " ms";
    app->waitForExit(1500ms);
    shoot(*walk, "app-walk-cable-bad-then-connected");
    app->terminate();
    EXPECT_TRUE(app->waitForExit(5s));
}

// An iMac paired before (its pairing kept in the keyring), a receiver on this
// machine so that its pairing is optional with pairing off, chosen for the
// Thunderbolt link with the bridge up: the walk's end says that it is paired
// with the iMac over the Thunderbolt bridge. Once the cable has settled the
// receiver is seen not to be at the bridge's far end (it is on this machine),
// and the done page names no link.
TEST_F(AppSetupWalkOnTheCableLink, TheFinishNamesTheThunderboltBridgeWhileThePairedIMacIsTakenToBeOnIt) {
    PrivateKeyring keyring(folder.path(), sessionBus.address());
    if (!keyring.failure().empty()) GTEST_SKIP() << keyring.failure();
    if (!hasProgram("secret-tool")) GTEST_SKIP() << "no secret-tool to keep the iMac's pairing";
    const auto pins = folder.path() / "pins.json";
    std::ofstream(pins) << R"({"receivers":[{"recordID":")" << kKey << R"(","publicKey":")"
                        << base64Encode(Bytes(32, 7)) << R"(","name":"Den","pairedAt":1767225600}],"version":2})";
    const std::string store = "DBUS_SESSION_BUS_ADDRESS='" + sessionBus.address() +
                              "' secret-tool store --label='Tarnwick pairing' xdg:schema app.tarnwick.Keychain "
                              "service app.tarnwick.pairing account receivers-v2 < '" + pins.string() + "'";
    ASSERT_EQ(std::system(store.c_str()), 0) << "the pairing is not kept";
    cable.publishReceiver(kControlPort);  // the iMac's end answers on the bridge
    writeSettings(true);
    auto app = startApp();
    ASSERT_TRUE(app->started());
    ASSERT_TRUE(app->waitForError("Tarnwick is running", 30s)) << tailOf(app->standardError(), 4000);
    Person person(xvfb->display());
    ASSERT_TRUE(person.ok());
    std::optional<xcb_window_t> walk;
    openTheWalkOn(7, *app, person, walk);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(app->waitForError("[setup] the finish reads sender.setup.v2.paired_thunderbolt", 15s))
        << tailOf(app->standardError(), 4000);
    // Each extra offered before the done page is put off: a click on its
    // "Not Now", the text just left of the primary button (a dark capsule
    // ending 26 points from the window's right edge) in the 78-point footer.
    const auto putOff = [&](int n) {
        shoot(*walk, "app-walk-paired-extra-" + std::to_string(n));
        const QImage shot(QString::fromStdString(
            (testArtifacts("setup-walk") / ("app-walk-paired-extra-" + std::to_string(n) + ".png")).string()));
        if (shot.isNull()) return false;
        const int y = shot.height() - 39, above = y - 11;
        int x = shot.width() - 30;
        if (qGray(shot.pixel(x, above)) > 100) return false;
        while (x > 0 && qGray(shot.pixel(x - 1, above)) <= 100) --x;
        return person.clickIn(*walk, x - 40, y);
    };
    const auto offers = [&] { return timesIn(app->standardError(), "[setup] the walk offers the "); };
    person.pointAt(*walk, 100, 100);
    for (size_t handled = 0; handled < 4; ++handled) {
        for (auto until = std::chrono::steady_clock::now() + 3s; offers() <= handled && std::chrono::steady_clock::now() < until;)
            app->waitForExit(50ms);
        if (offers() <= handled) break;  // no extra left: the done page
        app->waitForExit(2500ms);         // the extra's page settles
        ASSERT_TRUE(putOff(static_cast<int>(handled))) << "no primary button in the footer";
    }
    EXPECT_GE(offers(), 1u) << "the walk offers its extras first";
    app->waitForExit(1500ms);  // the done page and its pill have arrived
    shoot(*walk, "app-walk-finish-paired-thunderbolt");
    const std::string said = app->standardError();
    const auto last = said.rfind("[setup] the finish reads ");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(said.substr(last, said.find('\n', last) - last), "[setup] the finish reads sender.setup.v2.paired")
        << "the settled cable does not carry this receiver: no link named\n" << tailOf(said, 6000);
    app->terminate();
    EXPECT_TRUE(app->waitForExit(5s));
}

// This computer's firewall refuses the dial to the iMac over the bridge (an
// output rule answers "administratively prohibited"): the status and the
// walk's cable page say that a firewall refuses the connection, name no
// local-network permission and no VPN, and the page's one button is Try
// Again, as no setting of the app's opens a firewall's rules.
TEST_F(AppSetupWalkOnTheCableLink, AFirewallThatRefusesTheDialIsWhatTheCablePageSays) {
    if (!refuseTheDial()) GTEST_SKIP() << "nftables is not usable here";
    Person person(xvfb->display());
    ASSERT_TRUE(person.ok());
    std::optional<xcb_window_t> walk;
    auto app = startOnTheFirewallPage(person, walk);
    if (HasFailure()) return;
    EXPECT_TRUE(app->waitForError("connect: blocked by this computer's rules (a firewall or a security rule)", 5s))
        << tailOf(app->standardError(), 4000);
    // The status says what refuses the link.
    EXPECT_TRUE(app->waitForError("A firewall rule refuses Tarnwick's connection to the iMac", 5s))
        << tailOf(app->standardError(), 4000);
    app->waitForExit(2s);  // the page has arrived
    EXPECT_TRUE(primaryButton(*walk, "app-walk-cable-firewall")) << "no Try Again (see app-walk-cable-firewall.png)";
    const std::string said = app->standardError();
    for (const char* untrue : {"NECP", "not allowed to reach the local network", "is blocking local traffic"})
        EXPECT_EQ(said.find(untrue), std::string::npos) << untrue << "\n" << tailOf(said, 4000);
    app->terminate();
    EXPECT_TRUE(app->waitForExit(5s));
}

// Two saved iMacs: the walk's at the bridge's far end (its pairing mandatory,
// its keys in a keyring of the test's own) and a receiver on this machine over
// the network. This computer's firewall refuses only the dial over the
// bridge; the cable does not dial by itself.
class AppSetupWalkBesideAnotherIMac : public AppSetupWalkOnTheCableLink {
protected:
    void SetUp() override {
        AppSetupWalkOnTheCableLink::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        screen = std::make_unique<AppProcess>(folder.path(), std::vector<std::string>{"1920x1080"},
                                              std::map<std::string, std::string>{{"DISPLAY", xvfb->display()}},
                                              screenSizeTool());
        ASSERT_TRUE(screen->waitForOutput("screen 1920x1080")) << screen->standardError();
        keyring = std::make_unique<PrivateKeyring>(folder.path(), sessionBus.address());
        if (!keyring->failure().empty()) GTEST_SKIP() << keyring->failure();
        if (!refuseTheCable()) GTEST_SKIP() << "nftables is not usable here";
        imac = std::make_unique<peer::ReceiverPeer>(cableReceiverConfig());
        bool listening = false;
        ASSERT_TRUE(cable.inIMacNetwork([&] { listening = imac->start().has_value(); }));
        ASSERT_TRUE(listening) << "the peer cannot listen on " << kCableIMacEnd << ":" << kControlPort;
        peer::ReceiverPeerConfig loopbackConfig;
        loopbackConfig.port = kControlPort;
        loopbackConfig.speaksPairing = false;  // a receiver on this machine, pairing off
        loopbackConfig.displayProfile = peer::standInDisplayProfile({"Loopback peer", 1920, 1080, 0});
        other = std::make_unique<peer::ReceiverPeer>(std::move(loopbackConfig));
        ASSERT_TRUE(other->start()) << "the peer cannot listen on 127.0.0.1:" << kControlPort;
        writeTwoIMacs();
    }

    void launch() {
        app = startApp();
        ASSERT_TRUE(app->started());
        ASSERT_TRUE(app->waitForError("Tarnwick is running", 30s)) << tailOf(app->standardError(), 4000);
    }

    // The walk's iMac paired before: its pin and this computer's identity
    // kept in the keyring, so that the whole walk opens where it is told (no
    // pairing is planned) and a dial goes out.
    void keepItsPairing() const {
        if (!hasProgram("secret-tool")) GTEST_SKIP() << "no secret-tool to keep the iMac's pairing";
        const auto pins = folder.path() / "pins.json";
        std::ofstream(pins) << R"({"receivers":[{"recordID":")" << kKey << R"(","publicKey":")"
                            << base64Encode(Bytes(32, 7)) << R"(","name":"Den","pairedAt":1767225600}],"version":2})";
        const auto identity = folder.path() / "identity";
        std::ofstream(identity, std::ios::binary) << std::string(32, 'k');  // this computer's private key
        for (const auto& [account, file] : {std::pair{"receivers-v2", pins}, std::pair{"identity-x25519", identity}}) {
            const std::string store = "DBUS_SESSION_BUS_ADDRESS='" + sessionBus.address() +
                                      "' secret-tool store --label='Tarnwick pairing' xdg:schema app.tarnwick.Keychain "
                                      "service app.tarnwick.pairing account " + account + " < '" + file.string() + "'";
            ASSERT_EQ(std::system(store.c_str()), 0) << "the pairing is not kept: " << account;
        }
    }

    // The other iMac streams, as the person has it dialled.
    void streamTheOther() const {
        ASSERT_TRUE(typeAgain({"--connect", "--session", "2", "--receiver", "127.0.0.1", "--localip", "127.0.0.1",
                               "--transport", "network"}));
        ASSERT_TRUE(app->waitForError("127.0.0.1: streaming", 40s)) << tailOf(app->standardError(), 4000);
    }

    // The walk's iMac first (the walk opened without a key takes the first),
    // the streaming one second.
    void writeTwoIMacs() const {
        const auto file = settingsFile();
        const nlohmann::json sessions = nlohmann::json::array(
            {savedSession("thunderboltBridge", kCableMacEnd, kCableIMacEnd, kKey),
             savedSession("networkLink", "127.0.0.1", "127.0.0.1", kOtherKey)});
        const std::string list = sessions.dump();
        const nlohmann::json settings{
            {"app.tarnwick.preferences.pairing", {{"bool", false}}},
            {"app.tarnwick.preferences.loopbackReceiver", {{"bool", true}}},
            {"app.tarnwick.preferences.firstRunDone", {{"bool", true}}},
            {"app.tarnwick.preferences.autoConnectOnCable", {{"bool", false}}},
            {"app.tarnwick.preferences.setupDisplayModeChosen", {{"strings", {kKey, kOtherKey}}}},
            {"app.tarnwick.preferences.setupResumeMigrated", {{"bool", true}}},
            {"app.tarnwick.preferences.sessions.v1", {{"data", base64Encode(bytesOf(list))}}}};
        std::ofstream(file) << settings.dump();
    }
    static constexpr const char* kOtherKey = "A1B2C3D4-0000-4000-8000-0000000000CB";

    // The output rule refuses the dial to the iMac's end of the bridge only.
    static bool refuseTheCable() {
        return nft("add table inet tw-walk") && nft("'add chain inet tw-walk out { type filter hook output priority 0; }'") &&
               nft(std::string("add rule inet tw-walk out ip daddr ") + kCableIMacEnd +
                   " tcp dport 54321 reject with icmpx type admin-prohibited");
    }

    // `arguments` handed to the running copy by a second one, as typed.
    bool typeAgain(const std::vector<std::string>& arguments) const {
        auto env = environment();
        env["TK_APP_LOCK_WAIT"] = "1";
        AppProcess second(folder.path(), arguments, env);
        return second.waitForExit(15s) == 0;
    }
    std::vector<std::string> dialTheCable() const {
        return {"--connect", "--session", "1", "--receiver", kCableIMacEnd, "--localip", kCableMacEnd, "--transport",
                "thunderbolt"};
    }

    bool streams() const override { return true; }

    std::unique_ptr<AppProcess> screen;
    std::unique_ptr<PrivateKeyring> keyring;
    std::unique_ptr<peer::ReceiverPeer> imac, other;
    std::unique_ptr<AppProcess> app;
    const std::string blocked = "connect: blocked by this computer's rules";
    const std::string gaveUp = "connect: given up while rules refuse the path";
};

// The other iMac streams and the walk's iMac is dialled as the person asks:
// refused, and the cable page says so. Try Again dials it once more though
// the other iMac streams, which the rule still refuses; once the rule is taken
// away, Try Again reaches the iMac over the bridge, and the other iMac
// streams on.
TEST_F(AppSetupWalkBesideAnotherIMac, TryAgainOnTheFirewallPageDialsTheCableIMacWhileAnotherStreams) {
    keepItsPairing();
    if (IsSkipped() || HasFatalFailure()) return;
    launch();
    if (HasFatalFailure()) return;
    Person person(xvfb->display());
    ASSERT_TRUE(person.ok());
    // The walk stands on the cable page when the other iMac comes to stream
    // and the person has the walk's iMac dialled.
    std::optional<xcb_window_t> walk;
    openTheCablePage(*app, person, walk);
    if (HasFatalFailure()) return;
    streamTheOther();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(typeAgain(dialTheCable()));
    ASSERT_TRUE(app->waitForError(gaveUp, 20s)) << tailOf(app->standardError(), 4000);
    EXPECT_NE(app->standardError().find(std::string("connect: dialing ") + kCableIMacEnd), std::string::npos)
        << tailOf(app->standardError(), 4000);
    ASSERT_TRUE(app->waitForError("[setup] the page reads sender.setup.v2.local_network_title", 20s))
        << tailOf(app->standardError(), 4000);
    app->waitForExit(2s);  // the page has arrived
    const auto tryAgain = [&](const std::string& name) {
        const auto button = primaryButton(*walk, name);
        return button && person.clickIn(*walk, button->first, button->second);
    };

    // With the rule in place, Try Again dials the walk's iMac again, though
    // the other iMac streams, and the rule refuses it again.
    const size_t blocks = timesIn(app->standardError(), blocked);
    const size_t givenUp = timesIn(app->standardError(), gaveUp);
    ASSERT_TRUE(tryAgain("app-walk-cable-firewall-try")) << "no Try Again (see app-walk-cable-firewall-try.png)";
    ASSERT_TRUE(app->waitForError("[setup] the person asks to dial the iMac again", 5s)) << tailOf(app->standardError(), 4000);
    for (auto until = std::chrono::steady_clock::now() + 10s;
         timesIn(app->standardError(), blocked) <= blocks && std::chrono::steady_clock::now() < until;)
        app->waitForExit(50ms);
    ASSERT_GT(timesIn(app->standardError(), blocked), blocks) << "Try Again did not dial\n" << tailOf(app->standardError(), 4000);
    EXPECT_EQ(imac->connectionsSeen(), 0u);

    // Once that dial gave up the rule goes: nothing dials by itself, and Try
    // Again reaches the iMac over the bridge.
    for (auto until = std::chrono::steady_clock::now() + 10s;
         timesIn(app->standardError(), gaveUp) <= givenUp && std::chrono::steady_clock::now() < until;)
        app->waitForExit(50ms);
    ASSERT_GT(timesIn(app->standardError(), gaveUp), givenUp) << tailOf(app->standardError(), 4000);
    const auto lastPage = [&] {
        const std::string said = app->standardError();
        const auto last = said.rfind("[setup] the page reads ");
        return last == std::string::npos ? std::string() : said.substr(last, said.find('\n', last) - last);
    };
    for (auto until = std::chrono::steady_clock::now() + 5s;
         lastPage() != "[setup] the page reads sender.setup.v2.local_network_title" && std::chrono::steady_clock::now() < until;)
        app->waitForExit(50ms);
    ASSERT_EQ(lastPage(), "[setup] the page reads sender.setup.v2.local_network_title") << "the firewall page is back";
    app->waitForExit(1500ms);  // its button has arrived
    ASSERT_TRUE(allowTheDial());
    app->waitForExit(3s);
    EXPECT_EQ(imac->connectionsSeen(), 0u) << "the cable dialled by itself";
    const size_t before = app->standardError().size();
    ASSERT_TRUE(tryAgain("app-walk-cable-firewall-gone")) << "no Try Again (see app-walk-cable-firewall-gone.png)";
    EXPECT_TRUE(app->waitForError(std::string("connect: ready \u2014 ") + kCableIMacEnd, 10s))
        << tailOf(app->standardError(), 4000);
    EXPECT_TRUE(imac->waitUntil([&] { return imac->connectionsSeen() >= 1; }, 5s)) << "the iMac at the bridge's end";
    EXPECT_NE(app->standardError().find(std::string("connect: dialing ") + kCableIMacEnd, before), std::string::npos);
    const std::string after = app->standardError().substr(before);
    EXPECT_EQ(after.find("connect: teardown reason=sender_user_stop"), std::string::npos) << "the other iMac was stopped";
    const size_t pictures = other->picture().appliedPackets();
    EXPECT_TRUE(other->waitUntil([&] { return other->picture().appliedPackets() > pictures; }, 5s))
        << "the other iMac no longer streams";
    app->terminate();
    EXPECT_TRUE(app->waitForExit(5s));
}

// A walk that resumes past the cable page, on the pairing of the iMac at the
// bridge's end (nothing streams), while the firewall refuses that dial: while
// the dial tries the page does not say the iMac is out of reach, and once it
// gave up the page says what the status says, a firewall refusing the
// connection, never that the cable may be out.
TEST_F(AppSetupWalkBesideAnotherIMac, APairingPastTheCableSaysTheFirewallRefusesTheConnection) {
    launch();
    if (HasFatalFailure()) return;
    Person person(xvfb->display());
    ASSERT_TRUE(person.ok());
    std::optional<xcb_window_t> walk;
    openTheWalkOn(5, *app, person, walk);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(app->waitForError(blocked, 20s)) << "the pairing did not dial\n" << tailOf(app->standardError(), 4000);
    ASSERT_TRUE(app->waitForError(gaveUp, 15s)) << tailOf(app->standardError(), 4000);
    ASSERT_TRUE(app->waitForError("[setup] the page reads sender.setup.v2.local_network_title", 10s))
        << tailOf(app->standardError(), 4000);
    app->waitForExit(1500ms);  // the page has arrived
    shoot(*walk, "app-walk-pairing-firewall");
    const std::string said = app->standardError();
    EXPECT_EQ(said.find("[setup] the page reads sender.panel.cant_reach"), std::string::npos)
        << "the page blamed the cable\n" << tailOf(said, 4000);
    EXPECT_TRUE(primaryButton(*walk, "app-walk-pairing-firewall-button")) << "no Try Again";
    app->terminate();
    EXPECT_TRUE(app->waitForExit(5s));
}

}  // namespace
