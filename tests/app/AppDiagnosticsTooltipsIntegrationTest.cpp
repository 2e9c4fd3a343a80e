// The diagnostics window's tooltips in the running `tarnwick`, as a person
// meets them: the app streams to the receiver peer on a desktop with a window
// manager, the person opens Help › Diagnostics, scrolls to a row and rests the
// pointer on it. With Qt's own tooltip delay the row's help (or the whole of a
// value cut short) shows in a tooltip window, and it stays there across the
// window's one-second refreshes, with the row the same object at the same
// place. The screen reader's view (AT-SPI) tells where the rows are and what
// the tooltip says; the X server shows the tooltip's window. The stream row
// reads the source and the preset's size, once, with no codec.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "DisplayShared/LocalizationStore.hpp"
#include "tests/app/AccessibleTree.hpp"
#include "tests/app/DesktopRig.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/support/MarkupName.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

using Node = AccessibleTree::Node;

// The iMac's own name, longer than its row can show.
constexpr const char* kLongIMacName = "Studio iMac of Anna in the long room upstairs by the garden window";

std::string tooltipsText(const char* key) { return LocalizationStore::shared().text(key, DisplaySenderLanguage::english); }

// Whether the X server maps a tooltip window at the node's place.
bool tooltipWindowMappedAt(const DesktopRig& rig, const Node& tip) {
    const std::string display = " -display " + rig.xvfb.display();
    const std::string children = commandOutput("xwininfo" + display + " -root -children 2>/dev/null");
    static const std::regex id(R"(^\s+(0x[0-9a-f]+) )", std::regex::multiline);
    const std::string geometry = std::to_string(tip.width) + "x" + std::to_string(tip.height) + "+" + std::to_string(tip.x) +
                                 "+" + std::to_string(tip.y);
    for (auto it = std::sregex_iterator(children.begin(), children.end(), id); it != std::sregex_iterator(); ++it) {
        const std::string window = (*it)[1].str();
        if (commandOutput("xprop" + display + " -id " + window + " _NET_WM_WINDOW_TYPE 2>/dev/null").find("TOOLTIP") ==
            std::string::npos)
            continue;
        const std::string info = commandOutput("xwininfo" + display + " -id " + window + " 2>/dev/null");
        if (info.find("IsViewable") != std::string::npos && info.find("-geometry " + geometry) != std::string::npos)
            return true;
    }
    return false;
}

// The picture of the screen around a tooltip, kept as `what`.png, and beside
// it what a screen reader reads of the tooltip, `what`.txt.
void keepTooltipPicture(const DesktopRig& rig, const Node& tip, const std::string& what) {
    const std::filesystem::path picture = testArtifacts("diagnostics-tooltips") / (what + ".png");
    std::filesystem::create_directories(picture.parent_path());
    std::ofstream(testArtifacts("diagnostics-tooltips") / (what + ".txt"))
        << "[" << tip.role << "] \"" << tip.name << "\" @" << tip.x << "," << tip.y << " " << tip.width << "x" << tip.height
        << "\n";
    const int across = std::max(900, tip.width + 40);  // the whole tooltip, however long
    commandOutput("import -display " + rig.xvfb.display() + " -window root -crop " + std::to_string(across) + "x260+" +
                  std::to_string(std::max(0, tip.x - 300)) +
                  "+" + std::to_string(std::max(0, tip.y - 180)) + " '" + picture.string() + "' 2>/dev/null");
}

// The desktop with the screen reader's view of it; made inside the test's own network.
struct TooltipDesk {
    DesktopRig rig{"diagnostics-tooltips"};
    AccessibleTree tree;
    std::vector<Node> nodes;
    std::optional<xcb_window_t> window;

    std::optional<size_t> find(const std::function<bool(const Node&)>& pick, std::chrono::milliseconds limit = 10s) {
        return tree.waitFor("tarnwick", nodes, pick, limit);
    }
    // The diagnostics window's own node: where its page shows on the screen.
    std::optional<Node> page() {
        for (const Node& node : nodes)
            if (node.parent == 0 && node.name == tooltipsText("sender.v4.diagnostics")) return node;
        return std::nullopt;
    }

    // Help › Diagnostics in the home window's menu bar, clicked.
    void openDiagnostics() {
        const std::string menu = saidMenuTitle(tooltipsText("sender.menu.help"));
        const auto help = find([&](const Node& n) { return n.role == "menu item" && n.name == menu && n.showing; }, 20s);
        ASSERT_TRUE(help) << "no Help menu in the menu bar\n" << rig.tail();
        rig.person->clickAtScreen(nodes[*help].centreX(), nodes[*help].centreY());
        const std::string item = tooltipsText("sender.help.diagnostics_menu");
        const auto entry = find([&](const Node& n) { return n.role == "menu item" && n.name == item && n.showing; });
        ASSERT_TRUE(entry) << "the Help menu shows no " << item;
        rig.person->clickAtScreen(nodes[*entry].centreX(), nodes[*entry].centreY());
        window = rig.waitForRole("diagnostics");
        ASSERT_TRUE(window) << rig.person->titles() << rig.tail();
    }

