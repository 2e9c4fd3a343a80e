// The home window, the menu panel and the diagnostics window of the running
// `tarnwick` as a person uses them, on a desktop with openbox and a tray
// (trayer), the desktop's fonts and the receiver peer, clicked and typed
// through XTest at the app's default timings:
//  - streaming, the window's title names the page after each click in the
//    sidebar, at the default size and at the smallest the window manager
//    allows it, where the sidebar's foot is still whole; Disconnect and
//    Connect from the toolbar, then from the panel's row, bring pictures to
//    the peer again;
//  - Forget… on an iMac's status page asks until the person answers, and
//    Forget takes it from the sidebar and the saved sessions, the iMac left
//    drawn selected on the selection pill; the logs
//    bundle exported afterwards (where hard links are refused) is the
//    owner's alone and names that iMac nowhere;
//  - a refused connect (the peer gone, the panel's row clicked) names what
//    failed in the card's title and the status page's heading, the dial's
//    facts left to the details;
//  - the diagnostics window scrolled down to its tile encoder section is
//    still there five seconds later;
//  - on a first start the setup walk stands above the home window, and the
//    first panel is drawn on its own background with its divider in the
//    separator colour;
//  - behind a firewall that refuses the network link's dial, the heading,
//    the status page and the panel name the firewall, and say that the app
//    connects while a dial tries.
// Pictures of each step go to test-artifacts/home-person.

#include <gtest/gtest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/stat.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>

#include "DisplayShared/LocalizationStore.hpp"
#include "kit/KitColor.hpp"
#include "kit/qt/KitPaint.hpp"
#include "platform/Bytes.hpp"
#include "platform/Environment.hpp"
#include "tests/app/DesktopRig.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/support/TextTail.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* kForgottenName = "Attic Study";
constexpr const char* kForgottenService = "Attic-Study";

std::string english(const std::string& key) { return LocalizationStore::shared().text(key, DisplaySenderLanguage::english); }

std::vector<std::string> connectArguments() {
    return {"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport", "network", "--retry", "1"};
}

// Pixels darker than the sidebar's and page's backgrounds: text.
int inked(const QImage& image, const QRect& rect) {
    int count = 0;
    const QRect inside = rect.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) count += qGray(image.pixel(x, y)) < 170;
    return count;
}

double sameShare(const std::vector<bool>& a, const std::vector<bool>& b) {
    const size_t n = std::min(a.size(), b.size());
    size_t same = 0;
    for (size_t i = 0; i < n; ++i) same += a[i] == b[i];
    return n ? double(same) / double(n) : 0;
}

// The sessions the settings file keeps: the peer's, and an iMac of an earlier
// run whose name the settings keep too.
nlohmann::json twoSavedIMacs() {
    auto record = [](const std::string& address, const std::string& selection, const std::string& id) {
        return nlohmann::json{{"audioEnabled", true},         {"brightness", 1.0},           {"capturePreset", "standard1440p"},
                              {"captureSource", "desktopMirror"}, {"inputGestureMode", "native"}, {"localInterfaceIP", "127.0.0.1"},
                              {"pairingRecordID", id},          {"receiverIP", address},       {"selectedReceiverID", selection},
                              {"transportKind", "networkLink"}};
    };
    const nlohmann::json sessions = nlohmann::json::array(
        {record("127.0.0.1", "", "0A1FD9EB-B0E4-408A-B008-5CE5C16FCB17"),
         record("192.0.2.9", std::string(kForgottenService) + "|192.0.2.9", "0B1FD9EB-B0E4-408A-B008-5CE5C16FCB17")});
    const nlohmann::json pins = {{"address:192.0.2.9", std::string("receiver:") + kForgottenName}};
    auto data = [](const nlohmann::json& value) {
        const std::string text = value.dump();
        return nlohmann::json{{"data", base64Encode(Bytes(text.begin(), text.end()))}};
    };
    return {{"app.tarnwick.preferences.firstRunDone", boolean(true)},
            {"app.tarnwick.preferences.sessions.v1", data(sessions)},
            {"app.tarnwick.preferences.receiverIdentityPins.v1", data(pins)}};
}

