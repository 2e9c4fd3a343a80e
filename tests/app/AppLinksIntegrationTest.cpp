// The links of the running `tarnwick` as a person without a mouse meets them,
// on a first start under Xvfb with openbox, trayer and the desktop's
// accessibility bus: the welcome page's terms line and the about window's
// links are read as links; Tab reaches each, Return on it opens its page,
// and so does a screen reader's action on it, each time in the desktop's
// browser (here a stand-in that xdg-open starts, which writes down what it
// was given); the same for the walk's address of the iMac app on its page.
// Return on a link opens the link, not the page's Continue. The
// tray icon is named among the app's windows by its description, and the
// trust question that a link from another program asks reads its remember
// box where it stands, above Allow and Cancel. Pictures and trees go to
// test-artifacts/links.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/AboutModel.hpp"
#include "app/TarnTerms.hpp"
#include "ui/setup/SetupPageActions.hpp"
#include "ui/setup/SetupResume.hpp"
#include "tests/app/AccessibleTree.hpp"
#include "tests/app/ReadAloudSteps.hpp"
#include "tests/app/StandInBrowser.hpp"

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace std::chrono_literals;

namespace {

using Node = AccessibleTree::Node;

struct LinkDesk {
    ReadAloudRig rig{"links"};
    AccessibleTree tree;
    std::vector<Node> nodes;
    std::optional<StandInBrowser> browser;

    std::vector<std::string> openedSoFar() const { return browser->openedSoFar(); }
    // The address the browser is given next, once it is (empty when none within 10 s).
    std::string nextOpened(size_t seen) { return browser->nextOpened(seen); }