    // The desktop, the receiver peer named `name` and the app streaming to
    // it (the testing switches shown with the beta channel), then Help ›
    // Diagnostics.
    void streamAndOpenDiagnostics(const std::string& name, bool betaChannel) {
        rig.startDesktop();
        if (::testing::Test::HasFatalFailure()) return;
        rig.startPeer({name, 1920, 1080, 0});
        if (::testing::Test::HasFatalFailure()) return;
        rig.writeSettings({{"app.tarnwick.preferences.firstRunDone", boolean(true)},
                           {"app.tarnwick.betaChannel", boolean(betaChannel)},
                           {"app.tarnwick.preferences.displayMode", {{"string", "extend"}}}});
        rig.startApp(
            {"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport", "network", "--retry", "1"});
        ASSERT_TRUE(rig.peer->waitUntil([&] { return rig.peer->picture().appliedPackets() > 0; }, 30s)) << rig.tail();
        ASSERT_TRUE(rig.waitForRole("main")) << rig.person->titles();
        openDiagnostics();
    }

    // The receiver row, scrolled into view, and its value that names `name`.
    std::optional<std::pair<Node, Node>> receiverValue(const std::string& name) {
        const std::string receiver = tooltipsText("sender.label.receiver");
        const auto row = scrolledTo([&](const Node& n) { return n.role == "filler" && n.name == receiver; });
        if (!row) return std::nullopt;
        for (const Node& n : nodes)
            if (n.path != row->path && n.name.find(name) != std::string::npos && n.parent >= 0 &&
                nodes[static_cast<size_t>(n.parent)].path == row->path)
                return std::pair(*row, n);
        return std::nullopt;
    }

    // The picked node, after the page is scrolled (by the wheel, a notch at a
    // time) until it shows whole inside the window.
    std::optional<Node> scrolledTo(const std::function<bool(const Node&)>& pick) {
        for (int turn = 0; turn < 40; ++turn) {
            const auto at = find(pick);
            const auto shown = page();
            if (!at || !shown) return std::nullopt;
            const Node target = nodes[*at];
            const int top = shown->y + 8, bottom = shown->y + shown->height - 8;
            if (target.y >= top && target.y + target.height <= bottom) return target;
            const auto [width, height] = *rig.person->sizeOf(*window);
            rig.person->scrollIn(*window, width / 2, height / 2, target.y < top ? -1 : 1);
            std::this_thread::sleep_for(300ms);
        }
        return std::nullopt;
    }

    // Rests the pointer at (x, y), gliding in as a hand does, and waits past
    // Qt's tooltip delay: the tooltip shown, or none.
    std::optional<Node> restAt(int x, int y) {
        rig.person->pointAtScreen(x - 12, y - 4);
        std::this_thread::sleep_for(100ms);
        rig.person->pointAtScreen(x, y);
        std::this_thread::sleep_for(1500ms);
        const auto tip = find([](const Node& n) { return n.role == "tool tip"; }, 2s);
        if (!tip) return std::nullopt;
        return nodes[*tip];
    }

    // Moves the pointer off the windows (onto the bare desktop) until the tooltip goes.
    void moveAway() {
        rig.person->pointAtScreen(1560, 960);
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < end) {
            nodes = tree.walk("tarnwick");
            if (std::none_of(nodes.begin(), nodes.end(), [](const Node& n) { return n.role == "tool tip"; })) return;
            std::this_thread::sleep_for(200ms);
        }
    }

    // Rests on the row's place and checks the tooltip: its text, its window,
    // and across two of the window's refreshes the same tooltip over the same
    // row, which stays where it was.
    void expectTooltip(const std::string& what, const Node& row, int x, int y, const std::string& text) {
        const auto tip = restAt(x, y);
        ASSERT_TRUE(tip) << what << ": no tooltip\n" << rig.tail();
        EXPECT_EQ(tip->name, text) << what;
        EXPECT_TRUE(tooltipWindowMappedAt(rig, *tip)) << what << ": no tooltip window on the screen";
        keepTooltipPicture(rig, *tip, what);
        std::this_thread::sleep_for(2500ms);  // two refreshes of the window
        const auto still = find([&](const Node& n) { return n.role == "tool tip"; }, 1s);
        ASSERT_TRUE(still) << what << ": the tooltip went with the refresh";
        EXPECT_EQ(nodes[*still].path, tip->path) << what;
        EXPECT_EQ(nodes[*still].name, text) << what;
        const auto same = std::find_if(nodes.begin(), nodes.end(), [&](const Node& n) { return n.path == row.path; });
        ASSERT_NE(same, nodes.end()) << what << ": the row was made again";
        EXPECT_EQ(std::make_pair(same->x, same->y), std::make_pair(row.x, row.y)) << what << ": the page moved";
        moveAway();
    }
};