std::string unzipped(const std::filesystem::path& archive, const std::string& member) {
    std::string out;
    const std::string command = "unzip -p '" + archive.string() + "' '" + member + "' 2>/dev/null";
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// The desktop, the peer and the app streaming to it over the network, as the README's try-out does.
void startStreaming(DesktopRig& rig, std::map<std::string, std::string> environment = {},
                    nlohmann::json settings = nlohmann::json::object()) {
    rig.startDesktop();
    if (::testing::Test::HasFatalFailure()) return;
    rig.startPeer();
    if (::testing::Test::HasFatalFailure()) return;
    settings["app.tarnwick.preferences.firstRunDone"] = boolean(true);
    rig.writeSettings(settings);
    rig.startApp(connectArguments(), std::move(environment));
}

// The desktop streaming as startStreaming starts it, once the peer holds a
// picture: the home window, or none (with the failure said).
std::optional<xcb_window_t> homeWhileStreaming(DesktopRig& rig, std::map<std::string, std::string> environment = {},
                                               nlohmann::json settings = nlohmann::json::object()) {
    startStreaming(rig, std::move(environment), std::move(settings));
    if (::testing::Test::HasFatalFailure()) return std::nullopt;
    if (!rig.peer->waitUntil([&] { return rig.peer->picture().appliedPackets() > 0; }, 30s)) {
        ADD_FAILURE() << "no picture at the peer\n" << rig.tail();
        return std::nullopt;
    }
    const auto main = rig.waitForRole("main");
    if (!main) ADD_FAILURE() << "no home window: " << rig.person->titles();
    return main;
}

size_t occurrencesIn(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(AppHomePerson, TitlesFollowThePagesTheFootStaysWholeAndConnectBringsPicturesAgain) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    DesktopRig rig("home-person");
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    const auto main = homeWhileStreaming(rig);
    if (!main) return;
    std::this_thread::sleep_for(1s);  // the group's opening is over
    auto& person = *rig.person;

    // Each row of the live iMac's group: its page, and the title names it.
    const std::pair<const char*, int> rows[] = {{"display", 208}, {"sound", 236},  {"keyboard", 264},
                                                {"camera", 292},  {"drive", 320}, {"connection", 348}};
    for (const char* size : {"default", "minimum"}) {
        if (std::string(size) == "minimum") {
            person.resize(*main, 900, 620);
            ASSERT_TRUE(rig.waitFor([&] { return person.sizeOf(*main) && person.sizeOf(*main)->first == 900; }, 5s));
            std::this_thread::sleep_for(500ms);
            const auto [width, height] = *person.sizeOf(*main);
            EXPECT_EQ(width, 900);
            EXPECT_GE(height, 620) << "the window manager keeps the window's own limit";
        }
        for (const auto& [page, y] : rows) {
            SCOPED_TRACE(std::string(page) + " at the " + size + " size");
            ASSERT_TRUE(person.clickIn(*main, 85, y));
            EXPECT_TRUE(rig.waitForTitle(*main, english(std::string("sender.v4.tab.") + page)))
                << "the title reads \"" << person.title(*main) << "\"";
            std::this_thread::sleep_for(900ms);  // the page has risen in
            const QImage shot = rig.shoot(*main, std::string(page) + "-" + size + ".png");
            ASSERT_FALSE(shot.isNull());
            // The sidebar's foot, "Setup check · …", is whole above the window's bottom edge.
            EXPECT_GT(inked(shot, QRect(10, shot.height() - 26, 190, 20)), 30) << "the foot's link is drawn";
            EXPECT_EQ(inked(shot, QRect(10, shot.height() - 4, 190, 4)), 0) << "the foot's link is cut by the edge";
        }
    }

    // On the connection page: Disconnect, then Connect, from the toolbar's key.
    const int width = person.sizeOf(*main)->first;
    ASSERT_TRUE(person.clickIn(*main, width - 50, 45));
    ASSERT_TRUE(rig.app->waitForError("connect: teardown reason=sender_user_stop", 10s)) << rig.tail();
    std::this_thread::sleep_for(1500ms);
    rig.shoot(*main, "toolbar-stopped.png");
    size_t before = rig.peer->picture().appliedPackets();
    ASSERT_TRUE(person.clickIn(*main, width - 50, 45));
    EXPECT_TRUE(rig.peer->waitUntil([&] { return rig.peer->picture().appliedPackets() > before; }, 15s))
        << "no picture after the toolbar's Connect\n" << rig.tail();
    rig.shoot(*main, "toolbar-connected.png");

    // The same from the panel's row: a click stops the live iMac, the next connects it.
    const auto panel = rig.openPanel();
    ASSERT_TRUE(panel) << rig.tail();
    std::this_thread::sleep_for(1500ms);  // the controls have unfolded
    rig.shoot(*panel, "panel-live.png");
    const size_t stops = occurrencesIn(rig.app->standardError(), "reason=sender_user_stop");
    ASSERT_TRUE(person.clickIn(*panel, 150, 58));
    ASSERT_TRUE(rig.waitFor([&] { return occurrencesIn(rig.app->standardError(), "reason=sender_user_stop") > stops; }, 10s))
        << "the row's click did not stop the stream\n" << rig.tail();
    std::this_thread::sleep_for(2s);  // the row has left its live phase
    rig.shoot(*panel, "panel-stopped.png");
    before = rig.peer->picture().appliedPackets();
    ASSERT_TRUE(person.clickIn(*panel, 150, 58));
    EXPECT_TRUE(rig.peer->waitUntil([&] { return rig.peer->picture().appliedPackets() > before; }, 15s))
        << "no picture after the panel row's Connect\n" << rig.tail();
}

TEST(AppHomePerson, ARefusedConnectNamesWhatFailedInAShortTitle) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    DesktopRig rig("home-person");
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    const auto main = homeWhileStreaming(rig);
    if (!main) return;
    // The receiver goes away; the person clicks the panel's row to connect again.
    rig.peer->stop();
    ASSERT_TRUE(rig.app->waitForError("teardown", 20s)) << rig.tail();
    std::this_thread::sleep_for(2s);
    const auto panel = rig.openPanel();
    ASSERT_TRUE(panel) << rig.tail();
    std::this_thread::sleep_for(1500ms);
    rig.shoot(*panel, "refused-before.png");
    auto& person = *rig.person;
    ASSERT_TRUE(person.clickIn(*panel, 150, 58));
    ASSERT_TRUE(rig.app->waitForError("connect: failed", 20s)) << rig.tail();
    std::this_thread::sleep_for(1500ms);
    const QImage card = rig.shoot(*panel, "refused-panel.png");
    const QImage page = rig.shoot(*main, "refused-main.png");
    ASSERT_FALSE(card.isNull() || page.isNull());
    // The card's bold title names what failed in a few lines; the dial's facts are no part of it.
    const int titleLines = textLines(card, QRect(50, 44, card.width() - 60, card.height() - 120), 60);
    EXPECT_GE(titleLines, 1) << "no title on the card";
    EXPECT_LE(titleLines, 3) << "the card's title holds the whole status text";
    // The status page's heading: one line beside the Connect button, inside the window.
    EXPECT_EQ(textLines(page, QRect(398, 112, page.width() - 398 - 130, 48), 160), 1)
        << "the heading under the iMac's name holds the whole status text";
    // Right of the cards lies the window's own ground: the page is no wider than the window.
    const QColor ground = toQColor(TWColor::resolve(TWColorToken::window, KitAppearance::light));
    EXPECT_GT(pixelsNear(page, QRect(page.width() - 20, 90, 12, 40), ground, 8), 400)
        << "the page runs past the window's edge";
}

