// The iMac camera's activation through `tarnwick`, with a private PipeWire
// and WirePlumber, as a person meets it on the camera page of the home window
// under Xvfb while the app streams to the receiver peer: turned on, the
// camera stays the published PipeWire camera when the app is ended (SIGTERM),
// comes back with the app's next start after its extension has gone (as after
// a new login), and once turned off it is gone and stays gone at the next start.
// With two copies of the app (another folder's beside the build tree's), the
// copy that did not turn the camera on says which copy serves it and leaves
// that copy's camera and entry alone, also while that camera's extension is
// stopped (SIGSTOP) and never answers: the wait for it holds nothing up, and
// SIGTERM in it ends the app at once; a turn-on whose extension never
// answers leaves no entry that would turn the camera on at the next start.
// And the camera page, read aloud over AT-SPI, says what the extension does
// now: one that ends while the page is open is not running, and the page
// says so until it serves again (started as a login starts it, or by the
// page's Try Again).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QImage>

#include <atomic>
#include <chrono>
#include <optional>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "relays/CameraHardware.hpp"
#include "service/ServicePorts.hpp"
#include "tests/support/SocketServerProcess.hpp"
#include "tests/app/LiveHomeWindowRig.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/ReadAloudSteps.hpp"
#include "tests/support/LogLineTime.hpp"
#include "tests/support/PrivatePipeWire.hpp"
#include "tests/support/TextTail.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* kCameraNode = "tarnwick-imac-camera";