TEST(AppDiagnosticsTooltips, RestingOnARowShowsItsHelpAcrossTheWindowsRefreshes) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    TooltipDesk desk;
    auto& rig = desk.rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    if (auto why = desk.tree.start(rig.bus.address()); !why.empty()) GTEST_SKIP() << why;
    auto& nodes = desk.nodes;
    auto find = [&](const std::function<bool(const Node&)>& pick) { return desk.find(pick); };
    desk.streamAndOpenDiagnostics(kLongIMacName, true);
    if (::testing::Test::HasFatalFailure()) return;

    // The stream row: the source and the preset's size, once.
    const std::string streamTitle = tooltipsText("sender.label.stream");
    const auto streamRow = find([&](const Node& n) { return n.role == "filler" && n.name == streamTitle; });
    ASSERT_TRUE(streamRow) << rig.tail();
    std::string streamValue;
    for (const Node& n : nodes)
        if (n.parent == static_cast<int>(*streamRow) && !n.name.empty() && n.name != streamTitle) streamValue = n.name;
    EXPECT_EQ(streamValue, "Extended desktop · 2560 × 1440");

    // Video on the wire: its help, resting on its title.
    const std::string wire = tooltipsText("sender.diagnostics.video_wire");
    const auto wireRow = desk.scrolledTo([&](const Node& n) { return n.role == "filler" && n.name == wire; });
    ASSERT_TRUE(wireRow) << "no " << wire << " row\n" << rig.tail();
    desk.expectTooltip("video-on-the-wire", *wireRow, wireRow->x + 24, wireRow->centreY(),
                  tooltipsText("sender.diagnostics.video_wire_help"));
    if (::testing::Test::HasFatalFailure()) return;

    // Dynamic USB bandwidth (a testing switch): its help, resting on its title.
    const std::string bandwidth = tooltipsText("sender.settings.usb_dynamic_bandwidth");
    const auto toggle = desk.scrolledTo([&](const Node& n) { return n.name == bandwidth; });
    ASSERT_TRUE(toggle) << "no " << bandwidth << " switch\n" << rig.tail();
    const auto toggleAt = find([&](const Node& n) { return n.path == toggle->path; });
    ASSERT_TRUE(toggleAt && nodes[*toggleAt].parent >= 0);
    const Node bandwidthRow = nodes[static_cast<size_t>(nodes[*toggleAt].parent)];
    desk.expectTooltip("dynamic-usb-bandwidth", bandwidthRow, bandwidthRow.x + 24, bandwidthRow.centreY(),
                  tooltipsText("sender.settings.usb_dynamic_bandwidth_help"));
    if (::testing::Test::HasFatalFailure()) return;

    // The receiver's value, cut short: the whole of it.
    const auto receiver = desk.receiverValue(kLongIMacName);
    ASSERT_TRUE(receiver) << "no receiver value naming the iMac\n" << rig.tail();
    const auto& [receiverRow, value] = *receiver;
    EXPECT_LT(value.x + value.width, receiverRow.x + receiverRow.width) << "the value stays inside its row";
    desk.expectTooltip("receiver-cut-short", receiverRow, value.centreX(), value.centreY(), value.name);
}

// A receiver that names itself in markup, a bold word, a link and an image
// whose source is a named pipe of the test's own, as anyone on the network
// may announce one. Through `tarnwick` the name shows and is read as typed:
// resting on the cut receiver value in the diagnostics window shows it whole
// in a tooltip, across the window's refreshes, and the virtual display's
// value reads it too. No picture it names is loaded (nobody ever opens the
// pipe), the window goes on drawing, and the app ends on SIGTERM.
TEST(AppDiagnosticsTooltips, AReceiverNamedInMarkupIsShownAndReadAsTypedAndNoPictureIsLoaded) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    MarkupName markup;
    ASSERT_TRUE(markup.ready()) << "no named pipe";
    const std::string name = markup.name("Den", "the long room upstairs by the garden window");
    TooltipDesk desk;
    auto& rig = desk.rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    if (auto why = desk.tree.start(rig.bus.address()); !why.empty()) GTEST_SKIP() << why;
    auto& nodes = desk.nodes;
    // The receiver's value in the diagnostics window, cut short: the whole of it.
    desk.streamAndOpenDiagnostics(name, false);
    if (::testing::Test::HasFatalFailure()) return;
    const auto receiver = desk.receiverValue(name);
    ASSERT_TRUE(receiver) << "no receiver value that reads the name as typed\n" << rig.tail();
    const auto& [receiverRow, value] = *receiver;
    desk.expectTooltip("markup-receiver", receiverRow, value.centreX(), value.centreY(), value.name);
    if (::testing::Test::HasFatalFailure()) return;

    // The virtual display's value names the receiver as typed too.
    const std::string display = tooltipsText("sender.label.virtual_display");
    const auto displayRow = desk.find([&](const Node& n) { return n.role == "filler" && n.name == display; });
    ASSERT_TRUE(displayRow) << rig.tail();
    EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(), [&](const Node& n) {
        return n.parent == static_cast<int>(*displayRow) && n.name.find(name) != std::string::npos;
    })) << "the virtual display's value does not read the name as typed";

    EXPECT_FALSE(markup.opened()) << "a picture the name points at was loaded";
    EXPECT_TRUE(markup.unreadNow());
    rig.app->terminate();
    EXPECT_TRUE(rig.app->waitForExit(10s)) << "the app outlived SIGTERM";
}

}  // namespace
