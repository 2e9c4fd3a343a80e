/*
 * Drives the detail side of the home window with a scripted home: a test sets sessions and facts,
 * opens the window, selects a destination, then finds widgets by object name and checks their
 * text, place or click. Clicks are judged by the scripted home's call log, which keeps growing
 * while that home lives. Facts set before open() are there when the window is built; a test that
 * alters them later calls changed() before looking again. Page changes run on the scripted clock
 * and are completed through the event loop, so the fade test advances the clock first and then
 * processes events.
 */
#include "ui/home/qt/HomeDetailPages.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

#include <set>

#include "tests/ui/home/HomeWindowFixture.hpp"

namespace tarnwick {
namespace {

using testing::homeText;
using testing::ScriptedHome;
using D = HomeDestination;
using S = HomeSelection;
using I = CableGuide::Issue;

// Gives null when no QPushButton has exactly this object name, so a test can check for absence.
// Callers that click the result directly rely on the button being there.
QPushButton* button(QWidget* window, const char* name) { return window->findChild<QPushButton*>(name); }

TEST(HomeDetailPagesTest, ThisMacListsAddressesAddsAnIMacAndStopsAllWhileOneRuns) {
    ScriptedHome h;
    h.sessions = {ScriptedHome::imac(1, "Den iMac", false)};
    auto window = h.open();
    h.home->root().select(S::thisMac());
    EXPECT_NE(window->findChild<QLabel*>("home.thisMac.none"), nullptr);
    EXPECT_EQ(window->findChild<QLabel*>("home.thisMac.address"), nullptr);
    EXPECT_EQ(button(window.get(), "home.thisMac.stopAll"), nullptr);
    button(window.get(), "home.thisMac.refresh")->click();
    EXPECT_EQ(h.calls, std::vector<std::string>{"refresh links"});

    // The window is already open and showing the empty list, so these new facts reach the page
    // through changed(). The widgets are looked up again afterwards instead of kept from before,
    // as the rows differ.
    h.interfaces = {{"eth0", "192.168.1.4", TransportKind::networkLink}};
    h.anyActive = true;
    h.changed();
    EXPECT_EQ(window->findChild<QLabel*>("home.thisMac.none"), nullptr);
    ASSERT_NE(window->findChild<QLabel*>("home.thisMac.address"), nullptr);
    EXPECT_EQ(window->findChild<QLabel*>("home.thisMac.address")->text().toStdString(),
              "eth0 \u00B7 192.168.1.4 \u00B7 " + homeText("sender.settings.local_network"));
    button(window.get(), "home.thisMac.stopAll")->click();
    button(window.get(), "home.thisMac.addIMac")->click();
    // The log is compared whole, so it proves order as well as content: the first refresh is still
    // in it, and one click on add gives both "add" and the guide for the new session 101, which
    // also becomes the selection.
    EXPECT_EQ(h.calls, (std::vector<std::string>{"refresh links", "stop all", "add", "guide pairing-101"}));
    EXPECT_EQ(h.home->root().currentSelection(), S::session(101));
}

TEST(HomeDetailPagesTest, TheStatusLinesButtonDoesWhatTheIssueNeeds) {
    // One row is one header state and the full log a single click must leave. For setupCheck the
    // issue makes no difference: none and localNetworkDenied both give a refresh. opensConnection
    // marks the rows where the click must also lead to the connection page.
    struct Case {
        HomeHeaderButton button;
        std::optional<I> issue;
        std::vector<std::string> calls;
        bool opensConnection;
    } cases[] = {
        {HomeHeaderButton::issueAction, I::bridgeInactive, {"settings network"}, false},
        {HomeHeaderButton::issueAction, I::noAddress, {"settings network"}, false},
        {HomeHeaderButton::issueAction, I::receiverUnavailable, {"connect 1"}, false},
        {HomeHeaderButton::issueAction, I::vpnBlocked, {"vpn 1"}, false},
        {HomeHeaderButton::issueAction, I::noPeer, {"refresh for check"}, true},
        {HomeHeaderButton::setupCheck, std::nullopt, {"refresh for check"}, true},
        {HomeHeaderButton::setupCheck, I::localNetworkDenied, {"refresh for check"}, true},
    };
    for (const auto& c : cases) {
        // A new home for each row starts with an empty log, so c.calls can be compared exactly.
        ScriptedHome h;
        h.sessions = {ScriptedHome::imac(1, "Den iMac", false)};
        h.sessions[0].line.button = c.button;
        h.sessions[0].line.issue = c.issue;
        h.sessions[0].line.buttonTitle = "Act";
        auto window = h.open();
        h.home->root().select(S::session(1));
        // The session is not active, so selecting it lands on its status page, where the header's
        // button is looked for.
        ASSERT_EQ(h.home->root().destination(), D::status(1));
        QPushButton* action = button(window.get(), "home.headerStatus.action");
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), "Act");
        action->click();
        EXPECT_EQ(h.calls, c.calls) << (c.issue ? toString(*c.issue) : "check");
        // The move to the connection page is waited for through the event loop rather than
        // expected right after the click. Rows with false make no claim about the destination.
        if (c.opensConnection) {
            ASSERT_TRUE(testing::processHomeEventsUntil(
                [&] { return h.home->root().destination() == D::onPage(1, HomePage::connection); }));
        }
    }
    // A desktop without network settings: the header says how to bring the
    // bridge up, under the button; where they open, nothing is said.
    for (bool missing : {true, false}) {
        ScriptedHome h;
        h.networkSettingsMissing = missing;
        h.sessions = {ScriptedHome::imac(1, "Den iMac", false)};
        h.sessions[0].line.button = HomeHeaderButton::issueAction;
        h.sessions[0].line.issue = I::bridgeInactive;
        h.sessions[0].line.buttonTitle = "Open Network Settings";
        auto window = h.open();
        h.home->root().select(S::session(1));
        QPushButton* action = button(window.get(), "home.headerStatus.action");
        ASSERT_NE(action, nullptr);
        action->click();
        auto* note = window->findChild<QLabel*>("home.headerStatus.note");
        ASSERT_NE(note, nullptr);
        // The label exists in both cases and only its visibility differs. isVisibleTo asks about
        // the label relative to the window, so the answer does not depend on the window itself
        // being on screen.
        EXPECT_EQ(note->isVisibleTo(window.get()), missing) << "missing " << missing;
        if (missing) {
            EXPECT_EQ(note->text(), QString::fromStdString(homeText("sender.home.network_no_settings")));
            // The comparison above takes its expected words from the same text table, so this one
            // checks that the words really name the command.
            EXPECT_NE(note->text().indexOf("nmcli"), -1);
            // The note has only just appeared; the layout needs some event rounds before its width
            // and height can be measured.
            for (int i = 0; i < 30; ++i) QApplication::processEvents();
            // The note wraps within the page: every line of it is inside the window.
            EXPECT_LE(note->mapTo(window.get(), QPoint(note->width(), note->height())).x(), window->width());
            // A wrapped label shorter than heightForWidth would cut off its last lines.
            EXPECT_GE(note->height(), note->heightForWidth(note->width()));
        }
    }
    // No button, no action.
    ScriptedHome quiet;
    quiet.sessions = {ScriptedHome::imac(1, "Den iMac", false)};
    auto window = quiet.open();
    quiet.home->root().select(S::session(1));
    EXPECT_EQ(button(window.get(), "home.headerStatus.action"), nullptr);
}

