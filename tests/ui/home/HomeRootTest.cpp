/*
 * Drives HomeRoot without a window, checking which destination it shows, what it records in its
 * history and which ports it calls. A Script plays the app around it: the ports read its fields
 * and count or list what was opened. The navigator and the requests are shared between Script and
 * root, so a test can post or choose something before the root exists and read afterwards what is
 * still pending. A test fills the Script, builds the root, calls shown() and only then acts on it.
 */
#include "ui/home/HomeRoot.hpp"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using D = HomeDestination;
using S = HomeSelection;

// A scripted service: the sessions, the first-run flag and what was opened.
struct Script {
    // The port hands out this list as it stands at the call, so a test can change it under a
    // living root, but has to call sessionsChanged() to have the change noticed.
    std::vector<HomeRootSession> sessions;
    bool firstRunDone = false;
    int firstRunWalks = 0, permissions = 0, pointerHelp = 0, abouts = 0;
    std::vector<std::string> checks;
    std::vector<std::string> privacyPanes;
    std::shared_ptr<HomeNavigator> navigator = std::make_shared<HomeNavigator>();
    std::shared_ptr<HomeRequests> requests = std::make_shared<HomeRequests>();

    // The ports capture this Script by address, so it must stay in place and outlive the root. The
    // tests declare it first, which destroys it last.
    std::unique_ptr<HomeRoot> root() {
        HomeRootPorts p;
        p.sessions = [this] { return sessions; };
        p.firstRunDone = [this] { return firstRunDone; };
        p.setFirstRunDone = [this] { firstRunDone = true; };
        p.openFirstRun = [this] { ++firstRunWalks; };
        p.openGuide = [] { return false; };
        p.openPermissions = [this] { ++permissions; };
        p.openAbout = [this] { ++abouts; };
        p.openPointerHomeHelp = [this] { ++pointerHelp; };
        // Gives the same list whichever session is asked about.
        p.attentionChecks = [this](const std::string&) { return checks; };
        p.openPrivacyPane = [this](const std::string& id) { privacyPanes.push_back(id); };
        return std::make_unique<HomeRoot>(navigator, requests, std::move(p));
    }
};

// Fields are filled by position: the inner braces are the session's facts, the flags and the key
// follow. This helper and streaming() differ in the second inner value and the first outer flag.
HomeRootSession idleWithAddress(HomeSessionId id, std::string key) {
    return {{id, false, true, false}, false, false, std::move(key)};
}
// `master` marks the session whose pointer leads, which a pointer request with an unknown id falls
// back to.
HomeRootSession streaming(HomeSessionId id, std::string key, bool master = false) {
    return {{id, true, true, false}, true, master, std::move(key)};
}

TEST(HomeRootTest, NoSessionShowsTheEmptyPageAndAsksForTheWalk) {
    struct Case {
        bool firstRunDone;
        int walks;
    } cases[] = {{false, 1}, {true, 0}};
    for (const auto& c : cases) {
        Script s;
        s.firstRunDone = c.firstRunDone;
        auto root = s.root();
        root->shown();
        EXPECT_EQ(root->destination(), D::empty());
        EXPECT_EQ(s.firstRunWalks, c.walks);
        // The empty page is shown but not recorded, so Back can never lead to it.
        EXPECT_TRUE(root->history().entries().empty());
    }
}

TEST(HomeRootTest, OneKnownIMacShowsItsStatusAndCountsTheFirstRunDone) {
    // The flag starts false here; the known iMac alone makes shown() set it through the port, and
    // so the walk stays closed.
    Script s;
    s.sessions = {idleWithAddress(1, "a")};
    auto root = s.root();
    root->shown();
    EXPECT_EQ(root->destination(), D::status(1));
    EXPECT_TRUE(s.firstRunDone);
    EXPECT_EQ(s.firstRunWalks, 0);
}

TEST(HomeRootTest, TheFirstStreamingIMacShowsItsLastPage) {
    Script s;
    s.sessions = {idleWithAddress(1, "a"), streaming(2, "b")};
    // The page is remembered per session before the root exists. Session 2 wins over the idle
    // session 1 although it comes second in the list.
    s.navigator->setPage(2, HomePage::sound);
    auto root = s.root();
    root->shown();
    EXPECT_EQ(root->currentSelection(), S::session(2));
    EXPECT_EQ(root->destination(), D::onPage(2, HomePage::sound));
}

TEST(HomeRootTest, RequestsPostedBeforeTheWindowApplyOnceWhenItOpens) {
    Script s;
    s.firstRunDone = true;
    s.sessions = {streaming(1, "a"), streaming(2, "b", true)};
    s.requests->post(HomeRequests::Permissions{});
    auto root = s.root();
    root->shown();
    EXPECT_EQ(s.permissions, 1);
    // The request was used up by shown(), so taking again finds nothing and the count stays at 1.
    root->takeRequest();
    EXPECT_EQ(s.permissions, 1);

    // An unknown id falls to the session whose pointer leads; the help opens either way.
    s.requests->post(HomeRequests::PointerHome{std::string("nobody")});
    root->takeRequest();
    EXPECT_EQ(root->destination(), D::onPage(2, HomePage::keyboard));
    EXPECT_EQ(s.pointerHelp, 1);

    // Without an id the set-up check goes to the first streaming iMac's connection page.
    s.requests->post(HomeRequests::SetupCheck{});
    root->takeRequest();
    EXPECT_EQ(root->destination(), D::onPage(1, HomePage::connection));
    // The check is noted under the session's key, not its id. The Script lists no checks here,
    // which is why the route ends on the connection page.
    EXPECT_EQ(s.requests->setupCheckFor, "a");
    EXPECT_EQ(s.requests->pending.get(), std::nullopt);
}

