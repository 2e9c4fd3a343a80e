// The running `tarnwick` used as a screen reader's user uses it, and with the
// keys alone, under Xvfb with openbox, the accessibility bus on the desktop's
// session bus and an iMac (the receiver peer) streaming in Mirror. Each press
// is a control's first accessible action, the one a screen reader does on
// Enter, and each key goes through the X server; what the app did is read
// where it shows: the display mode in the peer's picture (a window of one
// colour on the screen leaves it in Extend), the link at the peer, the
// window that opens, the page a link gives the desktop's browser (a stand-in),
// the page that scrolls, the app that ends. Pictures and trees go to
// test-artifacts/readerkeys.

#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/MirroredPicture.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/ReaderKeysSteps.hpp"
#include "tests/app/StandInBrowser.hpp"
#include "service/AppLinks.hpp"
#include "ui/panel/PanelCopy.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

constexpr int kScreenWidth = 1600, kScreenHeight = 1000;
// The solid window stands at the screen's bottom right, clear of the app's windows.
constexpr int kSolidX = 1380, kSolidY = 860;

// The app streaming to the peer in Mirror, the first run done, read by a screen reader.
struct StreamingReader {
    ReadAloudRig rig{"readerkeys"};
    std::unique_ptr<SolidWindow> solid;
    std::optional<StandInBrowser> browser;  // the desktop's, which the app's links open
    std::string skip;

    StreamingReader() {
        if (auto why = enterPrivateNetwork(); !why.empty()) {
            skip = why;
            return;
        }
        skip = rig.skipReason();
        if (skip.empty()) browser.emplace(rig.folder.path());
    }

    void start(std::map<std::string, std::string> environment = {}) {
        rig.startDesktop();
        if (::testing::Test::HasFatalFailure()) return;
        peer::StandInDisplay display{"Loopback peer", 1920, 1080, 0};
        display.evenEdges = true;  // the Display page shows the even-edges row and its note
        rig.startPeer(display);
        if (::testing::Test::HasFatalFailure()) return;
        rig.writeSettings({{"app.tarnwick.preferences.firstRunDone", {{"bool", true}}}});
        rig.startReadApp({"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport", "network",
                          "--retry", "1"},
                         std::move(environment));
        ASSERT_TRUE(rig.peer->waitUntil([&] { return rig.peer->picture().appliedPackets() > 0; }, 30s))
            << "nothing streamed\n" << rig.tail();
        solid = std::make_unique<SolidWindow>(rig.xvfb.display(), kSolidX, kSolidY, 200, 120);
        ASSERT_TRUE(rig.peer->waitUntil([&] { return mirrored(); }, 10s)) << "the stream does not mirror the screen\n"
                                                                           << rig.tail();
    }

    bool mirrored() const {
        return peerShowsMirrored(rig.peer->picture(), kScreenWidth, kScreenHeight, *solid, kSolidX, kSolidY);
    }
    // The peer's picture within 3 s of a switch: the screen mirrored, or not.
    bool comesToMirror(bool mirror) { return rig.peer->waitUntil([&] { return mirrored() == mirror; }, 3s); }

    // The choices of `window` found by `names`, each checked or not.
    std::vector<bool> checkedOf(xcb_window_t window, const std::vector<std::string>& names) {
        std::vector<bool> out;
        for (const auto& name : names) {
            const auto found = nodesIn(rig, window, named("radio button", name));
            out.push_back(!found.empty() && found.front().has(AccessibleState::checked));
        }
        return out;
    }
};

const std::vector<std::string>& modeNames() {
    static const std::vector<std::string> names{say("sender.panel.extend"), say("sender.panel.mirror"),
                                                say("sender.panel.imac_only")};
    return names;
}

// Waits until the choices say `want` (the app has redrawn them after the press).
bool choicesCome(StreamingReader& s, xcb_window_t window, const std::vector<std::string>& names,
                 const std::vector<bool>& want) {
    return s.rig.waitFor([&] { return s.checkedOf(window, names) == want; }, 5s);
}