// A stand-in program in `folder`: its script's body after the shell line.
void standIn(const std::filesystem::path& folder, const std::string& name, const std::string& body) {
    const auto file = folder / name;
    std::filesystem::remove(file);
    std::ofstream(file) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

TEST(AppHomePerson, ArrangeOpensTheDesktopsDisplaySettingsOrSaysHowToArrange) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    DesktopRig rig("home-person");
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    // Openbox has no display settings of its own; the desktop-neutral tools are
    // stand-ins ahead of PATH: first ones that give up at once.
    const auto bin = rig.folder.path() / "bin";
    std::filesystem::create_directories(bin);
    standIn(bin, "arandr", "exit 1\n");
    standIn(bin, "lxrandr", "exit 1\n");
    const auto record = rig.folder.path() / "arandr-ran";
    const auto main = homeWhileStreaming(
        rig, {{"PATH", bin.string() + ":" + Environment::value("PATH", "/usr/bin:/bin")}, {"XDG_CURRENT_DESKTOP", "Openbox"}},
        {{"app.tarnwick.preferences.displayMode", {{"string", "extend"}}}});
    if (!main) return;
    std::this_thread::sleep_for(1s);
    auto& person = *rig.person;
    ASSERT_TRUE(person.clickIn(*main, 85, 208));
    std::this_thread::sleep_for(1500ms);
    const QImage before = rig.shoot(*main, "arrange-before.png");
    ASSERT_FALSE(before.isNull());
    const int width = before.width();
    const QRect header(398, 90, width - 398 - 150, 90);
    const int linesBefore = textLines(before, header, 160);

    // No display settings on this desktop, and on Xvfb nothing can move the
    // iMac's display: the window says that its place is fixed, beside the
    // screen on the right, where the app put it (no xrandr advice that cannot help).
    ASSERT_TRUE(person.clickIn(*main, width - 80, 125));
    ASSERT_TRUE(rig.app->waitForError("[home] no display settings app on this desktop", 10s)) << rig.tail();
    EXPECT_TRUE(rig.app->waitForError("[home] display arrange note: " + english("sender.home.arrange_fixed_right"), 5s))
        << rig.tail();
    EXPECT_EQ(rig.app->standardError().find("[home] display arrange note: " + english("sender.home.arrange_no_settings")),
              std::string::npos);
    std::this_thread::sleep_for(700ms);
    const QImage told = rig.shoot(*main, "arrange-no-settings.png");
    EXPECT_GE(textLines(told, header, 160), linesBefore + 2) << "the page says nothing of the display's place";

    // arandr installed: Arrange… starts it, and the note goes.
    standIn(bin, "arandr", "echo \"$$ $*\" > '" + record.string() + "'\nexec sleep 60\n");
    ASSERT_TRUE(person.clickIn(*main, width - 80, 125));
    ASSERT_TRUE(rig.waitFor([&] { return std::filesystem::exists(record); }, 10s)) << rig.tail();
    ASSERT_TRUE(rig.app->waitForError("[home] the display settings open in arandr", 10s)) << rig.tail();
    std::this_thread::sleep_for(700ms);
    const QImage opened = rig.shoot(*main, "arrange-opened.png");
    EXPECT_EQ(textLines(opened, header, 160), linesBefore) << "the note stays after the settings opened";
    std::string pid;
    std::ifstream(record) >> pid;
    if (!pid.empty()) ::kill(std::stoi(pid), SIGTERM);
}

