// Records that another program (any client of the X server, anything that
// writes in the person's folders) or an earlier build left in a shape the app
// does not write: valid JSON whose fields are of other types. On a private
// Xvfb under a window manager with the receiver peer:
// - with records of held keys and of screen changes of the wrong shape on the
//   root window, `tarnwick --display-watchdog PID` runs, says once of each
//   that it is left as it is and ends with status 0; `tarnwick` starts,
//   streams, says once of each that it is removed, removes them and ends with
//   status 0 at a quit, the screen as before;
// - started again over such records, with another such record of held keys
//   written beside its own while it streams, the app killed (SIGKILL): its
//   watcher still puts the screen back within seconds and says the other
//   record is left as it is;
// - paired with the peer, the iMac's keys held down through the app and a
//   record of the wrong shape beside the app's own: after SIGKILL the watcher
//   lets go of the iMac's keys all the same;
// - with settings values, saved sessions and data and state files of the
//   wrong shape, the app starts, streams, names each settings value it left
//   out once, drops a receiver message of the wrong shape with one line, and
//   ends with status 0.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/Bytes.hpp"
#include "platform/HomePaths.hpp"
#include "platform/x11/X11ScreenChangeRecord.hpp"
#include "protocol/InputMessages.hpp"
#include "protocol/MonitorPacket.hpp"
#include "tests/app/ExtendStreamingRig.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/PairedInputRig.hpp"
#include "tests/app/ScreenLayout.hpp"
#include "tests/input/HeldInputProbe.hpp"
#include "tests/support/EndedProcess.hpp"
#include "tests/support/TextTail.hpp"
#include "tests/support/WindowManager.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

// Within seconds of the app's end, as the person would wait for it.
constexpr auto kWithinSeconds = 3s;

// Records of held keys another client wrote, in the shapes of the issue.
const std::vector<std::pair<std::string, std::string>> kWrongHeldInput = {
    {"_TARNWICK_HELD_INPUT_1_0", R"({"version":"1"})"},
    {"_TARNWICK_HELD_INPUT_2_0", R"({"version":[1]})"},
};
constexpr const char* kWrongScreenChanges = R"({"version":[1],"owner":{"pid":"812","started":4242},"monitors":{}})";

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
    return condition();
}

// Sets a text property on the root window as any client of the X server can
// (`format` as xprop takes it: 8s a STRING, 8u a UTF8_STRING).
std::string setOnRoot(const std::string& display, const std::string& name, const char* format, const std::string& value) {
    return commandOutput("DISPLAY=" + display + " xprop -root -f " + name + " " + format + " -set " + name + " '" +
                         value + "' 2>&1");
}

bool onRoot(const std::string& display, const std::string& name) {
    return commandOutput("DISPLAY=" + display + " xprop -root " + name + " 2>&1").find("not found") == std::string::npos;
}

// The name of the record of screen changes of the app that runs in `home`.
std::string screenRecordOf(const std::filesystem::path& home) {
    return x11::screenChangeRecordName(HomePaths::inHome(home, "Library/Application Support/Tarnwick"));
}

std::string heldLine(const std::string& name, const char* done) {
    return "Tarnwick: the root window's " + name + " is no record of held keys this app can read: " + done;
}
std::string screenLine(const std::string& name, const char* done) {
    return "Tarnwick: the root window's " + name + " is no record of screen changes this app can read: " + done;
}

std::string skipReason(const std::string& rigReason) {
    if (!rigReason.empty()) return rigReason;
    for (const char* tool : {"xprop", "xrandr", "xdotool"})
        if (!hasProgram(tool)) return std::string(tool) + " is not installed";
    if (::access(kOpenbox, X_OK) != 0) return "no window manager (openbox)";
    return {};
}

void waitUntilBeside(ExtendStreamingRig& rig) {
    ASSERT_TRUE(rig.app->waitForError("127.0.0.1: streaming", 40s)) << rig.tail();
    ASSERT_TRUE(waitFor([&] { return virtualMonitorLine(rig.xvfb.display()).find("1280/") != std::string::npos; }, 15s))
        << listMonitors(rig.xvfb.display()) << rig.tail();
    std::this_thread::sleep_for(1s);  // the join's placement attempts are over
}

void writeFile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

}  // namespace