TEST(AppReaderKeys, AScreenReadersPressDoesWhatAClickDoes) {
    StreamingReader s;
    if (!s.skip.empty()) GTEST_SKIP() << s.skip;
    s.start();
    if (HasFatalFailure()) return;
    ReadAloudRig& rig = s.rig;
    const xcb_window_t main = roleWindow(rig, "main");
    ASSERT_NE(main, 0u);

    // The sidebar's Display row opens its page, which the sidebar then says is the one shown.
    const NodeTest displayRow = named("push button", say("sender.v4.tab.display"));
    ASSERT_TRUE(readerPress(rig, main, displayRow)) << "no Display row to press";
    EXPECT_TRUE(comesTo(rig, main, displayRow, AccessibleState::selected)) << "the shown page's row is not selected";
    EXPECT_EQ(nodesIn(rig, main, [](const AccessibleNode& n) { return n.has(AccessibleState::selected); }).size(), 1u)
        << "more than one sidebar row is selected";

    // Use as: Extend moves the stream, Mirror brings the screen back; one is chosen.
    ASSERT_TRUE(readerPress(rig, main, named("radio button", modeNames()[0]))) << "no Extend choice to press";
    EXPECT_TRUE(s.comesToMirror(false)) << "the stream still mirrors the screen after Extend's press\n" << rig.tail();
    EXPECT_TRUE(choicesCome(s, main, modeNames(), {true, false, false})) << "Extend is not the one chosen";
    rig.hear(main, "reader-display-extend", {{modeNames()[0]}, {modeNames()[1]}, {modeNames()[2]}});
    ASSERT_TRUE(readerPress(rig, main, named("radio button", modeNames()[1])));
    EXPECT_TRUE(s.comesToMirror(true)) << "Mirror's press did not bring the screen back\n" << rig.tail();
    EXPECT_TRUE(choicesCome(s, main, modeNames(), {false, true, false}));

    // The keyboard page's sharing: only the choice pressed is chosen, and back.
    ASSERT_TRUE(readerPress(rig, main, named("push button", say("sender.v4.tab.keyboard"))));
    const std::vector<std::string> sharing{say("sender.v4.km_none"), say("sender.home.km_imac")};
    ASSERT_TRUE(nodeOnceShown(rig, main, named("radio button", sharing[0]))) << "no sharing choices";
    const std::vector<bool> before = s.checkedOf(main, sharing);
    const std::vector<bool> flipped{!before[0], !before[1]};
    EXPECT_NE(before[0], before[1]) << "one sharing choice is chosen at first";
    ASSERT_TRUE(readerPress(rig, main, named("radio button", sharing[before[0] ? 1 : 0])));
    EXPECT_TRUE(choicesCome(s, main, sharing, flipped)) << "the sharing choices do not show the one pressed alone";
    rig.hear(main, "reader-keyboard-sharing", {{sharing[0]}, {sharing[1]}});
    ASSERT_TRUE(readerPress(rig, main, named("radio button", sharing[before[0] ? 0 : 1])));
    EXPECT_TRUE(choicesCome(s, main, sharing, before));

    // The triangle closes the iMac's pages and opens them again.
    const NodeTest triangle = named("push button", say("sender.home.toggle_pages"));
    ASSERT_TRUE(comesTo(rig, main, triangle, AccessibleState::expanded)) << "the open group's triangle is not expanded";
    ASSERT_TRUE(readerPress(rig, main, triangle));
    EXPECT_TRUE(comesTo(rig, main, triangle, AccessibleState::expanded, false));
    EXPECT_TRUE(rig.waitFor([&] { return nodesIn(rig, main, displayRow).empty(); }, 3s)) << "the pages still show";
    ASSERT_TRUE(readerPress(rig, main, triangle));
    EXPECT_TRUE(comesTo(rig, main, triangle, AccessibleState::expanded));
    EXPECT_TRUE(nodeOnceShown(rig, main, displayRow, 3s)) << "the pages did not come back";

    // The settings window's Advanced tab shows its pane.
    rig.open("tarnwick://settings?tab=general");
    if (const xcb_window_t settings = titledWindow(rig, say("sender.settings.general"))) {
        const NodeTest advanced = named("page tab", say("sender.settings.advanced"));
        ASSERT_TRUE(readerPress(rig, settings, advanced)) << "no Advanced tab to press";
        EXPECT_TRUE(rig.waitForTitle(settings, say("sender.settings.advanced"))) << "the Advanced pane did not show";
        EXPECT_TRUE(comesTo(rig, settings, advanced, AccessibleState::selected));
        rig.hear(settings, "reader-settings-advanced", keysShown({"sender.v4.detailed_logging"}));
        rig.person->close(settings);
    }

    // The panel: the iMac's row disconnects and connects it again.
    const PanelCopy copy(kReadLanguage);
    rig.open("tarnwick://panel");
    xcb_window_t panel = roleWindow(rig, "panel");
    ASSERT_NE(panel, 0u);
    // The iMac's row: its hint says what its press does.
    const NodeTest imacRow = [&](const AccessibleNode& n) {
        return n.role == "push button" && (n.description == copy.disconnect || n.description == copy.connect);
    };
    const size_t ends = rig.peer->endsOfStream(), connections = rig.peer->connectionsSeen();
    ASSERT_TRUE(readerPress(rig, panel, imacRow)) << "no iMac row to press in the panel";
    EXPECT_TRUE(rig.peer->waitUntil([&] { return rig.peer->endsOfStream() > ends; }, 10s))
        << "the row's press did not end the link\n" << rig.tail();
    const auto stopped = nodeOnceShown(rig, panel, [&](const AccessibleNode& n) {
        // Once it has folded away its press connects again, as its hint then says.
        return imacRow(n) && n.description == copy.connect && n.name.size() > copy.clickToConnect.size() &&
               n.name.compare(n.name.size() - copy.clickToConnect.size(), std::string::npos, copy.clickToConnect) == 0;
    });
    EXPECT_TRUE(stopped) << "the row does not say the iMac stopped";
    rig.hear(panel, "reader-panel-stopped", {{copy.clickToConnect, true}, {copy.openApp}, {copy.quit}});
    const size_t applied = rig.peer->picture().appliedPackets();
    ASSERT_TRUE(readerPress(rig, panel, imacRow));
    EXPECT_TRUE(rig.peer->waitUntil(
        [&] { return rig.peer->connectionsSeen() > connections && rig.peer->picture().appliedPackets() > applied; }, 30s))
        << "the row's press did not connect the iMac again\n" << rig.tail();

    // Open Tarnwick brings the home window back once it was closed.
    rig.person->close(main);
    ASSERT_TRUE(rig.waitFor([&] { return !rig.person->windowWithRole("main"); }, 5s)) << "the home window stays";
    if (!rig.person->windowWithRole("panel")) rig.open("tarnwick://panel");
    panel = roleWindow(rig, "panel");
    ASSERT_TRUE(readerPress(rig, panel, named("push button", copy.openApp)));
    EXPECT_TRUE(rig.waitForRole("main", 10s)) << "Open Tarnwick did not open the home window\n" << rig.tail();

    // Quit Tarnwick ends the app.
    if (!rig.person->windowWithRole("panel")) rig.open("tarnwick://panel");
    panel = roleWindow(rig, "panel");
    ASSERT_TRUE(readerPress(rig, panel, named("push button", copy.quit)));
    EXPECT_TRUE(rig.app->waitForExit(15s)) << "Quit Tarnwick did not end the app\n" << rig.tail();
}

}  // namespace