TEST(HomeDetailPagesTest, TheFirewallWarningShowsOnlyWhenRulesRefuseTheLinkAndOffersNoButton) {
    // No issue, a different issue, and the one that must show the warning: having an issue is not
    // enough by itself.
    for (auto issue : {std::optional<I>(), std::optional(I::noPeer), std::optional(I::localNetworkDenied)}) {
        ScriptedHome h;
        // Without motion the sound page is there straight after select(), so no clock has to be
        // advanced.
        h.reduceMotion = true;
        h.sessions = {ScriptedHome::imac(1, "Den iMac", true)};
        h.sessions[0].line.issue = issue;
        auto window = h.open(1000, 700);
        h.home->root().select(S::onPage(1, HomePage::sound));
        QWidget* warning = window->findChild<QWidget*>("home.localNetwork");
        ASSERT_EQ(warning != nullptr, issue == I::localNetworkDenied);
        EXPECT_NE(window->findChild<QWidget*>("home.page.sound"), nullptr);
        if (!warning) continue;
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        // Inset 28 plus the side margin of the pane's width.
        const int margin = 28 + int(std::max(0.0, (warning->width() - 780) / 2.0));
        // A warning 900 wide gives 28 + (900 - 780) / 2 = 88. At 780 or narrower the max keeps the
        // margin at 28, and the cast drops a half pixel, so 781 gives 28 too.
        EXPECT_EQ(warning->layout()->contentsMargins().left(), margin);
        // It offers no button: no settings pane opens a firewall's rules.
        for (auto* child : warning->findChildren<QWidget*>())
            EXPECT_EQ(dynamic_cast<KitButton*>(child), nullptr);
    }
}