TEST(AppWrongShapedRecords, RootRecordsOfTheWrongShapeAreIgnoredOnceAndTheWatcherStillPutsTheScreenBack) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    ExtendStreamingRig rig;
    if (auto why = skipReason(rig.skipReason()); !why.empty()) GTEST_SKIP() << why;
    rig.start("", {}, false);
    if (HasFatalFailure()) return;
    const std::string display = rig.xvfb.display();
    WindowManager manager(display, rig.folder.path() / "wm");
    ASSERT_TRUE(manager.running());
    const std::string before = screenAsRead(display, kBesideX, kBesideY);
    const std::string screenRecord = screenRecordOf(rig.folder.path());
    const auto writeWrongRecords = [&] {
        for (const auto& [name, value] : kWrongHeldInput) ASSERT_EQ(setOnRoot(display, name, "8s", value), "");
        ASSERT_EQ(setOnRoot(display, screenRecord, "8u", kWrongScreenChanges), "");
    };
    writeWrongRecords();
    if (HasFatalFailure()) return;

    // The watcher, as a crashed app leaves it to run, over the records.
    {
        const ProcessIdentity ended = endedProcess();
        AppProcess watcher(rig.folder.path(), {"--display-watchdog", std::to_string(ended.pid)}, rig.environment_);
        EXPECT_EQ(watcher.waitForExit(20s), 0) << watcher.standardError();
        const std::string log = watcher.standardError();
        EXPECT_EQ(log.find("terminate called"), std::string::npos) << log;
        for (const auto& [name, value] : kWrongHeldInput) {
            EXPECT_EQ(timesIn(log, heldLine(name, "left as it is")), 1u) << log;
            EXPECT_TRUE(onRoot(display, name)) << "the watcher removed a record of another run";
        }
        EXPECT_EQ(timesIn(log, screenLine(screenRecord, "left as it is")), 1u) << log;
    }

    // The app starts over them, streams, and quits as usual.
    rig.launchApp();
    waitUntilBeside(rig);
    if (HasFatalFailure()) return;
    rig.app->terminate();
    EXPECT_EQ(rig.app->waitForExit(10s), 0) << rig.tail();
    const std::string first = rig.app->standardError();
    EXPECT_EQ(first.find("terminate called"), std::string::npos) << tailOf(first, 3000);
    for (const auto& [name, value] : kWrongHeldInput) {
        EXPECT_EQ(timesIn(first, heldLine(name, "removed")), 1u) << tailOf(first, 3000);
        EXPECT_FALSE(onRoot(display, name));
    }
    EXPECT_EQ(timesIn(first, screenLine(screenRecord, "removed")), 1u) << tailOf(first, 3000);
    EXPECT_TRUE(waitFor([&] { return screenAsRead(display, kBesideX, kBesideY) == before; }, kWithinSeconds))
        << "a quit left\n" << screenAsRead(display, kBesideX, kBesideY);

    // Over the same records again, one more written beside the app's own
    // while it streams; then SIGKILL: its watcher puts the screen back.
    writeWrongRecords();
    if (HasFatalFailure()) return;
    rig.launchApp();
    waitUntilBeside(rig);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(onRoot(display, screenRecord)) << "the app keeps no record of its screen changes";
    ASSERT_EQ(setOnRoot(display, "_TARNWICK_HELD_INPUT_3_0", "8s", R"({"version":"1"})"), "");
    ASSERT_TRUE(displayWatcherOf(rig.app->pid())) << "no display watcher runs\n" << rig.tail();
    const pid_t killed = rig.app->pid();
    ::kill(killed, SIGKILL);
    ASSERT_TRUE(rig.app->waitForExit(5s));
    EXPECT_TRUE(waitFor([&] { return screenAsRead(display, kBesideX, kBesideY) == before; }, kWithinSeconds))
        << "before the first start:\n" << before << "\nnow:\n" << screenAsRead(display, kBesideX, kBesideY) << rig.tail();
    ASSERT_TRUE(waitFor([&] {
        return rig.app->standardError().find(heldLine("_TARNWICK_HELD_INPUT_3_0", "left as it is")) != std::string::npos;
    }, 5s)) << rig.tail();
    const std::string second = rig.app->standardError();
    EXPECT_NE(second.find("Tarnwick: put back after Tarnwick (pid " + std::to_string(killed) +
                          ") ended: the monitor \"iMac · 1280 × 800\""),
              std::string::npos)
        << tailOf(second, 3000);
    EXPECT_EQ(second.find("terminate called"), std::string::npos) << tailOf(second, 3000);
}

// The iMac holds a key and a button through the paired app; a record of the
// wrong shape stands beside the app's own; SIGKILL: the watcher lets go.
TEST(AppWrongShapedRecords, TheWatcherLetsGoOfTheIMacsKeysBesideARecordOfTheWrongShape) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    PairedInputRig<XvfbServer> rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    if (!hasProgram("xprop")) GTEST_SKIP() << "xprop is not installed";
    if (::access(kOpenbox, X_OK) != 0) GTEST_SKIP() << "no window manager (openbox)";
    WindowManager manager(rig.xvfb.display(), rig.folder.path() / "wm");
    rig.start();
    if (HasFatalFailure()) return;
    const std::string paired = rig.pair();
    ASSERT_TRUE(paired.empty()) << paired;
    inputtest::HeldInputProbe probe(rig.xvfb.display());
    ASSERT_TRUE(probe.ok());

    ASSERT_EQ(setOnRoot(rig.xvfb.display(), "_TARNWICK_HELD_INPUT_7_0", "8s", R"({"version":[1]})"),
              "");
    const auto input = [](const char* kind, std::optional<uint16_t> keyCode) {
        MonitorInputEvent e;
        e.kind = kind;
        e.keyCode = keyCode;
        return makeMonitorPacket(MonitorPacketType::inputEvent, e.toJson());
    };
    for (const auto& packet : {input("keyDown", 59), input("keyDown", 0)}) ASSERT_TRUE(rig.peer->sendPacket(packet));
    constexpr uint32_t kA = 'a', kControlL = 0xffe3;
    ASSERT_TRUE(waitFor([&] { return probe.keyDown(kA) && probe.keyDown(kControlL); }, 10s))
        << "the iMac's keys never went down\n" << rig.tail();
    ASSERT_TRUE(displayWatcherOf(rig.app->pid())) << "no display watcher runs while the iMac holds keys\n" << rig.tail();
    ::kill(rig.app->pid(), SIGKILL);
    ASSERT_TRUE(rig.app->waitForExit(5s));
    EXPECT_TRUE(waitFor([&] { return probe.keysDown().empty(); }, kWithinSeconds))
        << "the iMac's keys stayed down after the app was killed\n" << rig.tail();
    EXPECT_TRUE(waitFor([&] {
        return rig.app->standardError().find(heldLine("_TARNWICK_HELD_INPUT_7_0", "left as it is")) != std::string::npos;
    }, 5s)) << rig.tail();
    EXPECT_NE(rig.app->standardError().find("let go of the keys"), std::string::npos) << rig.tail();
}

