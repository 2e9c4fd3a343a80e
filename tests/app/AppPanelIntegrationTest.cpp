// The `tarnwick` program's menu panel under Xvfb with an XEmbed tray
// (trayer), streaming to the receiver peer: "tarnwick://panel" opens it
// below the tray icon and inside the screen; once live its header shows the
// live dot and the controls unfold under the row; a click on the row stops
// the session as the person's stop does and the controls fold away; a click
// outside closes the panel. Pictures of each step are kept.

#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "kit/KitColor.hpp"
#include "kit/qt/KitPaint.hpp"
#include "tests/app/AppProcess.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/XPerson.hpp"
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

namespace {

// Starts a tray, a receiver peer and the app on one X server and judges the panel from outside the
// app: xwininfo says where the panel lies, import takes its picture, and the dot's colour in the
// header tells live from stopped. panelWindow takes one reading, waitForPanel repeats it until a
// caller's condition holds, and the two conditions in the test take a new picture at each reading,
// so that size and picture are judged together. The steps run in a fixed order, live session, open
// panel, stop, click outside, because each starts from the state the one before it left.
constexpr int kTrayHeight = 32;

// A mapped top-level window 300 wide: the panel, with where it lies.
struct PanelPlace {
    // Hexadecimal text with its 0x, as xwininfo prints it: it goes back into command lines
    // unchanged and is parsed in base 16 for xcb.
    std::string id;
    // The offsets are relative to the parent window, which here is the root, so they are screen
    // positions.
    int width = 0, height = 0, x = 0, y = 0;
};
std::optional<PanelPlace> panelWindow(const std::string& display) {
    const std::string tree = commandOutput("xwininfo -display " + display + " -root -children 2>/dev/null");
    // A line such as 0x1c00007 "Panel": ("a" "b")  300x412+1600+40  +1600+40 gives the id, 300,
    // 412, 1600 and 40. A window past the left edge is printed as +-5, hence the optional minus
    // after the plus.
    static const std::regex line(R"((0x[0-9a-f]+) [^\n]*?: \([^\n]*\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+))");
    for (auto it = std::sregex_iterator(tree.begin(), tree.end(), line); it != std::sregex_iterator(); ++it) {
        const PanelPlace place{(*it)[1], std::stoi((*it)[2]), std::stoi((*it)[3]), std::stoi((*it)[4]),
                               std::stoi((*it)[5])};
        if (place.width != 300) continue;
        // The list of children does not say whether a window is mapped, so this second call asks.
        // It comes after the width test, which spares a process for windows of other widths.
        const std::string info = commandOutput("xwininfo -display " + display + " -id " + place.id + " 2>/dev/null");
        if (info.find("Map State: IsViewable") != std::string::npos) return place;
    }
    return std::nullopt;
}

// On a timeout the last reading comes back even though the condition refused it, so a returned
// place does not prove the condition. Callers check its properties again, which lets a failure
// name the one that is wrong; an empty result means the last reading found no panel.
std::optional<PanelPlace> waitForPanel(const std::string& display, std::chrono::milliseconds limit,
                                       const std::function<bool(const PanelPlace&)>& good) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::optional<PanelPlace> place;
    while (std::chrono::steady_clock::now() < deadline) {
        place = panelWindow(display);
        if (place && good(*place)) return place;
        std::this_thread::sleep_for(100ms);
    }
    return place;
}

// A file that cannot be read gives a null image of height 0, in which headerShowsLive finds no
// pixel and answers false.
QImage shootPanel(const std::string& display, const std::string& window, const std::filesystem::path& file) {
    commandOutput("import -display " + display + " -window " + window + " " + file.string() + " 2>/dev/null");
    return QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32);
}

std::filesystem::path panelArtifacts() {
    const std::filesystem::path folder = testArtifacts("panel");
    std::filesystem::create_directories(folder);
    return folder;
}

// Whether the picture's header band holds the live dot's colour.
bool headerShowsLive(const QImage& panel) {
    const QColor ok = toQColor(TWColor::resolve(TWColorToken::dotOK, KitAppearance::light));
    // The band is the top 44 rows and the right half of the picture; min keeps the rows inside a
    // picture lower than that.
    for (int y = 0; y < std::min(panel.height(), 44); ++y)
        for (int x = panel.width() / 2; x < panel.width(); ++x) {
            const QColor p = panel.pixelColor(x, y);
            // The three channel differences are added, so a pixel 7 off in each channel (21)
            // matches and one 8 off in each (24) does not. One matching pixel is enough.
            if (std::abs(p.red() - ok.red()) + std::abs(p.green() - ok.green()) + std::abs(p.blue() - ok.blue()) < 24)
                return true;
        }
    return false;
}

