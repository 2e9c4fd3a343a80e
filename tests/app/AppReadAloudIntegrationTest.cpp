// What a screen reader reads of the running `tarnwick` under Xvfb with openbox:
// the accessibility bus and its registry run on the desktop's session bus and
// the app is started as a screen reader asks (QT_LINUX_ACCESSIBILITY_ALWAYS_ON).
// Each window's tree is read over AT-SPI from outside the app and must say the
// texts the window shows, taken from the window's own model (the panel's
// card, the about window's lines, the setup page's title and body) or from
// the localisation keys it draws, each whole; no static text is without
// words, a container's texts come in reading order and every menu is
// labelled by its row's title. A first start (the walk's welcome page and the
// page after it, the panel's card, both settings panes, the about window, the
// empty home window) and a streaming iMac (the diagnostics window, its
// display page and the alert that asks before it is forgotten) are read. Pictures and trees go to test-artifacts/readaloud.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "DisplayShared/LocalizationStore.hpp"
#include "app/AboutModel.hpp"
#include "app/TarnTerms.hpp"
#include "diagnostics/HealthChartFigures.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/ReadAloudSteps.hpp"
#include "ui/panel/PanelBody.hpp"
#include "ui/panel/PanelCards.hpp"
#include "ui/panel/PanelCopy.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

constexpr auto kEnglish = kReadLanguage;

TEST(AppReadAloud, EveryWindowOfAFreshStartSaysItsTexts) {
    ReadAloudRig rig("readaloud");
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    rig.startDesktop();
    if (HasFatalFailure()) return;
    rig.writeSettings(nlohmann::json::object());
    rig.startReadApp();

    // The first run opens the walk on its welcome page; Return goes on, as the
    // page's primary button does, to the iMac app's page (the permissions are there).
    if (const xcb_window_t walk = roleWindow(rig, "mac-setup")) {
        std::string terms;  // the terms line under the welcome, its links in place
        for (const auto& run : TermsLine::localized(kEnglish).runs) terms += run.text;
        const std::string welcome = hearWalkPage(rig, walk, 0, {{terms}});
        EXPECT_EQ(welcome, "sender.setup.v2.welcome_title");
        const size_t from = rig.app->standardError().size();
        ASSERT_TRUE(rig.person->pressIn(walk, XK_Return));
        const std::string next = hearWalkPage(rig, walk, from);
        EXPECT_NE(next, welcome);
        rig.open("tarnwick://setup?close=1");
    }
    rig.open("tarnwick://panel");

    // The panel's card for no iMac, from the panel's own model.
    const PanelCopy copy(kEnglish);
    const auto card = panelCard(PanelBody{PanelBody::Kind::noIMac, std::nullopt}, copy, {});
    ASSERT_TRUE(card);
    if (const xcb_window_t panel = roleWindow(rig, "panel"))
        rig.hear(panel, "panel-no-imac", {{card->title}, {card->detail}, {card->button}, {copy.appName}});

    rig.open("tarnwick://settings?tab=general");
    if (const xcb_window_t settings = titledWindow(rig, say("sender.settings.general"))) {
        rig.hear(settings, "settings-general",
                 keysShown({"sender.v4.open_at_login", "sender.v4.show_menu_bar", "sender.v4.connect_on_cable",
                            "sender.v4.keep_awake", "sender.v4.reconnect_after_wake", "sender.v4.show_garden",
                            "sender.settings.setup_walk", "sender.settings.reset_setup"}));
        rig.open("tarnwick://settings?tab=advanced");
        ASSERT_TRUE(rig.waitForTitle(settings, say("sender.settings.advanced")));
        std::this_thread::sleep_for(700ms);
        rig.hear(settings, "settings-advanced",
                 keysShown({"sender.v4.detailed_logging", "sender.v4.detailed_logging_detail"}));
    }

    rig.open("tarnwick://about");
    if (const xcb_window_t about = titledWindow(rig, say("sender.v4.about_title"))) {
        std::vector<ShownText> shown{{AboutModel::appName(kEnglish)},
                                     {AboutModel::versionLine(kEnglish)},
                                     {AboutModel::copyrightText(kEnglish), true}};
        for (const auto& link : AboutModel::links(kEnglish, AboutModel::supportURL({}), std::nullopt))
            shown.push_back({link.title, true});
        rig.hear(about, "about", shown);
    }

    rig.open("tarnwick://main");
    if (const xcb_window_t main = roleWindow(rig, "main"))
        rig.hear(main, "home-empty", keysShown({"sender.home.empty_title", "sender.home.empty_body"}));

}