// Settings values, saved sessions and the app's own files of the wrong shape:
// the app starts, streams and quits with status 0, each settings value it
// left out named once; a receiver's message of the wrong shape is dropped
// with one line while the stream goes on.
TEST(AppWrongShapedRecords, FilesAndSettingsOfTheWrongShapeAreLeftOutAndTheAppStreams) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    ExtendStreamingRig rig;
    if (auto why = skipReason(rig.skipReason()); !why.empty()) GTEST_SKIP() << why;
    const auto home = rig.folder.path();
    const auto data = HomePaths::inHome(home, "Library/Application Support/Tarnwick");
    const auto state = HomePaths::inHome(home, "Library/Logs/Tarnwick");
    writeFile(data / "imac-only.json", R"({"brightness":"half","builtin":[1],"route":{}})");
    writeFile(data / "builtin-panel.json", R"({"output":["eDP-1"],"enabled":1,"width":-1})");
    writeFile(state / "sound-restore.json", R"({"pid":"1","started":[2],"server":null})");
    writeFile(state / "logs-export-0123456789abcdef.json", R"({"pid":{"a":1},"started":-1,"folder":7,"part":[]})");
    const auto base64 = [](const std::string& text) { return base64Encode(bytesOf(text)); };
    rig.start(
        "\t\"app.tarnwick.preferences.reportURL\": {\"string\": 7},\n"
        "\t\"app.tarnwick.preferences.restoreWindows\": {\"bool\": \"yes\"},\n"
        "\t\"app.tarnwick.preferences.sound.volumes\": [1, 2],\n"
        "\t\"app.tarnwick.preferences.sessions.v1\": {\"data\": \"" +
            base64(R"([{"transportKind":7,"receiverIP":["127.0.0.1"]}])") + "\"},\n" +
            "\t\"app.tarnwick.preferences.lastConnected\": {\"data\": \"" + base64(R"({"r":{"date":"today"}})") + "\"}",
        {}, false);
    if (HasFatalFailure()) return;
    WindowManager manager(rig.xvfb.display(), home / "wm");
    ASSERT_TRUE(manager.running());
    rig.launchApp();
    waitUntilBeside(rig);
    if (HasFatalFailure()) return;

    // A receiver's message of the wrong shape, twice: dropped, one line.
    const std::string tweaks = R"({"nightShift":"on","trueTone":[true]})";
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(rig.peer->sendPacket(makeMonitorPacket(MonitorPacketType::displayTweaks, bytesOf(tweaks))));
    const std::string dropped = "Tarnwick: a displayTweaks message from the receiver could not be read";
    EXPECT_TRUE(rig.app->waitForError(dropped, 10s)) << rig.tail();
    const size_t packets = rig.peer->packetsReceived(), connections = rig.peer->connectionsSeen();
    EXPECT_TRUE(waitFor([&] { return rig.peer->packetsReceived() > packets; }, 10s)) << "the link fell silent\n" << rig.tail();
    EXPECT_EQ(rig.peer->connectionsSeen(), connections) << "the link was made anew";

    rig.app->terminate();
    EXPECT_EQ(rig.app->waitForExit(10s), 0) << rig.tail();
    const std::string log = rig.app->standardError();
    EXPECT_EQ(log.find("terminate called"), std::string::npos) << tailOf(log, 3000);
    EXPECT_EQ(timesIn(log, dropped), 1u) << tailOf(log, 3000);
    const auto settings = (HomePaths::inHome(home, "Library/Preferences") / "app.tarnwick.Tarnwick.json").string();
    for (const char* key : {"app.tarnwick.preferences.reportURL", "app.tarnwick.preferences.restoreWindows",
                            "app.tarnwick.preferences.sound.volumes"})
        EXPECT_EQ(timesIn(log, std::string("defaults: the value of ") + key + " in " + settings +
                                   " is not one of a stored type; left out"),
                  1u)
            << key << "\n" << tailOf(log, 3000);
    EXPECT_NE(log.find("sessions: saved session 1 skipped"), std::string::npos) << tailOf(log, 3000);
}