TEST(AppHomePerson, ForgetAsksUntilAnsweredAndTheLogsBundleNamesTheForgottenIMacNowhere) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    if (!hasProgram("zip") || !hasProgram("unzip")) GTEST_SKIP() << "zip and unzip are not installed";
    DesktopRig rig("home-person");
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    rig.startDesktop();
    rig.startPeer();
    if (HasFatalFailure()) return;
    rig.writeSettings(twoSavedIMacs());
    // An earlier run's log names the other iMac.
    const auto logs = rig.folder.path() / ".local" / "state" / "tarnwick";
    std::filesystem::create_directories(logs);
    std::ofstream(logs / "Tarnwick.sender.stderr.log")
        << "2026-01-02 10:00:00.000 1 system Tarnwick: the iMac's display identity \"receiver:" << kForgottenName
        << "\" pinned\n2026-01-02 10:00:01.000 1 discovery found " << kForgottenService << " on the network\n";
    rig.startApp({}, {{"TK_TEST_HELP_ACTION", "exportLogs"}}, true);
    const auto main = rig.waitForRole("main");
    ASSERT_TRUE(main) << rig.person->titles() << rig.tail();
    std::this_thread::sleep_for(1s);
    auto& person = *rig.person;

    // The second iMac's status page, its Forget… button, and the question stays until it is answered.
    ASSERT_TRUE(person.clickIn(*main, 100, 213));
    EXPECT_TRUE(rig.waitForTitle(*main, "iMac 2")) << person.title(*main);
    std::this_thread::sleep_for(1s);
    rig.shoot(*main, "forget-page.png");
    ASSERT_TRUE(person.clickIn(*main, person.sizeOf(*main)->first - 83, 307));
    const auto question = rig.waitForRole("forget-confirmation", 5s);
    ASSERT_TRUE(question) << "no question\n" << rig.tail();
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(person.windowWithRole("forget-confirmation")) << "the question went before an answer";
    rig.shoot(*question, "forget-question.png");
    // Forget (the destructive answer, before the default Cancel).
    ASSERT_TRUE(person.pressWithShiftIn(*question, XK_Tab));
    ASSERT_TRUE(person.pressIn(*question, XK_space));
    ASSERT_TRUE(rig.waitFor([&] { return !person.windowWithRole("forget-confirmation"); }, 5s));
    EXPECT_TRUE(rig.waitForTitle(*main, "iMac 1")) << "the window shows what is left: " << person.title(*main);
    std::this_thread::sleep_for(1s);
    const QImage left = rig.shoot(*main, "forget-done.png");
    // One iMac's row left: the set-up row has moved up into the forgotten one's place.
    EXPECT_EQ(inked(left, QRect(40, 238, 150, 20)), 0) << "the forgotten iMac's row is still in the sidebar";
    // The iMac left is the one whose page shows: its row sits on the selection pill, its
    // light text readable on it (not light text on the light sidebar).
    const QRect remaining(30, 162, 160, 22);
    const QColor accent = toQColor(TWColor::resolve(TWColorToken::accent, KitAppearance::light));
    EXPECT_GT(pixelsNear(left, remaining, accent, 30), remaining.width() * remaining.height() / 2)
        << "the remaining iMac's row is drawn selected without the pill behind it";
    const int light = pixelsNear(left, remaining, Qt::white, 90);
    EXPECT_GT(light, 30) << "the remaining iMac's name is not drawn on the pill";
    EXPECT_LT(light, remaining.width() * remaining.height() * 2 / 5) << "the row's light text lies on a light ground";
    ASSERT_TRUE(rig.waitFor(
        [&] {
            const auto stored = storedSettings(rig.folder.path());
            if (!stored.is_object() || !stored.contains("app.tarnwick.preferences.sessions.v1")) return false;
            const auto data = base64Decode(stored["app.tarnwick.preferences.sessions.v1"]["data"].get<std::string>());
            const auto list = nlohmann::json::parse(std::string(data->begin(), data->end()), nullptr, false);
            return list.is_array() && list.size() == 1 && list[0]["receiverIP"] == "127.0.0.1";
        },
        5s))
        << "the saved sessions still hold the forgotten iMac";

    // Connect the first iMac from its status page: the stream's start exports the logs.
    ASSERT_TRUE(person.clickIn(*main, person.sizeOf(*main)->first - 85, 119));
    ASSERT_TRUE(rig.app->waitForError("[logs] the bundle is at ", 60s)) << rig.tail();
    std::smatch found;
    const std::string log = rig.app->standardError();
    ASSERT_TRUE(std::regex_search(log, found, std::regex(R"(\[logs\] the bundle is at (\S+\.zip))")));
    const std::filesystem::path archive = found[1].str();
    struct stat info {};
    ASSERT_EQ(::stat(archive.c_str(), &info), 0) << archive;
    EXPECT_EQ(info.st_mode & 07777, 0600u) << "the archive is the owner's alone";
    EXPECT_EQ(info.st_nlink, 1u);
    const std::string ownLog = unzipped(archive, "Tarnwick.sender.stderr.log");
    ASSERT_FALSE(ownLog.empty());
    EXPECT_EQ(ownLog.find(kForgottenName), std::string::npos) << "the forgotten iMac's name is in the bundle";
    EXPECT_EQ(ownLog.find(kForgottenService), std::string::npos) << "the forgotten iMac's service is in the bundle";
    EXPECT_NE(ownLog.find("[host removed]"), std::string::npos);
}

