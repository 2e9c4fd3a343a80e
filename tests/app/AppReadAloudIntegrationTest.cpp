// What a screen reader reads of the running `tarnwick` under Xvfb with openbox:
// the accessibility bus and its registry run on the desktop's session bus and
// the app is started as a screen reader asks (QT_LINUX_ACCESSIBILITY_ALWAYS_ON).
// Each window's tree is read over AT-SPI from outside the app and must say the
// texts the window shows, taken from the window's own model (the panel's
// card, the about window's lines, the setup page's title and body) or from
// the localisation keys it draws, each whole; no static text is without
// words, a container's texts come in reading order and every menu is
// labelled by its row's title. A fresh start (the panel's card, both settings
// panes, the about window, the empty home window, each step of the setup
// walk) and a streaming iMac (its display page and the diagnostics window)
// are read. Pictures and trees go to
// test-artifacts/readaloud.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "DisplayShared/LocalizationStore.hpp"
#include "app/AboutModel.hpp"
#include "diagnostics/HealthChartFigures.hpp"
#include "tests/app/OwnNetwork.hpp"
#include "tests/app/ReadAloudRig.hpp"
#include "ui/panel/PanelBody.hpp"
#include "ui/panel/PanelCards.hpp"
#include "ui/panel/PanelCopy.hpp"
#include "ui/setup/SetupPageModel.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

constexpr auto kEnglish = DisplaySenderLanguage::english;

std::string say(std::string_view key, const LocalizationArguments& args = {}) {
    return LocalizationStore::shared().text(key, kEnglish, args);
}

std::vector<ShownText> keysShown(std::initializer_list<const char*> keys) {
    std::vector<ShownText> out;
    for (const char* key : keys) out.push_back({say(key)});
    return out;
}

std::string pageText(const SetupPageText& text) { return text.made ? *text.made : say(text.key, text.args); }

// The last capture of `pattern` in the app's log since `from`, empty when none.
std::string lastInLog(const std::string& log, size_t from, const std::regex& pattern) {
    std::string found;
    const std::string tail = log.substr(std::min(from, log.size()));
    for (auto it = std::sregex_iterator(tail.begin(), tail.end(), pattern); it != std::sregex_iterator(); ++it)
        found = (*it)[1];
    return found;
}

// What the walk's page says: the title it reads (the walk's log names its
// key) and, from the walk's page model, the body and buttons of the step
// whose title that is.
std::vector<ShownText> setupPageShown(const std::string& titleKey, int step) {
    std::vector<ShownText> shown{{say(titleKey)}};
    SetupPageState state;
    state.step = step;
    if (setupStepTitle(state).key != titleKey) return shown;  // a state of the step the model is not told of
    if (auto body = setupStepBody(state)) shown.push_back({pageText(*body)});
    for (const auto& button : setupButtonRow(state)) shown.push_back({say(button.key)});
    return shown;
}

xcb_window_t roleWindow(ReadAloudRig& rig, const std::string& role) {
    const auto window = rig.waitForRole(role);
    EXPECT_TRUE(window) << "no " << role << " window: " << rig.person->titles() << "\n" << rig.tail();
    std::this_thread::sleep_for(700ms);  // the window's arrival is over
    return window.value_or(0);
}

