// The `tarnwick` program's iMac drive against a File Sharing of its own: in a
// network of the test's own the cable "bridge0" ↔ "imac0" is up, and at the
// iMac's end the receiver peer listens and a private smbd serves "Share"; a
// private gvfs and an unlocked keyring (holding the drive's sign-in) serve on
// the app's session bus. The app streams over the bridge: the drive mounts the
// chosen share, the home window's drive page shows it and the disks of the
// peer's report. Quitting with a file open on the share tries it, asks, and
// Return keeps it as the iMac's leftover; the next start keeps the still-busy
// leftover and drops one whose remount host differs. An earlier run's
// leftover that is no volume is dropped by the start-up sweep at launch.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "drive/IMacDriveSettings.hpp"
#include "drive/IMacDriveStore.hpp"
#include "platform/UserDefaults.hpp"
#include "protocol/MonitorPacket.hpp"
#include "service/PersistedSession.hpp"
#include "tests/app/AppProcess.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/PrivateKeyring.hpp"
#include "tests/app/XPerson.hpp"
#include "tests/autoconnect/CableNetwork.hpp"
#include "tests/drive/PrivateSmbd.hpp"
#include "tests/peer/ReceiverPeer.hpp"
#include "tests/peer/StandInDisplayProfile.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/support/PrivateDBus.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/TextTail.hpp"
#include "tests/support/XvfbServer.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPassword = "sesame-43";
constexpr const char* kKey = "D43DRIVE-0000-4000-8000-000000000043";       // the streamed iMac
constexpr const char* kOtherKey = "D43OTHER-0000-4000-8000-000000000044";  // an iMac of an earlier run
constexpr const char* kGvfsd = "/usr/libexec/gvfsd";

bool isMountPoint(const fs::path& path) {
    const std::string mounts = readFile("/proc/self/mountinfo");
    return mounts.find(" " + path.string() + " ") != std::string::npos;
}