TEST(AppHomePerson, TheDiagnosticsWindowScrolledToTheEncoderStaysThere) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    DesktopRig rig("home-person");
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    startStreaming(rig, {{"TK_TEST_DIAGNOSTICS", "export"}});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(rig.app->waitForError("[diagnostics] test action: the window opens", 60s)) << rig.tail();
    const auto window = rig.waitForRole("diagnostics");
    ASSERT_TRUE(window) << rig.person->titles();
    ASSERT_TRUE(rig.app->waitForError("encoder", 10s)) << rig.tail();
    std::this_thread::sleep_for(2s);
    auto& person = *rig.person;
    const auto [width, height] = *person.sizeOf(*window);
    const QImage top = rig.shoot(*window, "diagnostics-top.png");
    ASSERT_TRUE(person.scrollIn(*window, width / 2, height / 2, 40));
    std::this_thread::sleep_for(700ms);
    const QImage scrolled = rig.shoot(*window, "diagnostics-scrolled.png");
    std::this_thread::sleep_for(5s);
    const QImage later = rig.shoot(*window, "diagnostics-5s-later.png");
    ASSERT_FALSE(top.isNull() || scrolled.isNull() || later.isNull());
    // Just inside the cards' left edge the page's layout shows: where the person left it, five refreshes on.
    const int x = 40;
    EXPECT_LT(sameShare(cardRows(top, x), cardRows(scrolled, x)), 0.9) << "the wheel did not scroll the page";
    EXPECT_GT(sameShare(cardRows(scrolled, x), cardRows(later, x)), 0.97) << "the page moved on its own";
}

