// The diagnostics window in the running `tarnwick`, streaming in Extend to the
// receiver peer (which reports its presentation every half second) under Xvfb,
// on the beta channel. The window opens on the streaming session through the
// app's test route ("TK_TEST_DIAGNOSTICS"): it shows the live picture, the
// testing switches, the diagnostics rows, the health graph and the encoder
// rows in that order; its export, 4 s after the window opened, writes the
// graph to the Desktop with the session's health id (the one its rows in the
// health log carry), 301 points and the frames line; when the stream stops,
// the graph and the encoder rows go. The whole page is kept as live.png, the
// screen as screen.png.

#include <gtest/gtest.h>

#include <QImage>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/app/ExtendStreamingRig.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/session/XDesktopClient.hpp"
#include "tests/support/BuildTree.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

// A square that changes colour every 20 ms on the streamed display, so that
// frames keep coming; from the moment the display is there until it ends.
class Flicker {
public:
    explicit Flicker(std::string display)
        : thread_([this, display = std::move(display)] {
              Painter painter(display);
              if (!painter.ok()) return;
              std::optional<Area> area;
              for (uint32_t n = 0; !stop_; ++n) {
                  if (!area) area = virtualMonitorArea(display);
                  if (area) {
                      painter.fill(n % 2 ? 0x3366CC : 0xCC6633, {area->x + 40, area->y + 40, 200, 200});
                      painter.sync();
                  }
                  std::this_thread::sleep_for(20ms);
              }
          }) {}
    ~Flicker() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

constexpr const char* kBetaChannel = R"(	"app.tarnwick.betaChannel": {"bool": true})";

std::filesystem::path pictures() {
    const std::filesystem::path folder = testArtifacts("diagnostics");
    std::filesystem::create_directories(folder);
    return folder;
}

// The X server's screen (its first 1920 × 1080) as a PNG among the test's pictures.
void keepScreen(const std::string& display, const std::string& name) {
    if (!hasProgram("import")) return;
    const auto file = pictures() / name;
    const std::string command =
        "DISPLAY=" + display + " import -window root -crop 1920x1080+0+0 '" + file.string() + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(AppDiagnosticsWindow, TheWindowFollowsTheStreamAndExportsItsGraph) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    ExtendStreamingRig rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    rig.presentFeedback = true;
    const auto live = pictures() / "live.png";
    std::filesystem::remove(live);
    rig.start(kBetaChannel, {{"TK_TEST_DIAGNOSTICS", "export"},
                             {"TK_TEST_DIAGNOSTICS_PICTURE", live.string()},
                             {"QT_QPA_PLATFORM", "xcb"}});
    ASSERT_TRUE(rig.app);
    Flicker flicker(rig.xvfb.display());
    ASSERT_TRUE(rig.app->waitForError("[diagnostics] test action: the window opens", 60s)) << rig.tail();
    ASSERT_TRUE(rig.app->waitForError(
        "[diagnostics] the window shows: live picture, testing, diagnostics, health graph, encoder", 10s))
        << rig.tail();

    // The export, 4 s after the window opened (about 3 s after the first picture,
    // since the window opens as the stream starts): the session's graph with its frames line.
    const auto exported = rig.folder.path() / "Desktop" / "Tarnwick-diagnostics-graph.json";
    ASSERT_TRUE(rig.peer->waitUntil([&] { return std::filesystem::exists(exported); }, 15s)) << rig.tail();
    const auto graph = nlohmann::json::parse(std::ifstream(exported));
    ASSERT_TRUE(graph.contains("points")) << graph.dump();
    ASSERT_EQ(graph["points"].size(), 301u);
    const std::string sessionID = graph["sessionID"].get<std::string>();
    EXPECT_FALSE(sessionID.empty());
    int framed = 0;
    for (const auto& point : graph["points"])
        if (point.contains("frames") && point["frames"].get<double>() > 0) ++framed;
    EXPECT_GE(framed, 1) << "the frames line is drawn by then\n" << rig.tail();
    EXPECT_GT(rig.peer->packetsReceived(), 0u);
    keepScreen(rig.xvfb.display(), "screen.png");
    // The whole page, taller than the window shows.
    ASSERT_TRUE(rig.peer->waitUntil([&] { return std::filesystem::exists(live); }, 5s)) << rig.tail();
    const QImage page(QString::fromStdString(live.string()));
    EXPECT_GT(page.height(), 640) << "the page beyond the window's height";

    // The export's id is the streaming session's: the id its rows in the health log carry.
    std::set<std::string> logged;
    ASSERT_TRUE(rig.peer->waitUntil(
        [&] {
            logged.clear();
            std::error_code ec;
            for (auto it = std::filesystem::recursive_directory_iterator(rig.folder.path() / ".local" / "state", ec);
                 !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
                const std::string name = it->path().filename().string();
                if (name.rfind("health-", 0) != 0) continue;
                std::ifstream rows(it->path());
                std::string row;
                std::getline(rows, row);  // the header
                while (std::getline(rows, row)) {
                    std::istringstream fields(row);
                    std::string time, session;
                    if (std::getline(fields, time, ',') && std::getline(fields, session, ',')) {
                        if (session.size() >= 2 && session.front() == '"' && session.back() == '"')
                            session = session.substr(1, session.size() - 2);  // a quoted field
                        logged.insert(session);
                    }
                }
            }
            return !logged.empty();
        },
        15s))
        << "no health log rows";
    EXPECT_EQ(logged, std::set<std::string>{sessionID});

    // The receiver ends the stream: the graph and the encoder rows go.
    const std::string before = rig.app->standardError();
    ASSERT_TRUE(rig.peer->sendTeardown("the receiver app quit"));
    ASSERT_TRUE(rig.peer->waitUntil(
        [&] {
            const std::string now = rig.app->standardError();
            const auto shows = now.rfind("[diagnostics] the window shows");
            return now.size() > before.size() && shows != std::string::npos && shows >= before.size() &&
                   now.find("health graph", shows) == std::string::npos;
        },
        15s))
        << rig.tail();
    const std::string after = rig.app->standardError().substr(before.size());
    const auto line = after.substr(after.rfind("[diagnostics] the window shows"));
    EXPECT_EQ(line.find("encoder"), std::string::npos) << line;
}

}  // namespace