// Only one request is held at a time: the second post overwrites About before any root could take
// it.
TEST(HomeRootTest, AReplacedRequestNeverApplies) {
    Script s;
    s.firstRunDone = true;
    s.sessions = {streaming(1, "a")};
    s.requests->post(HomeRequests::About{});
    s.requests->post(HomeRequests::Permissions{});
    auto root = s.root();
    root->shown();
    EXPECT_EQ(s.abouts, 0);
    EXPECT_EQ(s.permissions, 1);
}

TEST(HomeRootTest, APendingSelectionIsTheFirstRecord) {
    Script s;
    s.firstRunDone = true;
    s.sessions = {streaming(1, "a")};
    s.navigator->open(HomePage::drive, 1);
    auto root = s.root();
    root->shown();
    EXPECT_EQ(root->destination(), D::onPage(1, HomePage::drive));
    // The drive page stands alone in the history: the default page was not recorded on the way to
    // it, so there is nothing to go back to.
    EXPECT_EQ(root->history().entries(), std::vector<D>{D::onPage(1, HomePage::drive)});
    EXPECT_EQ(s.navigator->pending.get(), std::nullopt);
}

// A single check goes straight to the page that deals with it, and a missing screen recording also
// opens its privacy pane. With two checks or none no single page fits, so the connection page
// opens and the check is noted for key "a".
TEST(HomeRootTest, SetupCheckRoute) {
    struct Case {
        std::vector<std::string> checks;
        D expected;
        std::optional<std::string> checkFor;
        std::vector<std::string> panes;
    } cases[] = {
        {{"receiver_accessibility"}, D::onPage(1, HomePage::keyboard), std::nullopt, {}},
        {{"receiver_accessibility", "screen_recording"}, D::onPage(1, HomePage::connection), "a", {}},
        {{}, D::onPage(1, HomePage::connection), "a", {}},
        {{"screen_recording"}, D::onPage(1, HomePage::display), std::nullopt, {"screen_recording"}},
    };
    for (const auto& c : cases) {
        Script s;
        s.firstRunDone = true;
        s.sessions = {streaming(1, "a")};
        s.checks = c.checks;
        auto root = s.root();
        root->shown();
        root->openSetupCheck();
        EXPECT_EQ(root->destination(), c.expected) << c.checks.size();
        EXPECT_EQ(s.requests->setupCheckFor, c.checkFor);
        EXPECT_EQ(s.privacyPanes, c.panes);
    }
}

TEST(HomeRootTest, BackAndForwardOverPages) {
    Script s;
    s.firstRunDone = true;
    s.sessions = {streaming(1, "a")};
    auto root = s.root();
    root->shown();
    root->select(S::onPage(1, HomePage::sound));
    root->select(S::onPage(1, HomePage::camera));
    EXPECT_TRUE(root->historyActions().canGoBack);
    root->setSheetUp(true);
    // A sheet blocks the step itself as well as the button state: the go() below leaves the camera
    // page in place.
    EXPECT_FALSE(root->historyActions().canGoBack);
    root->go(HomeHistory::Direction::back);
    EXPECT_EQ(root->destination(), D::onPage(1, HomePage::camera));
    root->setSheetUp(false);
    root->go(HomeHistory::Direction::back);
    EXPECT_EQ(root->destination(), D::onPage(1, HomePage::sound));
    // The start page, sound and camera make 3 entries. Going back moves the position and drops
    // nothing, so forward can return to the camera.
    EXPECT_EQ(root->history().entries().size(), 3u);
    EXPECT_TRUE(root->historyActions().canGoForward);
    root->go(HomeHistory::Direction::forward);
    EXPECT_EQ(root->destination(), D::onPage(1, HomePage::camera));
}

TEST(HomeRootTest, AForgottenIMacLeavesTheNavigator) {
    Script s;
    s.firstRunDone = true;
    s.sessions = {streaming(1, "a"), streaming(2, "b")};
    auto root = s.root();
    root->shown();
    root->select(S::onPage(2, HomePage::drive));
    s.sessions = {streaming(1, "a")};
    root->sessionsChanged();
    // The drive page chosen for session 2 is gone with it, and an id without a stored page reads
    // as display. The selection falls to the remaining session 1.
    EXPECT_EQ(s.navigator->pageFor(2), HomePage::display);
    EXPECT_EQ(root->destination(), D::onPage(1, HomePage::display));
}

}  // namespace
}  // namespace tarnwick