namespace {

TEST(AppReaderKeys, EachWindowIsWorkedWithTheKeysAlone) {
    StreamingReader s;
    if (!s.skip.empty()) GTEST_SKIP() << s.skip;
    s.start({{"TK_TEST_DIAGNOSTICS", "export"}});  // the diagnostics window opens once the session streams
    if (HasFatalFailure()) return;
    ReadAloudRig& rig = s.rig;

    // The diagnostics window: Tab reaches its page and its button; the
    // page's keys scroll it, the ring on it.
    const auto diagnostics = rig.waitForRole("diagnostics", 20s);
    EXPECT_TRUE(diagnostics) << "the diagnostics window did not open\n" << rig.tail();
    if (diagnostics) {
        std::this_thread::sleep_for(1500ms);
        tabRound(rig, *diagnostics, "diagnostics");
        rig.hear(*diagnostics, "keys-diagnostics", {});
        const NodeTest page = named("filler", say("sender.v4.diagnostics"));
        tabOnto(rig, *diagnostics, page, "the diagnostics page");
        rig.shoot(*diagnostics, "keys-diagnostics-page-focused.png");
        // Where the first section's header stands on the screen, while it shows.
        const NodeTest header = named("label", say("sender.v4.diagnostics"));
        const auto headerY = [&]() -> std::optional<int> {
            const auto found = nodesIn(rig, *diagnostics, header);
            return found.empty() ? std::nullopt : std::optional(found.front().y);
        };
        const auto top = headerY();
        EXPECT_TRUE(top) << "no diagnostics header on the diagnostics page";
        if (top) {
            pressKey(rig, *diagnostics, XK_Page_Down);
            EXPECT_TRUE(rig.waitFor([&] { const auto y = headerY(); return !y || *y < *top; }, 3s))
                << "Page Down did not scroll the page";
            pressKey(rig, *diagnostics, XK_End);
            rig.shoot(*diagnostics, "keys-diagnostics-page-end.png");
            pressKey(rig, *diagnostics, XK_Home);
            EXPECT_TRUE(rig.waitFor([&] { return headerY() == top; }, 3s)) << "Home did not take the page back to its top";
        }
        EXPECT_TRUE(focusedIn(rig, *diagnostics) && page(*focusedIn(rig, *diagnostics))) << "the keys took the focus off the page";
        rig.person->close(*diagnostics);
    }

    // The home window: the sidebar, then the page, in the order seen; Space opens a page.
    const xcb_window_t main = roleWindow(rig, "main");
    ASSERT_NE(main, 0u);
    const NodeTest displayRow = named("push button", say("sender.v4.tab.display"));
    tabOnto(rig, main, displayRow, "the Display row");
    pressKey(rig, main, XK_space);
    EXPECT_TRUE(comesTo(rig, main, displayRow, AccessibleState::selected)) << "Space did not open the Display page";
    std::this_thread::sleep_for(1500ms);  // the page's blocks have arrived
    tabRound(rig, main, "home-display");

    // Use as with the keys: Extend moves the stream, and the focus wears its ring.
    const auto extend = tabOnto(rig, main, named("radio button", modeNames()[0]), "Extend").value_or(AccessibleNode{});
    const auto window = rig.windowTree(main);
    ASSERT_TRUE(window);
    const QImage ringed = rig.shoot(main, "keys-home-extend-focused.png");
    pressKey(rig, main, XK_space);
    EXPECT_TRUE(s.comesToMirror(false)) << "Space on Extend did not move the stream\n" << rig.tail();
    EXPECT_TRUE(choicesCome(s, main, modeNames(), {true, false, false}));
    tabOnto(rig, main, named("radio button", modeNames()[1]), "Mirror");
    const QImage moved = rig.shoot(main, "keys-home-mirror-focused.png");
    EXPECT_GT(changedAround(ringed, moved, extend, window->x, window->y), 60) << "no focus ring around Extend";
    pressKey(rig, main, XK_space);
    EXPECT_TRUE(s.comesToMirror(true)) << "Space on Mirror did not bring the screen back\n" << rig.tail();
    rig.hear(main, "keys-home-display", {{modeNames()[0]}, {modeNames()[1]}, {modeNames()[2]}});

    // A switch turns with Space and back.
    const NodeTest sunrise = named("check box", say("sender.home.sunrise_label"));
    tabOnto(rig, main, sunrise, "the sunrise switch");
    const bool on = nodesIn(rig, main, sunrise).front().has(AccessibleState::checked);
    pressKey(rig, main, XK_space);
    EXPECT_TRUE(comesTo(rig, main, sunrise, AccessibleState::checked, !on)) << "Space did not turn the switch";
    pressKey(rig, main, XK_space);
    EXPECT_TRUE(comesTo(rig, main, sunrise, AccessibleState::checked, on));

    // The even-edges note's link, above the switch: Shift+Tab reaches it, Return opens its page.
    const NodeTest readMore = [](const AccessibleNode& n) {
        return n.role == "link" && spokenForm(n.name) == spokenForm(say("sender.v4.even_edges_read_more"));
    };
    tabOnto(rig, main, readMore, "the even-edges note's link", 10, true);
    rig.shoot(main, "keys-home-light-link-focused.png");
    const size_t opened = s.browser->openedSoFar().size();
    pressKey(rig, main, XK_Return);
    if (hasProgram("xdg-open") && hasProgram("xdg-mime")) {
        EXPECT_EQ(s.browser->nextOpened(opened), AppLinks{}.companionSite) << "Return on the note's link";
    }

    // A sheet: the colour profile menu's last choice opens it; Escape puts it away as Cancel does.
    const auto profile = tabOnto(rig, main, [](const AccessibleNode& n) {
        return n.role == "combo box" && !n.labelledBy.empty() && n.labelledBy.front() == say("sender.settings.colour_profile");
    }, "the colour profile menu", 40, true).value_or(AccessibleNode{});
    pressKey(rig, main, XK_space);
    pressKey(rig, main, XK_End);
    pressKey(rig, main, XK_Return);
    if (const xcb_window_t sheet = titledWindow(rig, say("sender.settings.colour_profile"))) {
        tabRound(rig, sheet, "colour-profile-sheet");
        rig.hear(sheet, "keys-colour-profile-sheet", keysShown({"sender.panel.cancel"}));
        pressKey(rig, sheet, XK_Escape);
        EXPECT_TRUE(rig.waitFor([&] { return !rig.person->windowTitled(say("sender.settings.colour_profile")); }, 5s))
            << "Escape did not put the sheet away";
        EXPECT_TRUE(nodeOnceShown(rig, main, [&](const AccessibleNode& n) { return n.role == "combo box" && n.name == profile.name; }))
            << "the sheet's Escape changed the colour profile";
    }

    // The panel: every control in the order seen; Escape closes it.
    rig.open("tarnwick://panel");
    if (const xcb_window_t panel = roleWindow(rig, "panel")) {
        tabRound(rig, panel, "panel");
        rig.hear(panel, "keys-panel", {});
        pressKey(rig, panel, XK_Escape);
        EXPECT_TRUE(rig.waitFor([&] { return !rig.person->windowWithRole("panel"); }, 5s)) << "Escape left the panel open";
    }

    // The settings window: its tabs and switches.
    rig.open("tarnwick://settings?tab=general");
    if (const xcb_window_t settings = titledWindow(rig, say("sender.settings.general"))) {
        tabRound(rig, settings, "settings-general");
        tabOnto(rig, settings, named("page tab", say("sender.settings.advanced")), "the Advanced tab");
        pressKey(rig, settings, XK_space);
        EXPECT_TRUE(rig.waitForTitle(settings, say("sender.settings.advanced"))) << "Space did not show the Advanced pane";
        const NodeTest logging = named("check box", say("sender.v4.detailed_logging"));
        tabOnto(rig, settings, logging, "the logging switch");
        rig.hear(settings, "keys-settings-advanced", keysShown({"sender.v4.detailed_logging"}));
        pressKey(rig, settings, XK_space);
        EXPECT_TRUE(comesTo(rig, settings, logging, AccessibleState::checked));
        pressKey(rig, settings, XK_space);
        EXPECT_TRUE(comesTo(rig, settings, logging, AccessibleState::checked, false));
        rig.person->close(settings);
    }

    // The about window.
    rig.open("tarnwick://about");
    if (const xcb_window_t about = titledWindow(rig, say("sender.v4.about_title"))) {
        tabRound(rig, about, "about");
        rig.hear(about, "keys-about", {});
        rig.person->close(about);
    }

    // Disconnect with the keys; then the walk, which waits for the stream to end.
    const auto live = nodesIn(rig, main, [](const AccessibleNode& n) {
        return n.role == "push button" && n.name.find(", live") != std::string::npos;
    });
    ASSERT_FALSE(live.empty()) << "no live iMac in the sidebar";
    const std::string imac = live.front().name.substr(0, live.front().name.find(", live"));  // its name, as its row says it
    const NodeTest imacRow = [&](const AccessibleNode& n) {
        return n.role == "push button" && n.name.rfind(imac + ", ", 0) == 0;
    };
    tabOnto(rig, main, named("push button", say("sender.button.stop")), "Disconnect");
    pressKey(rig, main, XK_space);
    ASSERT_TRUE(rig.waitFor([&] { return nodesIn(rig, main, named("push button", say("sender.button.stop"))).empty(); }, 15s))
        << "Space on Disconnect did not stop the iMac\n" << rig.tail();
    rig.open("tarnwick://setup");
    if (const xcb_window_t walk = roleWindow(rig, "mac-setup")) {
        std::this_thread::sleep_for(1000ms);
        tabRound(rig, walk, "walk");
        rig.hear(walk, "keys-walk", {});
        pressKey(rig, walk, XK_Escape);
        EXPECT_TRUE(rig.waitFor([&] { return !rig.person->windowWithRole("mac-setup"); }, 5s)) << "Escape left the walk open";
    }

    // An alert: the iMac's own row, Forget…; Escape answers Cancel.
    tabOnto(rig, main, imacRow, "the iMac's row");
    pressKey(rig, main, XK_space);
    tabOnto(rig, main, named("push button", say("sender.home.forget_button")), "Forget…");
    pressKey(rig, main, XK_space);
    if (const xcb_window_t question = roleWindow(rig, "forget-confirmation")) {
        tabRound(rig, question, "forget-question");
        rig.hear(question, "keys-forget-question", keysShown({"sender.home.forget_confirm", "sender.panel.cancel"}));
        pressKey(rig, question, XK_Escape);
        EXPECT_TRUE(rig.waitFor([&] { return !rig.person->windowWithRole("forget-confirmation"); }, 5s))
            << "Escape did not put the alert away";
        EXPECT_TRUE(nodeOnceShown(rig, main, imacRow)) << "the alert's Escape forgot the iMac";
    }
}

}  // namespace