bool waitFor(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

int64_t millisecondsNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

// Ends whatever extension still answers at the socket when the test ends.
struct EndExtension {
    std::string socket;
    ~EndExtension() {
        if (const pid_t pid = socketServerProcess(socket); pid > 0) ::kill(pid, SIGTERM);
    }
};

struct CameraPage {
    LiveHomeWindowRig& rig;
    // The camera page of the iMac's group, as the person clicks it in the sidebar.
    void open() {
        ASSERT_TRUE(rig.person->clickIn(*rig.window, 85, 292));
        std::this_thread::sleep_for(1s);  // the page has risen
    }
    // The camera switch at the heading row's trailing end.
    void flip() {
        const QImage shot = rig.shoot("camera-flip.png");
        ASSERT_FALSE(shot.isNull());
        ASSERT_TRUE(rig.person->clickIn(*rig.window, shot.width() - 59, 98));
    }
    bool says(const char* words, std::chrono::milliseconds limit) const {
        return rig.app->waitForError(std::string("[home] camera: iMac Camera, ") + words, limit);
    }
};

// Another copy of the app in `folder`: the build tree's executable linked (or
// copied) there, with `library` beside it as its camera library.
std::filesystem::path otherCopyOfTheApp(const std::filesystem::path& folder, const std::filesystem::path& library) {
    std::filesystem::create_directories(folder);
    const auto executable = folder / "tarnwick";
    std::error_code error;
    std::filesystem::create_hard_link(appBinary(), executable, error);
    if (error) std::filesystem::copy_file(appBinary(), executable, error);
    std::filesystem::copy_file(library, folder / "libTarnCameraExtension.so", error);
    return executable;
}

// The desktop's window manager on the rig's screen, as a person has one (none where it is not installed).
std::unique_ptr<ChildProgram> windowManagerOf(const LiveHomeWindowRig& rig) {
    if (!hasProgram("openbox")) return nullptr;
    return std::make_unique<ChildProgram>(std::vector<std::string>{"openbox"},
                                          std::map<std::string, std::string>{{"DISPLAY", rig.xvfb.display()}},
                                          rig.folder.path() / "openbox.log");
}

std::filesystem::path cameraLibrary() { return appBinary().parent_path() / "libTarnCameraExtension.so"; }

// The other copy's extension is stopped. The build tree's copy waits for it
// off its main thread: SIGTERM in that wait ends the app at once; started
// again, once the wait is over its camera page names the copy the entry
// names, and that copy's entry and extension stay as they are, with no
// extension of its own beside it.
void waitForTheSilentExtension(LiveHomeWindowRig& rig, CameraPage& page, const std::filesystem::path& other,
                               pid_t extension, const std::filesystem::path& entry, const std::string& keptLine) {
    const std::string waiting = "camera: the camera extension is slow to answer: waiting for it";
    {
        AppProcess app(rig.folder.path(),
                       {"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport", "network",
                        "--retry", "1"},
                       rig.environment_, rig.program);
        ASSERT_TRUE(app.waitForError(waiting, 30s)) << tailOf(app.standardError(), 3000);
        std::this_thread::sleep_for(1s);
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
        ASSERT_TRUE(app.waitForExit(10s));
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
        EXPECT_LT(took, 3s) << "SIGTERM ended the app " << took.count() << " ms late";
        std::cerr << "SIGTERM in the camera's wait ended the app in " << took.count() << " ms\n";
    }
    rig.launchApp();
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(rig.app->waitForError(waiting, 10s)) << rig.tail();
    page.open();
    const std::string served = "the switch is off, status \"Served by another copy\", warning \"It runs from " +
                               other.string() + ".";
    EXPECT_TRUE(page.says(served.c_str(), 20s)) << rig.tail();
    std::this_thread::sleep_for(1s);  // the details have arrived
    rig.shoot("camera-other-copy-silent.png");
    EXPECT_NE(readFile(entry).find(keptLine), std::string::npos) << "the other copy's entry was rewritten\n" << readFile(entry);
    for (const auto& process : std::filesystem::directory_iterator("/proc")) {
        std::error_code error;
        if (std::filesystem::read_symlink(process.path() / "exe", error) != appBinary()) continue;
        const std::string arguments = readFile(process.path() / "cmdline");
        if (arguments.find("--camera-extension") == std::string::npos) continue;
        EXPECT_EQ(readFile(process.path() / "environ").find("XDG_RUNTIME_DIR=" + rig.environment_["XDG_RUNTIME_DIR"] + '\0'),
                  std::string::npos)
            << "this copy started an extension of its own beside the stopped one";
    }
    EXPECT_EQ(::kill(extension, 0), 0);
    rig.endApp();
}

TEST(AppCameraActivation, TheCopyThatDidNotTurnTheCameraOnNamesTheCopyThatServesItAndLeavesItAlone) {
    PrivatePipeWire pipewire;
    if (!pipewire.ok()) GTEST_SKIP() << pipewire.failure();
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    LiveHomeWindowRig rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    const std::string socket = (pipewire.runtime() / "tarnwick-camera/extension.sock").string();
    EndExtension end{socket};
    const auto entry = rig.folder / ".config/autostart/app.tarnwick.Tarnwick.CameraExtension.desktop";
    auto listed = [&] { return pipewire.nodeProperties(kCameraNode).has_value(); };
    const auto windowManager = windowManagerOf(rig);

    // The other copy turns the camera on and ends.
    const auto other = otherCopyOfTheApp(rig.folder / "opt/tarnwick", cameraLibrary());
    rig.program = other;
    rig.start(nlohmann::json::object(), pipewire.environment());
    if (HasFatalFailure()) return;
    CameraPage page{rig};
    page.open();
    ASSERT_TRUE(page.says("the switch is off", 10s)) << rig.tail();
    page.flip();
    ASSERT_TRUE(waitFor(listed, 30s)) << rig.tail();
    ASSERT_TRUE(page.says("the switch is on, status", 10s)) << rig.tail();
    const std::string keptLine = "\nExec=" + desktopExecLine({other.string(), "--camera-extension"}) + "\n";
    ASSERT_NE(readFile(entry).find(keptLine), std::string::npos) << readFile(entry);
    const pid_t extension = socketServerProcess(socket);
    ASSERT_GT(extension, 0);
    rig.endApp();
    if (HasFatalFailure()) return;

    // Its extension stopped (SIGSTOP): it takes connections and never answers.
    ASSERT_EQ(::kill(extension, SIGSTOP), 0);
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{extension};
    rig.program = appBinary();
    waitForTheSilentExtension(rig, page, other, extension, entry, keptLine);
    if (HasFatalFailure()) return;
    ::kill(extension, SIGCONT);

    // The build tree's copy: its camera page names the copy that serves the
    // camera, its switch off, and it neither feeds the camera nor says Ready.
    rig.launchApp();
    if (HasFatalFailure()) return;
    page.open();
    const std::string served = "the switch is off, status \"Served by another copy\", warning \"It runs from " +
                               other.string() + ".";
    EXPECT_TRUE(page.says(served.c_str(), 10s)) << rig.tail();
    std::this_thread::sleep_for(1s);  // the details have arrived
    rig.shoot("camera-other-copy.png");
    EXPECT_EQ(rig.app->standardError().find("[home] camera: iMac Camera, the switch is on"), std::string::npos)
        << rig.tail();

    // Its switch turned on: the other copy's camera, extension and entry stay
    // as they were, and the page still says whose the camera is.
    const size_t before = rig.app->standardError().size();
    page.flip();
    EXPECT_TRUE(rig.app->waitForError("camera: another copy of the app serves the camera (" + other.string() + ")", 10s))
        << rig.tail();
    std::this_thread::sleep_for(2s);
    const std::string after = rig.app->standardError().substr(before);
    EXPECT_EQ(after.find("[home] camera: iMac Camera, the switch is on"), std::string::npos) << after;
    EXPECT_TRUE(listed());
    EXPECT_EQ(socketServerProcess(socket), extension);
    EXPECT_NE(readFile(entry).find(keptLine), std::string::npos) << readFile(entry);
    rig.shoot("camera-other-copy-flipped.png");
}

// A copy whose camera library does not load: its turn-on never answers, the
// page says so, and no entry is left to turn the camera on at a later start.
TEST(AppCameraActivation, ATurnOnThatFailsLeavesNoEntryBehind) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    LiveHomeWindowRig rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    const auto runtime = rig.folder / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const auto broken = rig.folder / "broken.so";
    std::ofstream(broken) << "not a library";
    rig.program = otherCopyOfTheApp(rig.folder / "opt/tarnwick", broken);
    const auto entry = rig.folder / ".config/autostart/app.tarnwick.Tarnwick.CameraExtension.desktop";
    const auto windowManager = windowManagerOf(rig);
    rig.start(nlohmann::json::object(), {{"XDG_RUNTIME_DIR", runtime.string()}});
    if (HasFatalFailure()) return;
    CameraPage page{rig};
    page.open();
    ASSERT_TRUE(page.says("the switch is off", 10s)) << rig.tail();
    page.flip();
    EXPECT_TRUE(page.says("the switch is off, status \"Needs setting up\", warning", 20s)) << rig.tail();
    std::this_thread::sleep_for(1s);
    rig.shoot("camera-turn-on-failed.png");
    EXPECT_FALSE(std::filesystem::exists(entry)) << readFile(entry);
    // The next start does not try to turn it on.
    rig.restartApp();
    if (HasFatalFailure()) return;
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(rig.app->standardError().find("its extension starts again"), std::string::npos) << rig.tail();
}