TEST(AppHomePerson, AFirstStartShowsTheWalkAboveTheHomeWindowAndAPanelOnItsOwnBackground) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    DesktopRig rig("home-person");
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    rig.startDesktop();
    if (HasFatalFailure()) return;
    rig.writeSettings(nlohmann::json::object());
    rig.startApp();
    const auto main = rig.waitForRole("main");
    const auto walk = rig.waitForRole("mac-setup");
    ASSERT_TRUE(main && walk) << rig.person->titles() << rig.tail();
    std::this_thread::sleep_for(1500ms);
    commandOutput("import -display " + rig.xvfb.display() + " -window root -crop 1600x1000+0+0 " +
                  (testArtifacts("home-person") / "first-start.png").string() + " 2>/dev/null");
    const auto order = rig.stacking();
    const auto at = [&](xcb_window_t w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
    ASSERT_NE(at(*main), ptrdiff_t(order.size()));
    ASSERT_NE(at(*walk), ptrdiff_t(order.size()));
    EXPECT_GT(at(*walk), at(*main)) << "the walk is behind the home window";
    EXPECT_EQ(rig.person->title(*main), english("common.app_name")) << "the empty page's title";

    // The first panel: its foot and its divider drawn over its own background.
    const auto panel = rig.openPanel();
    ASSERT_TRUE(panel) << rig.tail();
    std::this_thread::sleep_for(1s);
    const QImage picture = rig.shoot(*panel, "panel-first.png");
    ASSERT_FALSE(picture.isNull());
    const QColor background(246, 244, 240);
    auto near = [](const QColor& a, const QColor& b, int within) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < within;
    };
    for (int y = picture.height() - 6; y < picture.height(); ++y)
        EXPECT_TRUE(near(picture.pixelColor(picture.width() / 2, y), background, 12)) << "row " << y << " of the foot";
    // A line is at most two rows thick (the card's button is a dark band of its own).
    std::vector<bool> dark;
    int dividerRows = 0;
    const QColor separator = toQColor(TWColor::resolve(TWColorToken::separator, KitAppearance::light));
    const QColor blended = QColor::fromRgbF(background.redF() * (1 - separator.alphaF()) + separator.redF() * separator.alphaF(),
                                            background.greenF() * (1 - separator.alphaF()) + separator.greenF() * separator.alphaF(),
                                            background.blueF() * (1 - separator.alphaF()) + separator.blueF() * separator.alphaF());
    for (int y = 0; y < picture.height(); ++y) {
        int black = 0, line = 0;
        for (int x = 20; x < picture.width() - 20; ++x) {
            black += qGray(picture.pixel(x, y)) < 60;
            line += near(picture.pixelColor(x, y), blended, 12);
        }
        dark.push_back(black > picture.width() * 3 / 4);
        dividerRows += line > picture.width() * 3 / 4;
    }
    int blackLines = 0;
    for (size_t y = 0; y < dark.size(); ++y) {
        if (!dark[y] || (y > 0 && dark[y - 1])) continue;
        size_t end = y;
        while (end < dark.size() && dark[end]) ++end;
        blackLines += end - y <= 2;
    }
    EXPECT_EQ(blackLines, 0) << "a black line runs across the panel";
    EXPECT_GE(dividerRows, 1) << "no divider in the separator colour";
}