// Waits until `done` holds, or `limit` passes.
template <typename Done>
bool waitFor(Done done, std::chrono::milliseconds limit) {
    for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
        if (done()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return done();
}

Bytes disksPacket(const std::string& json) { return makeMonitorPacket(MonitorPacketType::iMacDisks, bytesOf(json)); }

// The pixels that differ between two pictures of one place.
int differingPixels(const QImage& a, const QImage& b, const QRect& rect) {
    int differ = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            differ += a.pixel(x, y) != b.pixel(x, y);
    return differ;
}

class AppDrive : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "smbd and the cable's network need root";
        for (const char* program : {"smbd", "smbpasswd", "gnome-keyring-daemon", "dbus-send", "secret-tool", "import"})
            if (!hasProgram(program)) GTEST_SKIP() << program << " is not installed";
        if (!fs::exists(kGvfsd)) GTEST_SKIP() << "gvfs is not installed (gvfs-backends)";
        if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "no FUSE on this machine";
        if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
        if (auto why = cable_.start(false)) GTEST_SKIP() << *why;
        xvfb_.emplace(4096, 2048);
        if (!xvfb_->started()) GTEST_SKIP() << xvfb_->failure();
        if (!bus_.ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";
        smbd_.emplace(folder_.path() / "smb", kPassword, kCableIMacEnd, cable_.imacNetwork());
        if (!smbd_->up()) GTEST_SKIP() << "smbd did not come up at the iMac's end:\n" << smbd_->log();
        startKeyring();
        if (IsSkipped() || HasFatalFailure()) return;
        startGvfs();
        if (IsSkipped() || HasFatalFailure()) return;

        peer::ReceiverPeerConfig config;
        config.port = kControlPort;
        config.bindAddress = kCableIMacEnd;
        config.displayProfile = peer::standInDisplayProfile({kCableReceiverName, 1920, 1080, 2});
        peer_.emplace(std::move(config));
        bool listening = false;
        ASSERT_TRUE(cable_.inIMacNetwork([&] { listening = peer_->start().has_value(); }));
        ASSERT_TRUE(listening) << "the peer cannot listen on " << kCableIMacEnd << ":" << kControlPort;
        screen_.emplace(folder_.path(), std::vector<std::string>{"1280x800"},
                        std::map<std::string, std::string>{{"DISPLAY", xvfb_->display()}}, screenSizeTool());
        ASSERT_TRUE(screen_->waitForOutput("screen 1280x800")) << screen_->standardError();
        person_.emplace(xvfb_->display());
        ASSERT_TRUE(person_->ok());
        writeSettings();
    }

    void TearDown() override {
        held_.reset();
        for (auto* process : {app_ ? &*app_ : nullptr, screen_ ? &*screen_ : nullptr})
            if (process) {
                process->terminate();
                process->waitForExit(5s);
            }
        // The share comes down with gvfs: its FUSE end leaves the mount.
        if (gvfs_) {
            const std::string unmount = "DBUS_SESSION_BUS_ADDRESS='" + bus_.address() +
                                        "' GIO_USE_VOLUME_MONITOR=unix XDG_RUNTIME_DIR='" + runtime().string() +
                                        "' timeout 20 gio mount -u 'smb://root@" + kCableIMacEnd +
                                        "/share/' >/dev/null 2>&1";
            std::system(unmount.c_str());
            gvfs_->terminate();
            gvfs_->waitForExit(5s);
            if (!waitFor([&] { return !isMountPoint(runtime() / "gvfs"); }, 5s))
                std::system(("umount -l '" + (runtime() / "gvfs").string() + "'").c_str());
        }
        if (keyring_) keyring_->terminate();
    }

    fs::path runtime() const { return folder_.path() / "run"; }
    fs::path settingsFile() const { return folder_.path() / ".config" / "tarnwick" / "app.tarnwick.Tarnwick.json"; }

    // The pairing keys' and the drive's Secret Service, unlocked, with the
    // drive's sign-in for the streamed iMac.
    void startKeyring() {
        std::ofstream(folder_.path() / "keyring-password") << "secret";
        keyring_.emplace(folder_.path(),
                         std::vector<std::string>{"-c",
                                                  "exec gnome-keyring-daemon --foreground --unlock "
                                                  "--components=secrets < '" +
                                                      (folder_.path() / "keyring-password").string() + "'"},
                         std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", bus_.address()}}, "/bin/sh");
        if (!waitFor([&] { return hasSecretService(bus_.address()) || keyring_->waitForExit(1ms); }, 10s) ||
            !hasSecretService(bus_.address()))
            GTEST_SKIP() << "no private keyring: " << keyring_->standardError();
        const std::string signIn = std::string(R"({"account":"root","password":")") + kPassword + "\"}";
        const std::string store = "printf '%s' '" + signIn + "' | DBUS_SESSION_BUS_ADDRESS='" + bus_.address() +
                                  "' HOME='" + folder_.path().string() +
                                  "' secret-tool store --label='iMac drive' xdg:schema "
                                  "app.tarnwick.Keychain "
                                  "service app.tarnwick.imac-drive account " +
                                  kKey;
        ASSERT_EQ(std::system(store.c_str()), 0) << "the drive's sign-in is not stored";
    }

    // gvfs on the app's bus, its FUSE mounts under the runtime folder.
    void startGvfs() {
        fs::create_directories(runtime());
        fs::permissions(runtime(), fs::perms::owner_all, fs::perm_options::replace);
        gvfs_.emplace(folder_.path(), std::vector<std::string>{},
                      std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
                                                         {"XDG_RUNTIME_DIR", runtime().string()},
                                                         {"GIO_USE_VOLUME_MONITOR", "unix"}},
                      kGvfsd);
        if (!waitFor([&] { return isMountPoint(runtime() / "gvfs"); }, 10s))
            GTEST_SKIP() << "gvfs made no FUSE mount: " << gvfs_->standardError();
    }

    // A session saved with the streamed iMac's record id, pairing off and the
    // first run done; the drive on for it with "Share" chosen; an earlier
    // run's leftover of another iMac that is no volume.
    void writeSettings() {
        fs::create_directories(settingsFile().parent_path());
        auto defaults = UserDefaults::atPath(settingsFile());
        defaults->set("app.tarnwick.preferences.firstRunDone", true);
        PersistedSession session;
        session.transportKind = "thunderboltBridge";
        session.localInterfaceIP = kCableMacEnd;
        session.receiverIP = kCableIMacEnd;
        session.capturePreset = "native5k60Experimental";
        session.captureSource = "virtualDisplay";
        session.inputGestureMode = "off";
        session.pairingRecordID = kKey;
        defaults->set(kSessionsDefaultsKey, DefaultsValue(*encodePersistedSessions({session})));
        DefaultsDriveStore store(defaults);
        IMacDriveSettings drive;
        drive.enabled = true;
        drive.shares = {"Share"};
        drive.account = "root";
        store.saveSettings(drive, kKey);
        IMacDriveSettings other;
        other.leftovers = {{(folder_.path() / "Gone").string(), kCableIMacEnd}};
        store.saveSettings(other, kOtherKey);
    }

    // The stored leftovers of an iMac, as the app last wrote them.
    std::vector<IMacDriveSettings::Leftover> storedLeftovers(const std::string& key) const {
        return DefaultsDriveStore(UserDefaults::atPath(settingsFile())).loadSettings(key).leftovers;
    }
    void storeLeftovers(const std::string& key, std::vector<IMacDriveSettings::Leftover> leftovers) const {
        DefaultsDriveStore store(UserDefaults::atPath(settingsFile()));
        auto settings = store.loadSettings(key);
        settings.leftovers = std::move(leftovers);
        store.saveSettings(settings, key);
    }

    void startApp(std::vector<std::string> arguments) {
        app_.emplace(folder_.path(), std::move(arguments),
                     std::map<std::string, std::string>{{"DISPLAY", xvfb_->display()},
                                                        {"QT_QPA_PLATFORM", "xcb"},
                                                        {"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
                                                        {"XDG_RUNTIME_DIR", runtime().string()},
                                                        {"GIO_USE_VOLUME_MONITOR", "unix"}});
        ASSERT_TRUE(app_->started());
    }

    // Starts the app streaming to the peer over the bridge and waits until the
    // drive has mounted the chosen share; its mount point, or empty.
    fs::path streamAndMount() {
        startApp({"--connect", "--receiver", kCableIMacEnd, "--localip", kCableMacEnd, "--transport", "thunderbolt",
                  "--retry", "1"});
        if (HasFatalFailure()) return {};
        if (!pairThroughTheWalk()) return {};
        EXPECT_TRUE(app_->waitForError("[drive] " + key8() + ": picture up over thunderboltBridge, iMac " +
                                           kCableIMacEnd + " from " + kCableMacEnd,
                                       10s))
            << log();
        if (!app_->waitForError("(with the sign-in the app keeps)", 30s)) {
            ADD_FAILURE() << "the share was not mounted\n" << log();
            return {};
        }
        // The start-up sweep: the other iMac's leftover is no volume any more.
        EXPECT_TRUE(waitFor([&] { return storedLeftovers(kOtherKey).empty(); }, 20s))
            << readFile(settingsFile()) << "\n" << log();
        // The answer's log line comes just before the drive notes the mount.
        std::vector<IMacDriveSettings::Leftover> mounted;
        waitFor([&] { return (mounted = storedLeftovers(kKey)).size() == 1u; }, 10s);
        if (mounted.size() != 1u) {
            ADD_FAILURE() << "the mount is noted as a leftover while it is up\n" << log();
            return {};
        }
        EXPECT_EQ(fs::path(mounted[0].mountPoint).parent_path(), runtime() / "gvfs");
        EXPECT_EQ(mounted[0].host, kCableIMacEnd);
        return mounted[0].mountPoint;
    }

    // The cable asks for pairing: the peer's code opens the walk, Return says
    // the codes match; once the picture streams Escape puts the walk away.
    bool pairThroughTheWalk() {
        if (!app_->waitForError("[setup] the walk shows the code to compare", 30s)) {
            ADD_FAILURE() << "no pairing code\n" << log();
            return false;
        }
        std::optional<xcb_window_t> walk;
        if (!waitFor([&] { return (walk = person_->windowWithRole("mac-setup")).has_value(); }, 10s)) {
            ADD_FAILURE() << "no walk among " << person_->titles();
            return false;
        }
        person_->pointAt(*walk, 100, 100);
        const auto matched = [&] {
            return app_->standardError().find("[setup] the person says the codes match") != std::string::npos;
        };
        for (int tries = 0; tries < 8 && !matched(); ++tries) {
            person_->pressIn(*walk, kReturn);
            waitFor(matched, 1500ms);
        }
        if (!matched() || !peer_->waitUntil([&] { return peer_->established(); }, 15s)) {
            ADD_FAILURE() << "the codes were not confirmed\n" << log();
            return false;
        }
        if (!peer_->waitUntil([&] { return peer_->picture().appliedPackets() > 0; }, 30s)) {
            ADD_FAILURE() << "nothing streamed\n" << log();
            return false;
        }
        // Once the picture streams the rest of the walk is put away; the pairing stays.
        for (int tries = 0; tries < 5 && person_->windowWithRole("mac-setup"); ++tries) {
            person_->pressIn(*walk, kEscape);
            waitFor([&] { return !person_->windowWithRole("mac-setup"); }, 2s);
        }
        return true;
    }

    static std::string key8() { return std::string(kKey).substr(0, 8); }

    QImage shoot(xcb_window_t window, const char* name) const {
        const fs::path shots = testArtifacts("drive");
        fs::create_directories(shots);
        const auto file = shots / name;
        const std::string command = "import -display " + xvfb_->display() + " -window " + std::to_string(window) + " " +
                                    file.string() + " 2>/dev/null";
        if (std::system(command.c_str()) != 0) return QImage();
        return QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32);
    }

    std::string log() const {
        return "peer: " + (peer_ ? peer_->log() : std::string()) + "\n" +
               (app_ ? tailOf(app_->standardError(), 6000) : "");
    }

    CableNetwork cable_;
    TempDir folder_;
    std::optional<XvfbServer> xvfb_;
    PrivateDBus bus_;
    std::optional<PrivateSmbd> smbd_;
    std::optional<AppProcess> keyring_, gvfs_, screen_, app_;
    std::optional<peer::ReceiverPeer> peer_;
    std::optional<Person> person_;
    std::unique_ptr<std::ofstream> held_;  // a file open on the iMac's share
};