TEST(AppCameraActivation, TheCameraOutlivesTheAppComesBackWithItsNextStartAndStaysOffOnceTurnedOff) {
    PrivatePipeWire pipewire;
    if (!pipewire.ok()) GTEST_SKIP() << pipewire.failure();
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    LiveHomeWindowRig rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    const std::string socket = (pipewire.runtime() / "tarnwick-camera/extension.sock").string();
    EndExtension end{socket};
    const auto entry = rig.folder / ".config/autostart/app.tarnwick.Tarnwick.CameraExtension.desktop";
    auto listed = [&] { return pipewire.nodeProperties(kCameraNode).has_value(); };

    // The desktop's window manager, as a person has one.
    const auto windowManager = windowManagerOf(rig);
    rig.start(nlohmann::json::object(), pipewire.environment());
    if (HasFatalFailure()) return;
    CameraPage page{rig};
    page.open();
    ASSERT_TRUE(page.says("the switch is off", 10s)) << rig.tail();
    EXPECT_FALSE(listed());

    // Turned on: the extension starts, PipeWire lists the camera, the entry that starts it at a login is kept.
    page.flip();
    ASSERT_TRUE(waitFor(listed, 30s)) << rig.tail();
    EXPECT_TRUE(page.says("the switch is on, status", 10s)) << rig.tail();
    rig.shoot("camera-on.png");
    const std::string kept = readFile(entry);
    EXPECT_NE(kept.find("\nExec=" + desktopExecLine({appBinary().string(), "--camera-extension"}) + "\n"), std::string::npos) << kept;
    const pid_t extension = socketServerProcess(socket);
    ASSERT_GT(extension, 0);

    // The app ended with SIGTERM: the extension stays, the camera still published, waiting for the app.
    rig.endApp();
    if (HasFatalFailure()) return;
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(alive(extension)) << "the extension ended with the app";
    EXPECT_TRUE(listed()) << "PipeWire lost the camera with the app";
    EXPECT_EQ(socketServerProcess(socket), extension);

    // The extension gone (as after a new login whose desktop did not start
    // it): the app's next start brings the camera back.
    ::kill(extension, SIGTERM);
    ASSERT_TRUE(waitFor([&] { return !alive(extension) && !listed(); }, 15s));
    // Timed beside the app's start: from the app's log line that it starts
    // the extension again to PipeWire listing the camera.
    std::atomic<bool> watching{true};
    std::atomic<int64_t> shownAt{0};  // milliseconds since the epoch
    std::thread watch([&] {
        while (watching && shownAt == 0) {
            if (listed()) shownAt = millisecondsNow();
            std::this_thread::sleep_for(50ms);
        }
    });
    rig.launchApp();
    const bool back = waitFor([&] { return shownAt != 0; }, 30s);
    watching = false;
    watch.join();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(back) << rig.tail();
    const auto askedAt = lineTime(rig.app->standardError(), "camera: the camera is on: its extension starts again");
    ASSERT_TRUE(askedAt) << rig.tail();
    EXPECT_LE(shownAt - *askedAt, 5000) << "the extension took long to come back";
    std::cerr << "the camera node was listed " << (shownAt - *askedAt) << " ms after the app started its extension\n";
    page.open();
    EXPECT_TRUE(page.says("the switch is on, status", 10s)) << rig.tail();
    std::this_thread::sleep_for(1s);  // the details have arrived
    rig.shoot("camera-on-again.png");

    // Turned off: the camera goes, with the entry, and the next start brings nothing.
    page.flip();
    EXPECT_TRUE(waitFor([&] { return !listed(); }, 15s)) << rig.tail();
    EXPECT_TRUE(page.says("the switch is off", 10s)) << rig.tail();
    EXPECT_FALSE(std::filesystem::exists(entry));
    rig.restartApp();
    if (HasFatalFailure()) return;
    page.open();
    EXPECT_TRUE(page.says("the switch is off", 10s)) << rig.tail();
    std::this_thread::sleep_for(5s);
    EXPECT_FALSE(listed());
    EXPECT_EQ(socketServerProcess(socket), 0);
    rig.shoot("camera-off-again.png");
}

