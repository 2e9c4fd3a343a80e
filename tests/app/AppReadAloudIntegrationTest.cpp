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
    if (step < 0) return shown;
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

xcb_window_t titledWindow(ReadAloudRig& rig, const std::string& title) {
    std::optional<xcb_window_t> window;
    rig.waitFor([&] { return (window = rig.person->windowTitled(title)).has_value(); }, 20s);
    EXPECT_TRUE(window) << "no window titled " << title << ": " << rig.person->titles() << "\n" << rig.tail();
    std::this_thread::sleep_for(700ms);  // the window's arrival is over
    return window.value_or(0);
}

// Reads the walk's page once the walk's log names the title it reads after
// `from`; the title's key, empty when none came.
std::string hearWalkPage(ReadAloudRig& rig, xcb_window_t walk, size_t from, std::vector<ShownText> more = {}) {
    static const std::regex opens(R"(\[setup\] the walk (?:opens on|shows) step (\d+))");
    static const std::regex reads(R"(\[setup\] the page reads ([a-z0-9_.]+))");
    std::string key;
    rig.waitFor([&] { return !(key = lastInLog(rig.app->standardError(), from, reads)).empty(); }, 10s);
    EXPECT_FALSE(key.empty()) << "the walk names no page title\n" << rig.tail();
    if (key.empty()) return key;
    std::this_thread::sleep_for(1500ms);  // the page's parts have arrived
    const std::string step = lastInLog(rig.app->standardError(), 0, opens);
    auto shown = setupPageShown(key, step.empty() ? -1 : std::stoi(step));
    shown.insert(shown.end(), more.begin(), more.end());
    rig.hear(walk, "setup-" + key, shown);
    return key;
}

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

// Clicks the showing `role` named `name` in `window`, found in its tree as a
// screen reader's user finds it; false when the window shows none.
bool pressNamed(ReadAloudRig& rig, xcb_window_t window, const std::string& role, const std::string& name) {
    const auto tree = rig.windowTree(window);
    if (!tree) return false;
    std::vector<const AccessibleNode*> found;
    collectNodes(*tree, [&](const AccessibleNode& n) { return n.showing && n.role == role && n.name == name; }, found);
    if (found.empty()) return false;
    const AccessibleNode& node = *found.front();
    return rig.person->clickIn(window, node.x - tree->x + node.width / 2, node.y - tree->y + node.height / 2);
}

TEST(AppReadAloud, AStreamingIMacsDiagnosticsAndDisplayPageSayTheirTextsAndTitleTheirMenus) {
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

    // The alert that asks before the iMac is forgotten: Disconnect, then
    // Forget… on the iMac's status page, each found by its name.
    std::string name;  // the iMac's, as its sidebar row says it first
    std::vector<const AccessibleNode*> imacRows;
    collectNodes(*home, [](const AccessibleNode& n) { return n.showing && n.role == "push button" && n.name.find(", live") != std::string::npos; },
                 imacRows);
    ASSERT_FALSE(imacRows.empty()) << "no live iMac in the sidebar";
    name = imacRows.front()->name.substr(0, imacRows.front()->name.find(", live"));
    ASSERT_TRUE(pressNamed(rig, main, "push button", say("sender.button.stop")));
    ASSERT_TRUE(rig.waitFor([&] { return pressNamed(rig, main, "push button", say("sender.home.forget_button")); }, 10s))
        << "no Forget… on the iMac's status page";
    if (const xcb_window_t question = roleWindow(rig, "forget-confirmation"))
        rig.hear(question, "forget-question",
                 {{say("sender.home.forget_confirm_title", {{"name", name}})},
                  {say("sender.home.forget_confirm_body")},
                  {say("sender.home.forget_confirm")},
                  {say("sender.panel.cancel")}});
}

}  // namespace