TEST(HomeDetailPagesTest, ALeavingPageFadesUpBeforeTheNextShows) {
    ScriptedHome h;
    h.sessions = {ScriptedHome::imac(1, "Den iMac", true), ScriptedHome::imac(2, "Attic", false)};
    auto window = h.open();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();  // the window has arrived
    h.home->root().select(S::onPage(1, HomePage::keyboard));
    EXPECT_NE(window->findChild<QWidget*>("home.page.display"), nullptr);  // the display page leaves first
    h.clock->advance(100, 5);
    ASSERT_TRUE(testing::processHomeEventsUntil([&] { return window->findChild<QWidget*>("home.page.keyboard"); }));
    // Two widgets carry the movement: this one is shifted up while the old page leaves, and
    // home.detail.pages below it drops while the new page arrives.
    auto* pages = window->findChild<QWidget*>("home.detail.motion");

    h.home->root().select(S::onPage(1, HomePage::sound));
    EXPECT_NE(window->findChild<QWidget*>("home.page.keyboard"), nullptr);  // still on screen
    EXPECT_EQ(window->findChild<QWidget*>("home.page.sound"), nullptr);
    // 60 here and 40 below make the same 100 that completed the first change, so this stop falls
    // inside the fade. The offset must have left 0 but not passed -6.
    h.clock->advance(60, 5);
    EXPECT_LT(pages->y(), 0);  // moving up
    EXPECT_GE(pages->y(), -6);
    h.clock->advance(40, 5);
    ASSERT_TRUE(testing::processHomeEventsUntil([&] { return window->findChild<QWidget*>("home.page.sound"); }));
    // The offset must be back at 0 once the pages are swapped, or the new page would sit too high.
    EXPECT_EQ(pages->y(), 0);
    // The new page rises in with the kit's page change, then rests.
    auto* inner = window->findChild<QWidget*>("home.detail.pages");
    // The set is ordered, so its last element is the lowest position seen over the 400 units of
    // clock time. A value above 0 there proves the page really moved, which the resting position
    // of 0 alone would not.
    std::set<int> drops;
    for (int i = 0; i < 20; ++i) {
        h.clock->advance(20, 5);
        drops.insert(inner->y());
    }
    EXPECT_GT(*drops.rbegin(), 0);
    EXPECT_EQ(inner->y(), 0);

    // To a status page it never fades.
    h.home->root().select(S::session(2));
    // Checked with no clock advance and no event processing in between, so any fade would make
    // this fail.
    EXPECT_EQ(h.home->root().destination(), D::status(2));
    EXPECT_NE(window->findChild<QWidget*>("home.page.status"), nullptr);
}

TEST(HomeDetailPagesTest, UnderReducedMotionPagesChangeAtOnce) {
    ScriptedHome h;
    h.reduceMotion = true;
    h.sessions = {ScriptedHome::imac(1, "Den iMac", true)};
    auto window = h.open();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    // The second selection follows at once, with neither clock nor events moved, so a page still
    // leaving would show up as a missing sound page.
    h.home->root().select(S::onPage(1, HomePage::keyboard));
    h.home->root().select(S::onPage(1, HomePage::sound));
    EXPECT_NE(window->findChild<QWidget*>("home.page.sound"), nullptr);
}

}  // namespace
}  // namespace tarnwick
