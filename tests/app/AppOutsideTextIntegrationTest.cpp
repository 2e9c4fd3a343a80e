// What a receiver says of itself reaches `tarnwick`'s logs as text: a peer
// whose name, model, OS, processor, graphics and app version hold a line
// break, a terminal escape and a forged log line, with pairing off. No line
// of any of the app's log files begins with the forged text, and the name
// is on one line, its line break and escape taken out as the profile came
// in; the version gate logs the receiver's too low
// pairing level there too, says the link goes on, and no alert covers it.
// With pairing on, the version gate's line and its alert name a too-old
// version holding markup as text.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "protocol/SessionMessages.hpp"
#include "tests/app/FileLines.hpp"
#include "tests/app/KeyringAppRig.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/peer/ReceiverPeer.hpp"
#include "tests/support/BuildTree.hpp"
#include "tests/support/TestSupport.hpp"

namespace tarnwick::testing {
namespace {

using namespace std::chrono_literals;

const std::string kForged = "FAKE LINE";

// A receiver offering `pairingLevel` (0: none), with the outside texts in
// every field the app logs.
Bytes forgingProfile(int pairingLevel) {
    MonitorDisplayProfile p;
    p.receiverName = "Den\n" + kForged;
    p.panelWidth = p.modeWidth = 1920;
    p.panelHeight = p.modeHeight = 1080;
    p.refreshRate = 60;
    p.hiDPI = false;
    p.tileProtocol = 1;
    p.appVersion = "<a href=\"https://example.invalid\">2.0</a>\n" + kForged;
    PairCapability c;
    c.model = "iMac20,1\r\n" + kForged;
    c.os = "14.1\x1b]0;title\x07\n" + kForged;
    c.cpu = "Intel\x1b[2J\n" + kForged;
    c.gpu = "Radeon\xe2\x80\xa8" + kForged;
    c.coresPhysical = 8;
    p.capability = c;
    Bytes json = p.toJson();
    if (pairingLevel > 0) {
        const std::string level = "\"pairing\":" + std::to_string(pairingLevel) + ",";
        json.insert(json.begin() + 1, level.begin(), level.end());
    }
    return json;
}

// The id of a window titled `title` anywhere in the tree (a window manager
// puts each in a frame of its own), once it is there.
std::optional<std::string> windowNamed(const std::string& display, const std::string& title) {
    const std::string tree = commandOutput("xwininfo -display " + display + " -root -tree 2>/dev/null");
    const size_t at = tree.find("\"" + title + "\"");
    if (at == std::string::npos) return std::nullopt;
    const size_t start = tree.rfind("0x", at);
    if (start == std::string::npos) return std::nullopt;
    return tree.substr(start, tree.find(' ', start) - start);
}

// The peer named `name`, offering `pairingLevel`, and the app dialling it
// with pairing on or off; no peer when it cannot listen.
std::unique_ptr<peer::ReceiverPeer> startWithPeer(KeyringAppRig& rig, const std::string& name, int pairingLevel,
                                                  bool pairing) {
    peer::ReceiverPeerConfig config;
    config.port = 54321;
    config.name = name;
    config.displayProfile = forgingProfile(pairingLevel);
    auto receiver = std::make_unique<peer::ReceiverPeer>(std::move(config));
    if (!receiver->start()) return nullptr;
    rig.start({"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport", "network"},
              std::string("\"app.tarnwick.preferences.loopbackReceiver\": {\"bool\": true},\n") +
                  "\"app.tarnwick.preferences.pairing\": {\"bool\": " + (pairing ? "true" : "false") + "}");
    return receiver;
}

// Every log line of the run: no line of any file begins with the forged text
// or holds a terminal escape; the terminal's lines neither.
void expectOneLineEach(const KeyringAppRig& rig) {
    const auto lines = linesOfFilesUnder(rig.folder.path() / ".local/state/tarnwick");
    ASSERT_FALSE(lines.empty()) << "no log files";
    for (const auto& [file, line] : lines) {
        EXPECT_NE(line.rfind(kForged, 0), 0u) << file << ": " << line;
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << file << ": " << line;
        EXPECT_EQ(line.find('\r'), std::string::npos) << file << ": " << line;
    }
    std::istringstream terminal(rig.app->standardError());
    for (std::string line; std::getline(terminal, line);) EXPECT_NE(line.rfind(kForged, 0), 0u) << line;
}

size_t linesHolding(const KeyringAppRig& rig, const std::string& text) {
    size_t count = 0;
    for (const auto& [file, line] : linesOfFilesUnder(rig.folder.path() / ".local/state/tarnwick"))
        if (line.find(text) != std::string::npos) ++count;
    return count;
}

TEST(AppOutsideText, AReceiversOwnTextsReachTheLogsEscapedOnOneLine) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    KeyringAppRig rig;  // its X server and bus; with pairing off no keyring is asked
    if (!rig.xvfb.started()) GTEST_SKIP() << rig.xvfb.failure();
    if (!rig.bus.ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";
    const auto peer = startWithPeer(rig, "Den\n" + kForged, 0, false);
    ASSERT_TRUE(peer) << "the peer cannot listen on 127.0.0.1:54321";
    ASSERT_TRUE(rig.app->waitForError("receiver:Den" + kForged, 60s)) << rig.tail();
    ASSERT_TRUE(rig.app->waitForError("[pair] this computer:", 30s)) << rig.tail();
    // The receiver offers no pairing: with pairing off the version gate's
    // line says the link goes on, nothing is refused, and no alert follows.
    ASSERT_TRUE(rig.app->waitForError(
        "offers pairing 0, this Mac needs 2 to pair: no pairing is asked of this link, so the link goes on unpaired",
        10s))
        << rig.tail();
    EXPECT_EQ(rig.app->standardError().find("the attempt is refused"), std::string::npos) << rig.tail();
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(windowNamed(rig.xvfb.display(), "Update Tarnwick Display on the iMac")) << "an alert over a linked iMac";
    rig.app->terminate();
    EXPECT_TRUE(rig.app->waitForExit(10s));
    expectOneLineEach(rig);
    EXPECT_GE(linesHolding(rig, "receiver:Den" + kForged), 1u);
    EXPECT_GE(linesHolding(rig, "iMac: iMac20,1" + kForged + ", macOS 14.1]0;title" + kForged), 1u);
}

// A receiver too old to pair, with pairing on: the version gate's line names
// its version on one line, and its alert shows the version as plain text.
TEST(AppOutsideText, TheVersionAlertAndItsLineShowTheReceiversVersionAsText) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    KeyringAppRig rig;
    if (auto why = rig.prepare(); !why.empty()) GTEST_SKIP() << why;
    // A window manager, as on a person's desktop, when the machine has one.
    std::unique_ptr<AppProcess> windowManager;
    if (std::filesystem::exists("/usr/bin/openbox"))
        windowManager = std::make_unique<AppProcess>(rig.folder.path(), std::vector<std::string>{},
                                                     std::map<std::string, std::string>{{"DISPLAY", rig.xvfb.display()}},
                                                     "/usr/bin/openbox");
    const auto peer = startWithPeer(rig, "Den", 1, true);
    ASSERT_TRUE(peer) << "the peer cannot listen on 127.0.0.1:54321";
    ASSERT_TRUE(rig.app->waitForError("version: Tarnwick Display <a href=\"https://example.invalid\">2.0</a>" + kForged, 60s))
        << rig.tail();
    std::optional<std::string> alert;
    for (auto until = std::chrono::steady_clock::now() + 20s; !alert && std::chrono::steady_clock::now() < until;) {
        alert = windowNamed(rig.xvfb.display(), "Update Tarnwick Display on the iMac");
        if (!alert && rig.app->waitForExit(100ms)) break;
    }
    ASSERT_TRUE(alert) << "no version alert\n" << rig.tail();
    // The picture is kept to look at: the link's markup stands in the text.
    const auto kept = testArtifacts("outside-text");
    std::filesystem::create_directories(kept);
    std::this_thread::sleep_for(500ms);  // drawn
    std::system(("import -display " + rig.xvfb.display() + " -window " + *alert + " " +
                 (kept / "version-alert.png").string() + " >/dev/null 2>&1")
                    .c_str());
    rig.app->terminate();
    EXPECT_TRUE(rig.app->waitForExit(10s));
    expectOneLineEach(rig);
}

}  // namespace
}  // namespace tarnwick::testing