// The camera page of the desktop's home window, read aloud: what its log
// line says of the camera, and its tree.
struct HeardCameraPage {
    ReadAloudRig& rig;
    xcb_window_t window = 0;

    bool says(const std::string& words, std::chrono::milliseconds limit, size_t from = 0) const {
        const std::string line = "[home] camera: iMac Camera, " + words;
        return rig.waitFor([&] { return rig.app->standardError().find(line, from) != std::string::npos; }, limit);
    }
    // The camera's status as the page shows it, said whole, with `more` texts.
    void hear(const std::string& name, const std::string& status, std::vector<ShownText> more = {}) {
        more.push_back({say("sender.camera.title")});
        more.push_back({status});
        rig.hear(window, name, more);
    }
};

TEST(AppCameraActivation, TheCameraPageSaysWhatItsExtensionDoesNow) {
    PrivatePipeWire pipewire;
    if (!pipewire.ok()) GTEST_SKIP() << pipewire.failure();
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    ReadAloudRig rig("camera-follows");
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    const std::string socket = (pipewire.runtime() / "tarnwick-camera/extension.sock").string();
    EndExtension end{socket};
    auto listed = [&] { return pipewire.nodeProperties(kCameraNode).has_value(); };
    rig.startDesktop();
    if (HasFatalFailure()) return;
    rig.startPeer();
    if (HasFatalFailure()) return;
    rig.writeSettings({{"app.tarnwick.preferences.firstRunDone", boolean(true)}});
    // On the desktop's session bus, where the screen reader reads it; PipeWire by its runtime folder.
    const auto environment = pipewire.environment({{"DBUS_SESSION_BUS_ADDRESS", rig.bus.address()}});
    rig.startReadApp({"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport", "network"},
                     environment);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(rig.app->waitForError("tarnwick: 127.0.0.1: Streaming:", 40s)) << rig.tail();
    const auto main = rig.waitForRole("main");
    ASSERT_TRUE(main) << rig.person->titles();
    HeardCameraPage page{rig, *main};
    // The iMac in the sidebar shows its pages; its camera page, as the person clicks it.
    std::optional<AccessibleNode> imac;
    rig.waitFor([&] {
        return (imac = findNode(rig, *main, [](const AccessibleNode& n) {
                    return n.role == "push button" && n.name.rfind("iMac 1", 0) == 0;
                })).has_value();
    }, 10s);
    ASSERT_TRUE(imac && clickNode(rig, *main, *imac)) << rig.tail();
    ASSERT_TRUE(pressNamedOnceShown(rig, *main, "push button", say("sender.v4.tab.camera"))) << rig.tail();
    ASSERT_TRUE(page.says("the switch is off", 10s)) << rig.tail();

    // Turned on: the camera is ready.
    const auto camera = findNode(rig, *main, [](const AccessibleNode& n) {
        return n.role == "check box" && n.name == say("sender.camera.title");
    });
    ASSERT_TRUE(camera) << "no camera switch on the page\n" << rig.tail();
    ASSERT_TRUE(clickNode(rig, *main, *camera));
    ASSERT_TRUE(waitFor(listed, 30s)) << rig.tail();
    const std::string ready = say("sender.camera.status_ready");
    ASSERT_TRUE(page.says("the switch is on, status \"" + ready + "\"", 10s)) << rig.tail();
    std::this_thread::sleep_for(1s);  // the details have arrived
    page.hear("camera-ready", ready);

    // The extension ends as a crash ends it: the page says it is not running.
    const std::string notRunning = say("sender.camera.status_not_running");
    const std::string ended = "the switch is on, status \"" + notRunning + "\", warning \"" +
                              say("sender.camera.not_running_text") + "\"";
    pid_t extension = socketServerProcess(socket);
    ASSERT_GT(extension, 0);
    size_t from = rig.app->standardError().size();
    ASSERT_EQ(::kill(extension, SIGKILL), 0);
    EXPECT_TRUE(page.says(ended, 10s, from)) << rig.tail();
    EXPECT_TRUE(waitFor([&] { return !listed(); }, 10s)) << "PipeWire still lists the camera";
    std::this_thread::sleep_for(1s);
    page.hear("camera-not-running", notRunning,
              {{say("sender.camera.not_running_lead"), true}, {say("sender.camera.not_running_text"), true},
               {say("sender.camera.try_again")}});

    // Started again as the login's autostart entry starts it: the page says it is ready.
    from = rig.app->standardError().size();
    {
        AppProcess login(rig.folder.path(), {"--camera-extension"}, environment);
        ASSERT_TRUE(waitFor(listed, 20s)) << login.standardError();
        EXPECT_TRUE(page.says("the switch is on, status \"" + ready + "\"", 10s, from)) << rig.tail();
        std::this_thread::sleep_for(1s);
        page.hear("camera-ready-again", ready);

        // Ended once more: the page's Try Again starts it.
        from = rig.app->standardError().size();
        login.terminate();
        ASSERT_TRUE(login.waitForExit(10s));
    }
    ASSERT_TRUE(page.says(ended, 10s, from)) << rig.tail();
    from = rig.app->standardError().size();
    std::this_thread::sleep_for(700ms);
    ASSERT_TRUE(pressNamed(rig, *main, "push button", say("sender.camera.try_again"))) << rig.tail();
    EXPECT_TRUE(waitFor(listed, 30s)) << rig.tail();
    EXPECT_TRUE(page.says("the switch is on, status \"" + ready + "\"", 15s, from)) << rig.tail();
    extension = socketServerProcess(socket);
    EXPECT_GT(extension, 0);
    std::this_thread::sleep_for(1s);
    page.hear("camera-ready-after-try-again", ready);
}

}  // namespace