TEST(AppPanel, ThePanelUnderTheTrayFollowsALiveSessionAndStopsIt) {
    for (const char* tool : {"trayer", "xwininfo", "import"})
        if (!hasProgram(tool)) GTEST_SKIP() << tool << " is not installed";
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    XvfbServer xvfb(8192, 4096);
    if (!xvfb.started()) GTEST_SKIP() << xvfb.failure();
    PrivateDBus bus;
    if (!bus.ok()) GTEST_SKIP() << "no private session bus (dbus-daemon)";
    TempDir folder;
    const std::filesystem::path home = folder.path();
    // The server starts larger than the screen the test wants. The new size is waited for before
    // the tray starts, so that the tray aligns to the right edge of the 1920x1080 the panel is
    // measured against.
    AppProcess screen(home, {"1920x1080"}, {{"DISPLAY", xvfb.display()}}, screenSizeTool());
    ASSERT_TRUE(screen.waitForOutput("screen 1920x1080")) << screen.standardError();
    AppProcess trayer(home,
                      {"--edge", "top", "--align", "right", "--widthtype", "request", "--height",
                       std::to_string(kTrayHeight), "--SetDockType", "true", "--transparent", "false"},
                      {{"DISPLAY", xvfb.display()}}, "/usr/bin/trayer");
    ASSERT_TRUE(trayer.started());

    peer::ReceiverPeerConfig config;
    config.port = kControlPort;
    // Matches the pairing preference written below as false: neither end pairs, so no pairing
    // alert stands between the start and the stream.
    config.speaksPairing = false;
    config.displayProfile = peer::standInDisplayProfile({"Loopback peer", 1920, 1080, 0});
    peer::ReceiverPeer peer(std::move(config));
    ASSERT_TRUE(peer.start()) << "the peer cannot listen on 127.0.0.1:" << kControlPort;

    const auto settings = home / ".config" / "tarnwick";
    std::filesystem::create_directories(settings);
    // The stream is a temporary, closed at the end of this statement, so the settings are complete
    // on disk before the app starts with this home.
    std::ofstream(settings / "app.tarnwick.Tarnwick.json")
        << "{\n\t\"app.tarnwick.preferences.loopbackReceiver\": {\n\t\t\"bool\": true\n\t},\n"
           "\t\"app.tarnwick.preferences.pairing\": {\n\t\t\"bool\": false\n\t}\n}\n";
    const std::map<std::string, std::string> environment{
        {"DISPLAY", xvfb.display()}, {"QT_QPA_PLATFORM", "xcb"}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
    AppProcess app(home,
                   {"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport", "network",
                    "--retry", "1"},
                   environment);
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForError("is streaming, streaming since", 30s)) << tailOf(app.standardError(), 3000);

    // A copy, so that the lock wait reaches the second process and not the running app's
    // environment.
    auto asking = environment;
    asking["TK_APP_LOCK_WAIT"] = "1";
    AppProcess second(home, {"tarnwick://panel"}, asking);
    EXPECT_EQ(second.waitForExit(10s), 0) << "the second copy hands the URL over and ends\n" << second.standardError();

    // Below the tray's bar, inside the screen; live in its header, the controls unfolded under the row.
    QImage live;
    // Height and dot are asked for together, since the window can be seen before its controls have
    // unfolded. A height of 300 is refused, 301 is taken.
    const auto open = waitForPanel(xvfb.display(), 30s, [&](const PanelPlace& p) {
        live = shootPanel(xvfb.display(), p.id, panelArtifacts() / "panel-live.png");
        return headerShowsLive(live) && p.height > 300;
    });
    ASSERT_TRUE(open) << "no panel window\n" << tailOf(app.standardError(), 3000);
    EXPECT_TRUE(headerShowsLive(live)) << "the header has no live dot";
    EXPECT_GT(open->height, 300) << "the controls did not unfold";
    EXPECT_GE(open->y, kTrayHeight) << "the panel covers the tray";
    EXPECT_LE(open->x + open->width, 1920);
    EXPECT_LE(open->y + open->height, 1080);

    Person person(xvfb.display());
    ASSERT_TRUE(person.ok());
    const auto window = static_cast<xcb_window_t>(std::stoul(open->id, nullptr, 16));
    // The session's row sits under the header: header 10 + about 22, spacing 8.
    ASSERT_TRUE(person.clickIn(window, 150, 62));
    EXPECT_TRUE(app.waitForError("connect: teardown reason=sender_user_stop", 10s))
        << tailOf(app.standardError(), 3000);
    // Folded once its height holds still.
    QImage stopped;
    // No window has this height, so the first reading cannot count as still and at least two are
    // needed. With an open height of 420 and readings of 418, 300 and 300, the third is taken: it
    // equals the one before and lies under 320.
    int lastHeight = -1;
    const auto folded = waitForPanel(xvfb.display(), 10s, [&](const PanelPlace& p) {
        stopped = shootPanel(xvfb.display(), p.id, panelArtifacts() / "panel-stopped.png");
        const bool still = p.height == lastHeight;
        lastHeight = p.height;
        return still && !headerShowsLive(stopped) && p.height < open->height - 100;
    });
    ASSERT_TRUE(folded) << "the panel closed with the row's click";
    EXPECT_FALSE(headerShowsLive(stopped)) << "still live after the stop";
    EXPECT_LT(folded->height, open->height - 100) << "the controls did not fold away";
    commandOutput("import -display " + xvfb.display() + " -window root " +
                  (panelArtifacts() / "screen-stopped.png").string() + " 2>/dev/null");

    // A click elsewhere closes the panel.
    const std::string root = commandOutput("xwininfo -display " + xvfb.display() + " -root 2>/dev/null");
    std::smatch rootID;
    ASSERT_TRUE(std::regex_search(root, rootID, std::regex(R"(Window id: (0x[0-9a-f]+))")));
    ASSERT_TRUE(person.clickIn(static_cast<xcb_window_t>(std::stoul(rootID[1], nullptr, 16)), 200, 700));
    // Closing takes a moment, so the window is polled for up to five seconds; the check after the
    // loop reads once more and fails if the panel is still there.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (panelWindow(xvfb.display()) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(panelWindow(xvfb.display())) << "the panel stayed after a click outside";

    app.terminate();
    EXPECT_TRUE(app.waitForExit(5s));
    trayer.terminate();
    screen.terminate();
}

}  // namespace