// Opens the page of the iMac whose sidebar row reads `row`, as a screen
// reader's user does: the row found by its name and clicked.
bool openHomePage(ReadAloudRig& rig, xcb_window_t main, const std::string& row) {
    using namespace std::chrono_literals;
    const auto node = findNode(rig, main, [&](const AccessibleNode& n) { return n.role == "push button" && n.name == row; });
    EXPECT_TRUE(node) << "no row " << row << " in the sidebar";
    if (!node || !clickNode(rig, main, *node)) return false;
    std::this_thread::sleep_for(1500ms);  // the page and its sections have arrived
    return true;
}

// The titles that label the showing menus of `window`.
std::vector<std::string> menuTitles(ReadAloudRig& rig, xcb_window_t window) {
    std::vector<std::string> titles;
    const auto tree = rig.windowTree(window);
    if (!tree) return titles;
    std::vector<const AccessibleNode*> menus;
    collectNodes(*tree, [](const AccessibleNode& n) { return n.showing && n.role == "combo box"; }, menus);
    for (const auto* menu : menus)
        if (!menu->labelledBy.empty()) titles.push_back(menu->labelledBy.front());
    return titles;
}

TEST(AppReadAloud, AStreamingIMacsWindowsPagesSheetPanelAndAlertSayTheirTextsAndTitleTheirControls) {
    if (auto why = enterPrivateNetwork(); !why.empty()) GTEST_SKIP() << why;
    ReadAloudRig rig("readaloud");
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    rig.startDesktop();
    if (HasFatalFailure()) return;
    rig.startPeer();
    if (HasFatalFailure()) return;
    rig.writeSettings({{"app.tarnwick.preferences.firstRunDone", {{"bool", true}}}});
    // The diagnostics window opens by itself once the session streams (the app's test route).
    rig.startReadApp({"--connect", "--receiver", "127.0.0.1", "--localip", "127.0.0.1", "--transport", "network",
                      "--retry", "1"},
                     {{"TK_TEST_DIAGNOSTICS", "export"}});
    ASSERT_TRUE(rig.peer->waitUntil([&] { return rig.peer->picture().appliedPackets() > 0; }, 30s))
        << "nothing streamed\n" << rig.tail();
    if (const auto diagnostics = rig.waitForRole("diagnostics", 20s)) {
        std::this_thread::sleep_for(1500ms);
        std::vector<ShownText> shown;
        for (auto metric : HealthGraphTimeline::allMetrics) shown.push_back({say(HealthChartFigures::titleKey(metric))});
        shown.push_back({say("sender.diagnostics.held_readings")});
        rig.hear(*diagnostics, "diagnostics", shown);
    }
    const xcb_window_t main = roleWindow(rig, "main");
    ASSERT_NE(main, 0u);
    // The diagnostics window dragged aside, to the screen's right edge, leaves the home window in view.
    if (const auto diagnostics = rig.person->windowWithRole("diagnostics"))
        commandOutput("DISPLAY=" + rig.xvfb.display() + " xdotool windowmove --sync " + std::to_string(*diagnostics) +
                      " 1500 40 2>/dev/null");
    std::this_thread::sleep_for(500ms);

    // Each page of the streaming iMac, from its row in the sidebar: the texts
    // it draws, and the titles that label its menus.
    struct Page {
        const char* row;
        const char* name;
        std::vector<const char*> keys;
        std::vector<const char*> menus;
    };
    const std::vector<Page> pages = {
        // The sidebar beside it says its headings and, below the iMac's group, "Set up an iMac".
        {"sender.v4.tab.display", "home-display-live",
         {"sender.home.this_mac_label", "sender.home.imacs", "sender.home.set_up_imac", "sender.home.use_as", "sender.home.picture", "sender.v4.resolution", "sender.settings.colour_profile",
          "sender.home.colour_profile_detail", "sender.home.brightness_follows", "sender.home.sunrise_label"},
         {"sender.v4.resolution", "sender.settings.colour_profile", "sender.home.brightness_follows"}},
        {"sender.v4.tab.sound", "home-sound-live",
         {"sender.v4.play_sound", "sender.v4.play_sound_detail", "sender.home.install_imac_sound"}, {}},
        {"sender.v4.tab.keyboard", "home-keyboard-live",
         {"sender.home.devices", "sender.home.devices_keyboard_note", "sender.home.imac_desktop",
          "sender.settings.swipe_imac_desktops", "sender.home.share_km", "sender.v4.km_none", "sender.home.km_imac",
          "sender.home.pointer", "sender.home.larger_pointer"},
         {"sender.settings.swipe_imac_desktops"}},
        {"sender.v4.tab.camera", "home-camera-live", {"sender.camera.title", "sender.camera.detail", "sender.camera.off_note"},
         {}},
        {"sender.v4.tab.drive", "home-drive-live", {"sender.drive.title", "sender.drive.detail", "sender.drive.off_note"}, {}},
        {"sender.v4.tab.connection", "home-connection-live",
         {"sender.settings.cable", "sender.home.link_room", "sender.cable_test.button", "sender.toggle.sleep_with_mac",
          "sender.v4.troubleshoot", "sender.home.setup_check", "sender.button.restart_capture", "sender.v4.help_footer"},
         {}},
    };
    for (const Page& page : pages) {
        SCOPED_TRACE(page.name);
        if (!openHomePage(rig, main, say(page.row))) continue;
        std::vector<ShownText> shown;
        for (const char* key : page.keys) shown.push_back({say(key)});
        rig.hear(main, page.name, shown);
        const auto titles = menuTitles(rig, main);
        for (const char* key : page.menus)
            EXPECT_NE(std::find(titles.begin(), titles.end(), say(key)), titles.end()) << "no menu titled " << say(key);
    }

    // A sheet of the home window: the colour profile list the display page's
    // menu opens at its last choice.
    if (openHomePage(rig, main, say("sender.v4.tab.display"))) {
        const auto menu = findNode(rig, main, [](const AccessibleNode& n) {
            return n.role == "combo box" && !n.labelledBy.empty() && n.labelledBy.front() == say("sender.settings.colour_profile");
        });
        ASSERT_TRUE(menu) << "no colour profile menu";
        ASSERT_TRUE(clickNode(rig, main, *menu));
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(rig.person->pressIn(main, XK_End) && rig.person->pressIn(main, XK_Return));
        if (const xcb_window_t sheet = titledWindow(rig, say("sender.settings.colour_profile"))) {
            rig.hear(sheet, "home-colour-profile-sheet", keysShown({"sender.settings.colour_profile", "sender.panel.cancel"}));
            // Listed once among the app's windows.
            std::vector<std::string> windows;
            if (const auto app = rig.reader->application("tarnwick"))
                for (const auto& window : app->children) windows.push_back(window.name);
            EXPECT_EQ(std::count(windows.begin(), windows.end(), say("sender.settings.colour_profile")), 1)
                << ::testing::PrintToString(windows);
            rig.person->pressIn(sheet, XK_Escape);
        }
    }

    // The panel while the iMac streams: its live session row and toggles.
    rig.open("tarnwick://panel");
    if (const xcb_window_t panel = roleWindow(rig, "panel")) {
        const PanelCopy copy(kEnglish);
        rig.hear(panel, "panel-live",
                 {{copy.appName}, {copy.arrangement}, {copy.extend}, {copy.mirror}, {copy.imacOnly}, {copy.brightness},
                  {copy.shortNightShift}, {copy.shortEdges}, {copy.shortSound}, {copy.shortKeyboard}, {copy.openApp},
                  {copy.quit}});
        // A click outside puts the panel away (the click goes no further): on the
        // bare strip above the home window's sidebar.
        rig.person->clickIn(main, 100, 40);
        rig.waitFor([&] { return !rig.person->windowWithRole("panel"); }, 5s);
    }

    // The alert that asks before the iMac is forgotten: Disconnect, then
    // Forget… on the iMac's status page, each found by its name.
    const auto live = findNode(rig, main, [](const AccessibleNode& n) {
        return n.role == "push button" && n.name.find(", live") != std::string::npos;
    });
    ASSERT_TRUE(live) << "no live iMac in the sidebar";
    const std::string name = live->name.substr(0, live->name.find(", live"));  // the iMac's, as its row says it first
    ASSERT_TRUE(pressNamed(rig, main, "push button", say("sender.button.stop")));
    // The iMac's own row, once it says the iMac stopped, opens its status page.
    std::optional<AccessibleNode> stopped;
    rig.waitFor(
        [&] {
            stopped = findNode(rig, main, [&](const AccessibleNode& n) {
                return n.role == "push button" && n.name.rfind(name + ", ", 0) == 0 && n.name.find(", live") == std::string::npos;
            });
            return stopped.has_value();
        },
        20s);
    ASSERT_TRUE(stopped) << "the iMac's row does not say it stopped\n" << rig.tail();
    ASSERT_TRUE(clickNode(rig, main, *stopped));
    ASSERT_TRUE(pressNamedOnceShown(rig, main, "push button", say("sender.home.forget_button")))
        << "no Forget… on the iMac's status page (see forget-missing.png)" << (rig.shoot(main, "forget-missing.png"), "");
    if (const xcb_window_t question = roleWindow(rig, "forget-confirmation"))
        rig.hear(question, "forget-question",
                 {{say("sender.home.forget_confirm_title", {{"name", name}})},
                  {say("sender.home.forget_confirm_body")},
                  {say("sender.home.forget_confirm")},
                  {say("sender.panel.cancel")}});
}

}  // namespace