    std::optional<size_t> find(const std::function<bool(const Node&)>& pick, std::chrono::milliseconds limit = 10s) {
        return tree.waitFor("tarnwick", nodes, pick, limit);
    }
    // The showing link of that name inside the window named `window`.
    std::optional<Node> link(const std::string& window, const std::string& name) {
        const auto at = find([&](const Node& n) { return n.role == "link" && n.name == name && n.showing && within(n, window); });
        return at ? std::optional(nodes[*at]) : std::nullopt;
    }
    // Whether the node stands in the app's window named `window` (the app is
    // the tree's root, its windows its children).
    bool within(const Node& node, const std::string& window) const {
        const Node* at = &node;
        while (at->parent > 0) at = &nodes[static_cast<size_t>(at->parent)];
        return at->parent == 0 && at->name == window;
    }
    // Presses Tab in `window` until the link named `name` has the focus; false when it never does.
    bool tabTo(xcb_window_t window, const std::string& windowName, const std::string& name) {
        for (int presses = 0; presses < 12; ++presses) {
            if (!rig.person->pressIn(window, XK_Tab)) return false;
            std::this_thread::sleep_for(150ms);
            if (find([&](const Node& n) { return n.focused && n.role == "link" && n.name == name && within(n, windowName); },
                     300ms))
                return true;
        }
        return false;
    }
};

TEST(AppLinks, TabReturnAndTheReadersActionOpenEachLinkAndTheReadingFaultsAreMended) {
    LinkDesk desk;
    auto& rig = desk.rig;
    if (auto why = rig.skipReason(); !why.empty()) GTEST_SKIP() << why;
    for (const char* program : {"xdg-open", "xdg-mime"})
        if (!hasProgram(program)) GTEST_SKIP() << "no " << program;
    if (auto why = desk.tree.start(rig.bus.address()); !why.empty()) GTEST_SKIP() << why;
    desk.browser.emplace(rig.folder.path());
    rig.startDesktop();
    if (HasFatalFailure()) return;
    rig.writeSettings(nlohmann::json::object());  // a first start: the walk opens on its welcome page
    rig.startReadApp();
    size_t seen = 0;

    // The welcome page: its terms line read whole, the links inside it.
    const xcb_window_t walk = roleWindow(rig, "mac-setup");
    ASSERT_NE(walk, 0u);
    const std::string walkTitle = rig.person->title(walk);
    std::string sentence;
    std::vector<TarnTerms::Run> links;
    for (const auto& run : TermsLine::localized(kReadLanguage).runs) {
        sentence += run.text;
        if (run.link) links.push_back(run);
    }
    ASSERT_EQ(links.size(), 2u);
    rig.hear(walk, "welcome", {{sentence}, {links[0].text}, {links[1].text}});
    const size_t before = rig.app->standardError().size();
    ASSERT_TRUE(desk.tabTo(walk, walkTitle, links[0].text)) << "Tab does not reach " << links[0].text;
    rig.shoot(walk, "welcome-terms-link-focused.png");
    ASSERT_TRUE(rig.person->pressIn(walk, XK_Return));
    EXPECT_EQ(desk.nextOpened(seen++), *links[0].link) << "Return on the link";
    EXPECT_EQ(rig.app->standardError().find("[setup] the walk shows step", before), std::string::npos)
        << "Return on the link went on to the next page";
    const auto privacy = desk.link(walkTitle, links[1].text);
    ASSERT_TRUE(privacy) << "no link " << links[1].text << " on the welcome page";
    EXPECT_TRUE(desk.tree.act(*privacy, "Press")) << "actions: " << ::testing::PrintToString(desk.tree.actions(*privacy));
    EXPECT_EQ(desk.nextOpened(seen++), *links[1].link) << "the reader's action on the link";

    // The iMac app page: the address inside its sentence, by Tab and Return
    // (which does not also go on), then by the reader's action.
    rig.open("tarnwick://setup?close=1");
    ASSERT_TRUE(rig.waitFor([&] { return !rig.person->windowWithRole("mac-setup"); }, 5s)) << "the walk stays open";
    rig.open("tarnwick://setup?step=" + std::to_string(static_cast<int>(OnboardingStep::imacApp)));
    const xcb_window_t imacWalk = roleWindow(rig, "mac-setup");
    ASSERT_NE(imacWalk, 0u);
    const std::string imacAddress = "tarnwick.app/imac";
    ASSERT_TRUE(desk.link(walkTitle, imacAddress)) << "no link " << imacAddress << " on the iMac app page";
    rig.hear(imacWalk, "imac-app", {{say("sender.setup.v2.imac_ready_body")}, {imacAddress}});
    const size_t onPage = rig.app->standardError().size();
    ASSERT_TRUE(desk.tabTo(imacWalk, walkTitle, imacAddress)) << "Tab does not reach " << imacAddress;
    rig.shoot(imacWalk, "imac-app-link-focused.png");
    ASSERT_TRUE(rig.person->pressIn(imacWalk, XK_Return));
    EXPECT_EQ(desk.nextOpened(seen++), SetupPageActions::imacAppPage) << "Return on the address";
    const auto imacLink = desk.link(walkTitle, imacAddress);
    ASSERT_TRUE(imacLink) << "the iMac app page went after Return on its address";
    EXPECT_TRUE(desk.tree.act(*imacLink, "Press")) << "actions: " << ::testing::PrintToString(desk.tree.actions(*imacLink));
    EXPECT_EQ(desk.nextOpened(seen++), SetupPageActions::imacAppPage) << "the reader's action on the address";
    EXPECT_EQ(rig.app->standardError().find("[setup] the walk shows step", onPage), std::string::npos)
        << "a key on the address went on to the next page";
    EXPECT_NE(rig.app->standardError().find(std::string("[setup] the walk opens ") + SetupPageActions::imacAppPage, onPage),
              std::string::npos)
        << "the walk did not log the address it opened";
    rig.open("tarnwick://setup?close=1");

    // The tray's icon among the app's windows, named as its picture says.
    const std::string trayName = say("common.app_name") + ", " + say("sender.panel.ready");
    EXPECT_TRUE(desk.find([&](const Node& n) { return n.parent == 0 && n.name == trayName; }))
        << "no window named " << trayName << [&] {
               std::string names;
               for (const auto& n : desk.nodes)
                   if (n.parent == 0) names += "[" + n.role + "] \"" + n.name + "\"\n";
               return names;
           }();

    // The trust question another program's link asks: the remember box is
    // read where it stands, above the buttons (hear checks the reading order).
    rig.open("tarnwick://connect?receiver=192.0.2.7");
    if (const xcb_window_t question = titledWindow(rig, say("sender.automation.connect"))) {
        rig.hear(question, "trust-question",
                 {{say("sender.automation.connect")},
                  {say("sender.automation.connect_detail", {{"receiver", "192.0.2.7"}})},
                  {say("sender.automation.remember")},
                  {say("sender.automation.allow")},
                  {say("sender.panel.cancel")}});
        rig.person->pressIn(question, XK_Escape);
    }

    // The about window: each link by Tab and Return, then by the reader's action.
    rig.open("tarnwick://about");
    const std::string aboutTitle = say("sender.v4.about_title");
    const xcb_window_t about = titledWindow(rig, aboutTitle);
    ASSERT_NE(about, 0u);
    const std::string support = AboutModel::supportURL({});
    auto aboutLinks = AboutModel::links(kReadLanguage, support, std::nullopt);
    aboutLinks.push_back(AboutModel::licenceLink(kReadLanguage, support, std::nullopt));
    std::vector<ShownText> shown{{AboutModel::copyrightText(kReadLanguage)}};
    for (const auto& item : aboutLinks) shown.push_back({item.title});
    rig.hear(about, "about", shown);
    for (const auto& item : aboutLinks) {
        SCOPED_TRACE(item.title);
        ASSERT_TRUE(desk.tabTo(about, aboutTitle, item.title)) << "Tab does not reach the link";
        if (&item == &aboutLinks.front()) rig.shoot(about, "about-link-focused.png");
        ASSERT_TRUE(rig.person->pressIn(about, XK_Return));
        EXPECT_EQ(desk.nextOpened(seen++), item.url) << "Return on the link";
    }
    for (const auto& item : aboutLinks) {
        SCOPED_TRACE(item.title);
        const auto node = desk.link(aboutTitle, item.title);
        ASSERT_TRUE(node) << "no link in the about window";
        EXPECT_TRUE(desk.tree.act(*node, "Press")) << "actions: " << ::testing::PrintToString(desk.tree.actions(*node));
        EXPECT_EQ(desk.nextOpened(seen++), item.url) << "the reader's action on the link";
    }
    EXPECT_EQ(desk.openedSoFar().size(), seen) << "a link opened more than its page";
}

}  // namespace