// The README's try-out while this computer's firewall refuses the dial (an
// output rule of the test's own network answers TCP port 54321
// "administratively prohibited"), the receiver peer listening behind it.
class AppHomePersonBehindAFirewall : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
        if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
        if (!hasProgram("nft")) GTEST_SKIP() << "nft is not installed";
        rig.startDesktop();
        if (HasFatalFailure()) return;
        if (!refuseTheReceiversPort()) GTEST_SKIP() << "nftables is not usable here";
        rig.startPeer();
        if (HasFatalFailure()) return;
        rig.writeSettings({{"app.tarnwick.preferences.firstRunDone", boolean(true)}});
        rig.startApp(tryOutArguments());
    }

    static std::vector<std::string> tryOutArguments() {
        return {"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport", "network"};
    }
    static bool nft(const std::string& arguments) {
        return std::system(("nft " + arguments + " 2>/dev/null").c_str()) == 0;
    }
    static bool refuseTheReceiversPort() {
        return nft("add table inet tw-firewall") &&
               nft("'add chain inet tw-firewall out { type filter hook output priority 0; }'") &&
               nft("add rule inet tw-firewall out tcp dport 54321 reject with icmpx type admin-prohibited");
    }

    // The last line of the app's log beginning with `prefix`, from `from` on; empty when there is none.
    std::string lastLine(const std::string& prefix, size_t from = 0) const {
        return lastLineFrom(rig.app->standardError(), prefix, from);
    }
    // Waits until that last line holds `part`.
    bool lastReads(const std::string& prefix, const std::string& part, size_t from, std::chrono::milliseconds limit) {
        return rig.waitFor([&] { return lastLine(prefix, from).find(part) != std::string::npos; }, limit);
    }

    // The centre of the card's filled button: the first band of rows mostly dark.
    static std::optional<std::pair<int, int>> primaryButton(const QImage& panel) {
        int top = -1;
        for (int y = 0; y < panel.height(); ++y) {
            int dark = 0;
            for (int x = 0; x < panel.width(); ++x) dark += qGray(panel.pixel(x, y)) < 80;
            const bool filled = dark > panel.width() / 2;
            if (filled && top < 0) top = y;
            if (!filled && top >= 0) return std::pair{panel.width() / 2, (top + y) / 2};
        }
        return std::nullopt;
    }

    DesktopRig rig{"firewall"};
    const std::string gaveUp = "connect: given up while rules refuse the path";
    const std::string heading = "[home] the heading reads ";
    const std::string panelHeader = "[panel] the header reads ";
};

