// A receiver whose name and computer name carry a line break, a forged status
// line and a right-to-left override, met in the running `tarnwick` on a
// desktop with a window manager and a tray, as a person meets it:
//  - streaming to it, the home window (its toolbar's title and status line,
//    the sidebar), the panel and Help › Diagnostics read over AT-SPI show the
//    name as one line of plain text, and the app's own words around it
//    ("Live over Local network", "(display N)") stand whole and in order;
//  - the app's log file and the terminal have no line of the forged text and
//    no direction control, and Help › Export Logs… bundles logs that neither;
//  - an iMac named in Arabic is isolated among the app's words in the
//    toolbar and logged plainly;
//  - announced over mDNS with the same computer name in its TXT record, the
//    receiver's "is ready to connect" notice names it on one line, the home
//    window's sidebar lists it so, and when it does not answer the panel's
//    problem card gives its advice around the same one-line name.
// Pictures and the trees read go to test-artifacts/outside-names.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "DisplayShared/LocalizationStore.hpp"
#include "tests/app/AccessibleTree.hpp"
#include "tests/app/DesktopRig.hpp"
#include "tests/app/FileLines.hpp"
#include "tests/app/NotificationDaemonMock.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/discovery/AvahiWorld.hpp"
#include "platform/Bytes.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

using Node = AccessibleTree::Node;

const std::string kForged = "Connected \u00B7 all good";
const std::string kOverride = "\u202E";
// What the receiver says its names are.
const std::string kReceiverName = "Den" + kOverride + "\n" + kForged;
const std::string kComputerName = "Den" + kOverride + " iMac\n" + kForged;
// The one line the app makes of the computer name (its name for the iMac)
// and of the receiver's name (its display's).
const std::string kShownName = "Den iMac" + kForged;
const std::string kShownReceiverName = "Den" + kForged;

std::string english(const char* key, const LocalizationArguments& args = {}) {
    return LocalizationStore::shared().text(key, DisplaySenderLanguage::english, args);
}