TEST_F(AppDrive, TheStreamedIMacsShareMountsShowsOnThePageAndABusyOneStaysALeftoverAcrossAQuit) {
    const fs::path mountPoint = streamAndMount();
    ASSERT_FALSE(mountPoint.empty());

    // The home window's drive page for the streamed iMac.
    std::optional<xcb_window_t> window;
    ASSERT_TRUE(waitFor([&] { return (window = person_->windowWithRole("main")).has_value(); }, 10s))
        << person_->titles();
    std::this_thread::sleep_for(1s);  // the group's opening is over
    const int menuBar = [&] {
        const QImage first = shoot(*window, "drive-window.png");
        return first.isNull() ? 80 : first.height() - 720;
    }();
    ASSERT_TRUE(person_->clickIn(*window, 85, menuBar + 320));
    EXPECT_TRUE(app_->waitForError("[drive] " + key8() + ": page inFinder(folders: [\"", 10s)) << log();
    std::this_thread::sleep_for(1500ms);  // the page's parts have arrived
    const QImage before = shoot(*window, "drive-in-finder.png");
    ASSERT_FALSE(before.isNull());

    ASSERT_TRUE(peer_->sendPacket(disksPacket(R"({"v":1,"disks":[{"name":"Photos"},{"name":"Backup"}]})")));
    std::this_thread::sleep_for(2s);
    const QImage disks = shoot(*window, "drive-disks.png");
    ASSERT_FALSE(disks.isNull());
    const QRect page(240, menuBar + 60, before.width() - 250, before.height() - menuBar - 70);
    EXPECT_GT(differingPixels(before, disks, page), 200) << "the reported disks show on the page";

    // A file stays open on the share while the app quits.
    held_ = std::make_unique<std::ofstream>(mountPoint / "open.txt");
    ASSERT_TRUE(*held_ << "held" << std::flush);
    ::kill(app_->pid(), SIGTERM);  // as a logout ends it
    std::optional<xcb_window_t> alert;
    ASSERT_TRUE(
        waitFor([&] { return (alert = person_->windowTitled("Files on the iMac are still open")).has_value(); }, 15s))
        << "no quit alert among " << person_->titles() << "\n"
        << log();
    ASSERT_TRUE(person_->pressIn(*alert, kReturn));  // quit anyway: the share stays
    ASSERT_TRUE(app_->waitForExit(10s)) << log();
    const auto kept = storedLeftovers(kKey);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].mountPoint, mountPoint.string());
    EXPECT_EQ(kept[0].host, kCableIMacEnd);
    EXPECT_TRUE(fs::exists(mountPoint / "open.txt")) << "the share is still up";

    // The next start: the busy leftover stays; one noted for another host
    // over the same path is dropped without touching the share.
    storeLeftovers(kOtherKey, {{mountPoint.string(), "169.254.99.9"}});
    startApp({});
    if (HasFatalFailure()) return;
    EXPECT_TRUE(waitFor([&] { return storedLeftovers(kOtherKey).empty(); }, 15s)) << log();
    const auto still = storedLeftovers(kKey);
    ASSERT_EQ(still.size(), 1u) << log();
    EXPECT_EQ(still[0].mountPoint, mountPoint.string());
    EXPECT_TRUE(fs::exists(mountPoint / "open.txt")) << "the share is still up";
    held_.reset();
    app_->terminate();
    EXPECT_TRUE(app_->waitForExit(10s)) << log();
}

TEST_F(AppDrive, ASilentIMacsShareStaysALeftoverWithoutAnUnmountAndTheQuitEnds) {
    const fs::path mountPoint = streamAndMount();
    ASSERT_FALSE(mountPoint.empty());
    smbd_.reset();  // the iMac's File Sharing goes silent
    const auto asked = std::chrono::steady_clock::now();
    ::kill(app_->pid(), SIGTERM);
    ASSERT_TRUE(app_->waitForExit(20s)) << "the quit hangs on the silent iMac\n" << log();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 15s);
    EXPECT_FALSE(person_->windowTitled("Files on the iMac are still open"));
    const auto kept = storedLeftovers(kKey);
    ASSERT_EQ(kept.size(), 1u) << log();
    EXPECT_EQ(kept[0].mountPoint, mountPoint.string());
}

}  // namespace