// Once the dial gave up, the home window's heading and the iMac's status page
// name the firewall, and so do the menu panel's header and card. `--connect`
// typed again dials again: while that dial tries, the heading and the panel
// say that it connects, and once it gives up they name the firewall again.
TEST_F(AppHomePersonBehindAFirewall, TheNetworkLinkNamesTheFirewallEverywhereAndConnectsWhileItDials) {
    ASSERT_TRUE(rig.app->waitForError("connect: blocked by this computer's rules (a firewall or a security rule)", 20s))
        << rig.tail();
    ASSERT_TRUE(rig.app->waitForError(gaveUp, 15s)) << rig.tail();
    const auto main = rig.waitForRole("main");
    ASSERT_TRUE(main) << rig.person->titles() << rig.tail();
    const std::string refused = english("sender.setup.v2.local_network_off");
    EXPECT_TRUE(lastReads(heading, refused, 0, 10s)) << "the heading names no firewall\n" << rig.tail();

    // The iMac's own status page: the firewall's group leads it.
    ASSERT_TRUE(rig.person->clickIn(*main, 100, 173));
    std::this_thread::sleep_for(1500ms);
    rig.shoot(*main, "firewall-status-page.png");
    EXPECT_EQ(lastLine(heading), heading + refused) << rig.tail();

    // The panel: its header asks for attention and its card names the firewall.
    const auto panel = rig.openPanel();
    ASSERT_TRUE(panel) << rig.tail();
    EXPECT_TRUE(lastReads("[panel] the card reads ", english("sender.panel.local_network_title"), 0, 5s)) << rig.tail();
    EXPECT_EQ(lastLine(panelHeader), panelHeader + english("sender.panel.attention")) << rig.tail();
    std::this_thread::sleep_for(1s);
    rig.shoot(*panel, "firewall-panel.png");

    // `--connect` typed again: the running copy dials, and while that dial
    // tries the heading and the panel say that it connects.
    const size_t before = rig.app->standardError().size();
    auto environment = rig.desktop();
    environment["QT_QPA_PLATFORM"] = "xcb";
    environment["DBUS_SESSION_BUS_ADDRESS"] = rig.bus.address();
    environment["TK_APP_LOCK_WAIT"] = "1";
    AppProcess again(rig.folder.path(), tryOutArguments(), environment);
    EXPECT_EQ(again.waitForExit(10s), 0) << again.standardError();
    EXPECT_TRUE(lastReads(panelHeader, english("sender.panel.connecting_state"), before, 3s))
        << "the panel does not say it connects\n" << rig.tail();
    EXPECT_TRUE(lastReads(heading, english("sender.panel.connecting"), before, 3s))
        << "the heading does not say it connects\n" << rig.tail();
    // No cable to be ready on: the display page says the network link connects.
    EXPECT_TRUE(lastReads("[home] display header: ", english("sender.home.connecting_network"), before, 3s))
        << lastLine("[home] display header: ", before);
    EXPECT_NE(rig.app->standardError().find("connect: blocked by this computer's rules", before), std::string::npos)
        << "the second dial was not refused\n" << rig.tail();
    EXPECT_EQ(rig.app->standardError().find(gaveUp, before), std::string::npos) << "the dial gave up at once";
    std::this_thread::sleep_for(1200ms);  // the card has folded away (the dial tries for 5 s)
    rig.shoot(*panel, "firewall-panel-connecting.png");
    rig.shoot(*main, "firewall-status-page-connecting.png");

    // Given up: both name the firewall again.
    ASSERT_TRUE(rig.waitFor([&] { return rig.app->standardError().find(gaveUp, before) != std::string::npos; }, 10s))
        << rig.tail();
    EXPECT_TRUE(lastReads(panelHeader, english("sender.panel.attention"), before, 3s)) << rig.tail();
    EXPECT_TRUE(lastReads(heading, refused, before, 3s)) << rig.tail();
    std::this_thread::sleep_for(1s);
    const QImage refusedAgain = rig.shoot(*panel, "firewall-panel-again.png");
    EXPECT_EQ(rig.peer->connectionsSeen(), 0u) << "a dial passed the firewall";

    // The rule lifted, the card's Try Again dials once more: the link
    // connects and the card goes with the firewall.
    EXPECT_NE(lastLine("[panel] the card reads ").find("[" + english("sender.panel.try_again") + "]"), std::string::npos)
        << lastLine("[panel] the card reads ");
    const auto button = primaryButton(refusedAgain);
    ASSERT_TRUE(button) << "no button on the firewall card (see firewall-panel-again.png)";
    ASSERT_TRUE(nft("delete table inet tw-firewall"));
    const size_t lifted = rig.app->standardError().size();
    ASSERT_TRUE(rig.person->clickIn(*panel, button->first, button->second));
    ASSERT_TRUE(rig.waitFor([&] { return rig.peer->connectionsSeen() > 0; }, 10s)) << "Try Again did not dial\n" << rig.tail();
    EXPECT_TRUE(lastReads("[panel] session ", "is streaming", lifted, 20s)) << rig.tail();
    const std::string liveOver = english("sender.home.live_over");
    EXPECT_TRUE(lastReads(heading, liveOver.substr(0, liveOver.find("%{")), lifted, 5s)) << rig.tail();
    const auto reopened = rig.openPanel();
    ASSERT_TRUE(reopened) << rig.tail();
    EXPECT_TRUE(lastReads(panelHeader, english("sender.panel.live"), lifted, 5s)) << rig.tail();
    EXPECT_EQ(lastLine("[panel] the card reads ", lifted).find(english("sender.panel.local_network_title")),
              std::string::npos)
        << "the firewall card stayed\n" << rig.tail();
    std::this_thread::sleep_for(1500ms);
    rig.shoot(*reopened, "firewall-panel-lifted.png");
}

}  // namespace