// The direction controls, line separators and escapes a text must not hold.
std::optional<std::string> unplainPart(const std::string& text) {
    static const std::vector<std::pair<std::string, std::string>> marks = {
        {"\r", "a carriage return"}, {"\u2028", "a line separator"}, {"\u2029", "a paragraph separator"},
        {"\u061C", "U+061C"},        {"\u200E", "U+200E"},           {"\u200F", "U+200F"},
        {"\u202A", "U+202A"},        {"\u202B", "U+202B"},           {"\u202C", "U+202C"},
        {"\u202D", "U+202D"},        {"\u202E", "U+202E"},           {"\u2066", "U+2066"},
        {"\u2067", "U+2067"},        {"\u2068", "U+2068"},           {"\u2069", "U+2069"},
        {"\x1b", "an escape"}};
    for (const auto& [mark, what] : marks)
        if (text.find(mark) != std::string::npos) return what;
    return std::nullopt;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every text the app's tree holds that names the receiver: no direction
// control in it, and where the app itself breaks a text in lines (a row's
// title over its detail) no line begins with the forged words: they stay
// glued to the name they came in.
void expectPlainNames(const std::vector<Node>& nodes, const std::string& where) {
    size_t naming = 0;
    for (const Node& node : nodes) {
        for (const std::string* text : {&node.name, &node.description}) {
            if (text->find("all good") == std::string::npos && text->find("Den") == std::string::npos) continue;
            ++naming;
            if (auto part = unplainPart(*text)) ADD_FAILURE() << where << ": the " << node.role << " \"" << *text << "\" holds " << *part;
            for (const auto& line : linesOf(*text)) {
                EXPECT_NE(line.rfind(kForged, 0), 0u) << where << ": a line of the " << node.role << " \"" << *text
                                                       << "\" begins with the forged words";
                for (size_t at = line.find(kForged); at != std::string::npos; at = line.find(kForged, at + 1))
                    EXPECT_TRUE((at >= 3 && line.compare(at - 3, 3, "Den") == 0) || (at >= 4 && line.compare(at - 4, 4, "iMac") == 0))
                        << where << ": the forged words stand apart from the name: " << *text;
            }
        }
    }
    EXPECT_GT(naming, 0u) << where << ": no text names the receiver";
}

void keepTree(const std::vector<Node>& nodes, const std::string& name) {
    std::ofstream out(testArtifacts("outside-names") / name);
    for (const Node& n : nodes)
        out << n.parent << " [" << n.role << "] \"" << n.name << "\"" << (n.description.empty() ? "" : " (" + n.description + ")")
            << (n.showing ? "" : " hidden") << "\n";
}

// Each log line is one line of its own: none begins with the forged words
// and none holds a direction control or a terminal escape.
void expectPlainLines(const std::vector<std::pair<std::string, std::string>>& lines, const std::string& where) {
    ASSERT_FALSE(lines.empty()) << where << ": no lines";
    for (const auto& [file, line] : lines) {
        EXPECT_NE(line.rfind(kForged, 0), 0u) << where << " " << file << ": " << line;
        if (auto part = unplainPart(line)) ADD_FAILURE() << where << " " << file << " holds " << *part << ": " << line;
    }
}

struct OutsideNamesDesk {
    DesktopRig rig{"outside-names"};
    AccessibleTree tree;
    std::vector<Node> nodes;

    std::optional<size_t> find(const std::function<bool(const Node&)>& pick, std::chrono::milliseconds limit = 15s) {
        return tree.waitFor("tarnwick", nodes, pick, limit);
    }
    // A menu bar's menu of the home window, then its item, clicked as a person clicks them.
    void choose(const std::string& menu, const std::string& item) {
        const auto top = find([&](const Node& n) { return n.role == "menu item" && n.name == menu && n.showing; });
        ASSERT_TRUE(top) << "no " << menu << " menu in the menu bar\n" << rig.tail();
        rig.person->clickAtScreen(nodes[*top].centreX(), nodes[*top].centreY());
        const auto entry = find([&](const Node& n) { return n.role == "menu item" && n.name == item && n.showing; });
        ASSERT_TRUE(entry) << "the " << menu << " menu shows no " << item;
        rig.person->clickAtScreen(nodes[*entry].centreX(), nodes[*entry].centreY());
    }
    // The desktop, the receiver peer with `display`'s names and the app
    // streaming to it (no mail program takes a logs archive); its home
    // window, once mapped.
    std::optional<xcb_window_t> streamTo(const peer::StandInDisplay& display) {
        rig.startDesktop();
        if (::testing::Test::HasFatalFailure()) return std::nullopt;
        rig.startPeer(display);
        if (::testing::Test::HasFatalFailure()) return std::nullopt;
        rig.writeSettings({{"app.tarnwick.preferences.firstRunDone", boolean(true)}});
        rig.startApp({"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport", "network"},
                     {{"BROWSER", "/bin/false"}});
        if (!rig.peer->waitUntil([&] { return rig.peer->picture().appliedPackets() > 0; }, 30s)) {
            ADD_FAILURE() << "no picture reached the peer\n" << rig.tail();
            return std::nullopt;
        }
        auto main = rig.waitForRole("main");
        if (!main) ADD_FAILURE() << "no home window among " << rig.person->titles() << "\n" << rig.tail();
        return main;
    }
};

TEST(AppOutsideNames, AStreamingIMacsNamesAreOneLineInEveryWindowLogAndBundle) {
    if (!std::filesystem::exists("/usr/bin/zip") || !hasProgram("unzip")) GTEST_SKIP() << "zip and unzip are not installed";
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    OutsideNamesDesk desk;
    auto& rig = desk.rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    if (auto why = desk.tree.start(rig.bus.address()); !why.empty()) GTEST_SKIP() << why;
    peer::StandInDisplay display{kReceiverName, 1920, 1080, 0};
    display.computerName = kComputerName;
    const auto main = desk.streamTo(display);
    if (!main) return;

    // The home window: the toolbar's status line names the iMac, then the
    // app's own words, whole and after it.
    const std::string live = english("sender.home.live_over", {{"link", english("sender.connection.local_network")}});
    const auto status = desk.find([&](const Node& n) { return n.showing && n.name.find(live) != std::string::npos; }, 30s);
    ASSERT_TRUE(status) << "no \"" << live << "\" in the home window\n" << rig.tail();
    keepTree(desk.nodes, "home.txt");
    EXPECT_EQ(desk.nodes[*status].name, kShownName + " \u00B7 " + live);
    EXPECT_TRUE(std::any_of(desk.nodes.begin(), desk.nodes.end(), [](const Node& n) { return n.showing && n.name == kShownName; }))
        << "the toolbar's title or the sidebar does not name the iMac as one line";
    expectPlainNames(desk.nodes, "the home window");
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(rig.shoot(*main, "home.png").isNull());

    // Help › Export Logs…: the bundle of the logs, in Downloads.
    desk.choose(saidMenuTitle(english("sender.menu.help")), english("sender.help.export_logs"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(rig.app->waitForError("[logs] the bundle is at ", 40s)) << rig.tail();
    const auto downloads = rig.folder.path() / "Downloads";
    const auto unpacked = rig.folder.path() / "bundle";
    std::filesystem::create_directories(unpacked);
    bool unzipped = false;
    for (const auto& entry : std::filesystem::directory_iterator(downloads))
        if (entry.path().extension() == ".zip")
            unzipped = std::system(("unzip -q -o '" + entry.path().string() + "' -d '" + unpacked.string() + "'").c_str()) == 0;
    ASSERT_TRUE(unzipped) << "no archive in " << downloads;
    const auto bundled = linesOfFilesUnder(unpacked);
    expectPlainLines(bundled, "the logs bundle");
    // The iMac's names are no one's business in a bundle: taken out whole.
    for (const auto& [file, line] : bundled)
        EXPECT_EQ(line.find("all good"), std::string::npos) << "the bundle keeps a name: " << file << ": " << line;
    // The alert saying where the bundle is, answered.
    std::optional<xcb_window_t> saved;
    ASSERT_TRUE(rig.waitFor([&] { return (saved = rig.person->windowTitled("Logs saved")).has_value(); }, 10s))
        << rig.person->titles();
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(rig.person->pressIn(*saved, XK_Return));
    ASSERT_TRUE(rig.waitFor([&] { return !rig.person->windowTitled("Logs saved"); }, 5s)) << "the alert stays";

    // Help › Diagnostics: the virtual display's row.
    desk.choose(saidMenuTitle(english("sender.menu.help")), english("sender.help.diagnostics_menu"));
    if (HasFatalFailure()) return;
    const auto diagnostics = rig.waitForRole("diagnostics");
    ASSERT_TRUE(diagnostics) << rig.person->titles() << rig.tail();
    // The display is named by the receiver's own name, then the app's words.
    static const std::regex displayNumber(R"( \(display \d+\))");
    const auto row = desk.find([&](const Node& n) {
        return n.name.rfind(kShownReceiverName, 0) == 0 &&
               std::regex_match(n.name.substr(kShownReceiverName.size()), displayNumber);
    }, 20s);
    keepTree(desk.nodes, "diagnostics.txt");
    EXPECT_TRUE(row) << "no \"" << kShownReceiverName << " (display N)\" in the diagnostics window";
    expectPlainNames(desk.nodes, "the diagnostics window");
    EXPECT_FALSE(rig.shoot(*diagnostics, "diagnostics.png").isNull());

    // The panel, as the tray's item opens it.
    const auto panel = rig.openPanel();
    ASSERT_TRUE(panel) << rig.person->titles();
    const auto panelRow = desk.find([&](const Node& n) { return n.showing && n.name.rfind(kShownName + ", ", 0) == 0; });
    keepTree(desk.nodes, "panel.txt");
    EXPECT_TRUE(panelRow) << "the panel's row does not name the iMac as one line";
    expectPlainNames(desk.nodes, "the panel");
    EXPECT_FALSE(rig.shoot(*panel, "panel.png").isNull());

    rig.app->terminate();
    EXPECT_TRUE(rig.app->waitForExit(10s));
    // The log file and the terminal.
    expectPlainLines(linesOfFilesUnder(rig.folder.path() / ".local/state/tarnwick"), "the log");
    std::vector<std::pair<std::string, std::string>> terminal;
    std::istringstream err(rig.app->standardError());
    for (std::string line; std::getline(err, line);) terminal.emplace_back("stderr", line);
    expectPlainLines(terminal, "the terminal");
}

// An iMac its owner named in Arabic, with a figure: the toolbar's status line
// holds the name isolated, so that it reads right to left in its place and
// the app's words after it stay in their order; the log says the same line
// plainly, without the isolates.
TEST(AppOutsideNames, ARightToLeftNameIsIsolatedAmongTheAppsWordsAndLoggedPlainly) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    OutsideNamesDesk desk;
    auto& rig = desk.rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    if (auto why = desk.tree.start(rig.bus.address()); !why.empty()) GTEST_SKIP() << why;
    const std::string arabic = "\u0639\u0645\u0631 2";
    peer::StandInDisplay display{"Loopback peer", 1920, 1080, 0};
    display.computerName = arabic;
    const auto main = desk.streamTo(display);
    if (!main) return;
    const std::string live = english("sender.home.live_over", {{"link", english("sender.connection.local_network")}});
    const std::string line = "\u2068" + arabic + "\u2069 \u00B7 " + live;
    const auto status = desk.find([&](const Node& n) { return n.showing && n.name == line; }, 30s);
    keepTree(desk.nodes, "home-arabic.txt");
    EXPECT_TRUE(status) << "the toolbar does not say \"" << line << "\"";
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(rig.shoot(*main, "home-arabic.png").isNull());
    EXPECT_TRUE(rig.app->waitForError("[home] the heading reads " + arabic + " \u00B7 " + live, 5s)) << rig.tail();
}

// The same names announced over mDNS by a receiver the person connected to
// before: its "is ready to connect" notice, the sidebar, the discovery's log
// line and, when it does not answer, the panel's problem card name it as one
// line.
TEST(AppOutsideNames, AnAnnouncedComputerNameIsOneLineInItsNoticeTheSidebarAndTheLog) {
    if (!hasDBusMock()) GTEST_SKIP() << "python3-dbusmock is not installed";
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    OutsideNamesDesk desk;
    auto& rig = desk.rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    if (auto why = desk.tree.start(rig.bus.address()); !why.empty()) GTEST_SKIP() << why;
    AvahiWorld world;
    if (auto why = world.start()) GTEST_SKIP() << *why;
    NotificationDaemon daemon(rig.bus.address(), rig.folder.path() / "notices.log");
    ASSERT_TRUE(daemon.started());
    rig.startDesktop();
    if (HasFatalFailure()) return;
    // The person's session with the iMac at the address it announces; the app
    // does not connect by itself.
    const std::string saved = nlohmann::json::array({savedSession("networkLink", "", "10.77.0.1", "")}).dump();
    rig.writeSettings({{"app.tarnwick.preferences.firstRunDone", boolean(true)},
                       {"app.tarnwick.preferences.autoConnectOnCable", boolean(false)},
                       {"app.tarnwick.preferences.sessions.v1", {{"data", base64Encode(bytesOf(saved))}}}});
    const pid_t publisher = world.publish({"Den", "_tarnwick._tcp", std::to_string(kControlPort),
                                           "displayUUID=0F8FAD5B-D9CB-469F-A165-70867728950E",
                                           "name=Tarnwick " + kReceiverName, "computer=" + kComputerName,
                                           "netIP=10.77.0.1", "model=iMac19,1", "version=2.1"});
    rig.startApp({}, {{"DBUS_SYSTEM_BUS_ADDRESS", world.busAddress()}});

    const std::string title = english("sender.notice.ready_title", {{"name", kShownName}});
    ASSERT_TRUE(rig.waitFor([&] { return daemon.calls().find(title) != std::string::npos; }, 40s))
        << "the notification daemon saw:\n" << daemon.calls() << "\n" << rig.tail();
    std::ofstream(testArtifacts("outside-names") / "notices.log") << daemon.calls();
    std::istringstream calls(daemon.calls());
    for (std::string call; std::getline(calls, call);) {
        if (call.find("Notify") == std::string::npos) continue;
        if (auto part = unplainPart(call)) ADD_FAILURE() << "a notice holds " << *part << ": " << call;
        EXPECT_EQ(call.find("\\n" + kForged), std::string::npos) << "a notice breaks the name's line: " << call;
    }
    EXPECT_TRUE(rig.app->waitForError("[discovery] 1 receiver: Den" + kForged + " at 10.77.0.1", 5s)) << rig.tail();

    const auto main = rig.waitForRole("main");
    ASSERT_TRUE(main) << rig.person->titles() << rig.tail();
    const auto named = desk.find([&](const Node& n) { return n.showing && n.name == kShownName; }, 20s);
    keepTree(desk.nodes, "home-announced.txt");
    EXPECT_TRUE(named) << "the sidebar does not name the announced iMac as one line";
    expectPlainNames(desk.nodes, "the home window");
    EXPECT_FALSE(rig.shoot(*main, "home-announced.png").isNull());

    // The person connects to it from a terminal (a second copy hands the
    // command over) and the iMac does not answer: the panel's problem card
    // gives its advice around the one-line name.
    auto environment = rig.desktop();
    environment["QT_QPA_PLATFORM"] = "xcb";
    environment["DBUS_SESSION_BUS_ADDRESS"] = rig.bus.address();
    AppProcess connect(rig.folder.path(),
                       {"--connect", "--receiver", "10.77.0.1", "--localip", "127.0.0.1", "--transport", "network"},
                       environment);
    EXPECT_EQ(connect.waitForExit(20s), 0) << connect.standardError();
    const auto panel = rig.openPanel();
    ASSERT_TRUE(panel) << rig.person->titles();
    const std::string advice = english("sender.panel.unreached_network_advice", {{"name", kShownName}});
    const auto card = desk.find([&](const Node& n) { return n.showing && n.name == advice; }, 60s);
    keepTree(desk.nodes, "panel-problem.txt");
    EXPECT_TRUE(card) << "the problem card does not say \"" << advice << "\"\n" << rig.tail();
    expectPlainNames(desk.nodes, "the panel's problem card");
    std::this_thread::sleep_for(1s);  // the card has come in
    EXPECT_FALSE(rig.shoot(*panel, "panel-problem.png").isNull());

    world.stop(publisher);
    rig.app->terminate();
    EXPECT_TRUE(rig.app->waitForExit(10s));
    expectPlainLines(linesOfFilesUnder(rig.folder.path() / ".local/state/tarnwick"), "the log");
}

}  // namespace