TEST(AppReadAloud, EveryWindowOfAFreshStartSaysItsTexts) {
    ReadAloudRig rig("readaloud");
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    rig.startDesktop();
    if (HasFatalFailure()) return;
    rig.writeSettings({{"app.tarnwick.preferences.firstRunDone", {{"bool", true}}}});
    rig.startReadApp({"tarnwick://panel"});

    // The panel's card for no iMac, from the panel's own model.
    const PanelCopy copy(kEnglish);
    const auto card = panelCard(PanelBody{PanelBody::Kind::noIMac, std::nullopt}, copy, {});
    ASSERT_TRUE(card);
    if (const xcb_window_t panel = roleWindow(rig, "panel"))
        rig.hear(panel, "panel-no-imac", {{card->title}, {card->detail}, {card->button}, {copy.appName}});

    rig.open("tarnwick://settings?tab=general");
    if (const xcb_window_t settings = roleWindow(rig, "settings")) {
        rig.hear(settings, "settings-general",
                 keysShown({"sender.v4.open_at_login", "sender.v4.show_menu_bar", "sender.v4.connect_on_cable",
                            "sender.v4.keep_awake", "sender.v4.reconnect_after_wake", "sender.v4.show_garden",
                            "sender.settings.setup_walk", "sender.settings.reset_setup"}));
        rig.open("tarnwick://settings?tab=advanced");
        ASSERT_TRUE(rig.waitForTitle(settings, say("sender.settings.advanced")));
        std::this_thread::sleep_for(700ms);
        rig.hear(settings, "settings-advanced",
                 keysShown({"sender.v4.detailed_logging", "sender.v4.detailed_logging_detail", "sender.settings.add_ons"}));
    }

    rig.open("tarnwick://about");
    if (const xcb_window_t about = roleWindow(rig, "about")) {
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

    // The walk from the cable step on, each page as the walk shows it.
    static const std::regex opens(R"(\[setup\] the walk (?:opens|moves) on step (\d+))");
    static const std::regex reads(R"(\[setup\] the page reads ([a-z0-9_.]+))");
    for (int step = 3; step <= 7; ++step) {
        const size_t from = rig.app->standardError().size();
        rig.open("tarnwick://setup?step=" + std::to_string(step));
        const xcb_window_t walk = roleWindow(rig, "mac-setup");
        if (!walk) break;
        std::this_thread::sleep_for(1500ms);  // the page's parts have arrived
        const std::string log = rig.app->standardError();
        const std::string key = lastInLog(log, from, reads);
        if (key.empty()) continue;  // the walk stays on the page it showed
        const std::string shownStep = lastInLog(log, from, opens);
        rig.hear(walk, "setup-" + key, setupPageShown(key, shownStep.empty() ? step : std::stoi(shownStep)));
    }
}

TEST(AppReadAloud, AStreamingIMacsDisplayPageSaysEveryRowAndTitlesItsMenus) {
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
    const xcb_window_t main = roleWindow(rig, "main");
    ASSERT_NE(main, 0u);

    // The display page, as a screen reader's user opens it: the sidebar's row by its name.
    auto home = rig.windowTree(main);
    ASSERT_TRUE(home);
    std::vector<const AccessibleNode*> rows;
    collectNodes(*home, [](const AccessibleNode& n) { return n.showing && n.name == say("sender.v4.tab.display"); },
                 rows);
    ASSERT_FALSE(rows.empty()) << "no display page row in the sidebar";
    ASSERT_TRUE(rig.person->clickIn(main, rows.front()->x - home->x + rows.front()->width / 2,
                                    rows.front()->y - home->y + rows.front()->height / 2));
    std::this_thread::sleep_for(1500ms);  // the page and its sections have arrived
    rig.hear(main, "home-display-live",
             keysShown({"sender.home.use_as", "sender.home.picture", "sender.v4.resolution",
                        "sender.settings.colour_profile", "sender.home.colour_profile_detail",
                        "sender.home.brightness_follows", "sender.home.sunrise_label"}));
    home = rig.windowTree(main);
    ASSERT_TRUE(home);
    std::vector<const AccessibleNode*> menus;
    collectNodes(*home, [](const AccessibleNode& n) { return n.showing && n.role == "combo box"; }, menus);
    std::vector<std::string> titles;
    for (const auto* menu : menus)
        if (!menu->labelledBy.empty()) titles.push_back(menu->labelledBy.front());
    for (const char* key : {"sender.v4.resolution", "sender.settings.colour_profile", "sender.home.brightness_follows"})
        EXPECT_NE(std::find(titles.begin(), titles.end(), say(key)), titles.end()) << "no menu titled " << say(key);

    if (const auto diagnostics = rig.waitForRole("diagnostics", 20s)) {
        std::this_thread::sleep_for(1500ms);
        std::vector<ShownText> shown;
        for (auto metric : HealthGraphTimeline::allMetrics) shown.push_back({say(HealthChartFigures::titleKey(metric))});
        shown.push_back({say("sender.diagnostics.held_readings")});
        rig.hear(*diagnostics, "diagnostics", shown);
    }
}

}  // namespace
