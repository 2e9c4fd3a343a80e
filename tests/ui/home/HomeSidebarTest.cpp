/*
 * Checks the functions that decide the sidebar's words, rows and actions, with no widget involved.
 * Most tests walk a table of inputs and expected results. Expected words mostly come from the
 * shipped texts by key, so rewording a text breaks nothing, while choosing the wrong key does. The
 * sessions come from one helper that sets just the facts these functions look at.
 */
#include "ui/home/HomeSidebar.hpp"

#include <gtest/gtest.h>

#include "tests/ui/home/HomeText.hpp"
#include "ui/home/HomeCableAction.hpp"
#include "ui/home/HomeLocalNetwork.hpp"
#include "ui/home/HomeThisMac.hpp"

namespace tarnwick {
namespace {

using testing::en;
using testing::homeText;

// Streaming implies a receiver, so session(true, false) has one as well. The key matters only
// where a test must tell sessions apart.
HomeRootSession session(bool streaming, bool receiver, std::string key = "k") {
    HomeRootSession s;
    s.facts.hasReceiver = receiver || streaming;
    s.facts.active = streaming;
    s.streaming = streaming;
    s.key = std::move(key);
    return s;
}

// Sessions without a receiver count as no iMac, however many there are. With a receiver known, the
// summary counts streaming sessions only: two streaming and one idle give "2" and the plural text.
TEST(HomeSidebarTest, ThisMacSummaryAndTheSetUpRow) {
    struct Case {
        std::vector<HomeRootSession> sessions;
        std::string summary;
        HomeSetUpRow setUp;
    } cases[] = {
        {{}, homeText("sender.home.this_mac_no_imac"), HomeSetUpRow::firstRun},
        {{session(false, false), session(false, false)}, homeText("sender.home.this_mac_no_imac"), HomeSetUpRow::firstRun},
        {{session(false, false), session(false, true)}, homeText("sender.v4.not_sending"), HomeSetUpRow::addIMac},
        {{session(true, true), session(false, true)}, homeText("sender.home.sending_to", {{"count", "1"}}),
         HomeSetUpRow::addIMac},
        {{session(true, true), session(false, true), session(true, true)},
         homeText("sender.home.sending_to_many", {{"count", "2"}}), HomeSetUpRow::addIMac},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(thisMacSummary(c.sessions, en), c.summary) << c.sessions.size();
        EXPECT_EQ(homeSetUpRow(c.sessions), c.setUp) << c.sessions.size();
        // The add row and a known receiver must go together, so the expected row doubles as the
        // expected answer.
        EXPECT_EQ(anyHomeReceiver(c.sessions), c.setUp == HomeSetUpRow::addIMac);
    }
    // Both sides of the comparison above use the same lookup, so a text that lost its count would
    // still match itself. This looks for the digit directly.
    EXPECT_NE(homeText("sender.home.sending_to_many", {{"count", "2"}}).find('2'), std::string::npos);
}

TEST(HomeSidebarTest, LiveDetailNamesTheLinkAndGroupsFollowLiveOrTrouble) {
    const HomeSummary live{homeText("sender.panel.live"), HomeStatusTone::live, true};
    const HomeSummary idle{homeText("sender.panel.not_connected"), HomeStatusTone::none, false};
    const std::string dot = " \u00B7 ";
    EXPECT_EQ(sidebarSessionDetail(live, TarnHomeCable::usbA, en), live.text + dot + homeText("sender.connection.usb_link"));
    EXPECT_EQ(sidebarSessionDetail(live, TarnHomeCable::thunderbolt3, en),
              live.text + dot + homeText("sender.connection.thunderbolt_short"));
    EXPECT_EQ(sidebarSessionDetail(live, TarnHomeCable::network, en),
              live.text + dot + homeText("sender.connection.local_network"));
    // Only a live summary names its link: the cable is passed here too and left out.
    EXPECT_EQ(sidebarSessionDetail(idle, TarnHomeCable::usbA, en), idle.text);

    // Streaming and a problem count by phase alone. An idle session counts only when the second
    // argument is true, and connecting without it does not.
    EXPECT_TRUE(homeLiveOrProblem(PanelPhase::streaming, false));
    EXPECT_TRUE(homeLiveOrProblem(PanelPhase::problem, false));
    EXPECT_TRUE(homeLiveOrProblem(PanelPhase::idle, true));
    EXPECT_FALSE(homeLiveOrProblem(PanelPhase::connecting, false));
    EXPECT_FALSE(homeLiveOrProblem(PanelPhase::idle, false));

    // The set-up check follows the first streaming session, else the first.
    EXPECT_FALSE(setupCheckSubject({}).has_value());
    EXPECT_EQ(setupCheckSubject({session(false, true, "a"), session(true, true, "b")})->key, "b");
    EXPECT_EQ(setupCheckSubject({session(false, true, "a"), session(false, true, "b")})->key, "a");
    EXPECT_EQ(homePageGlyph(HomePage::connection), TarnGlyph::cable);
}

// The lead-in must come first, after blanks at most, and must be closed. Then it becomes the title
// without its marks and the trimmed rest the body, where later marks stay. In other cases the
// whole text is the title, marks included, and the body is empty.
TEST(HomeSidebarTest, LocalNetworkExplanationSplitsAtItsLeadIn) {
    struct Case {
        const char* explanation;
        LocalNetworkDeniedTexts expected;
    } cases[] = {
        {"**Access is off.** The app cannot reach the iMac.", {"Access is off.", "The app cannot reach the iMac."}},
        {"No marks at all.", {"No marks at all.", ""}},
        {"Words first **then bold** and more.", {"Words first **then bold** and more.", ""}},
        {"**Lead** body with **more** marks\t", {"Lead", "body with **more** marks"}},
        {" \t**Lead**", {"Lead", ""}},
        {"**unclosed lead", {"**unclosed lead", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitLocalNetworkExplanation(c.explanation), c.expected) << c.explanation;
    // The shipped texts carry a lead-in in every language.
    for (auto language : {DisplaySenderLanguage::english, DisplaySenderLanguage::german, DisplaySenderLanguage::french,
                          DisplaySenderLanguage::italian, DisplaySenderLanguage::chinese}) {
        const auto texts = localNetworkDeniedTexts(language);
        // An empty body would mean that the translation has no lead-in, because the split then
        // puts everything into the title.
        EXPECT_FALSE(texts.body.empty());
        EXPECT_EQ(texts.title.find("**"), std::string::npos);
        // The brand placeholder must be filled in by now.
        EXPECT_EQ(texts.body.find("%{brand}"), std::string::npos);
    }
}

TEST(HomeSidebarTest, ThisMacAddressesAndMargins) {
    EXPECT_EQ(thisMacAddressLine({"eth0", "192.168.1.4", TransportKind::networkLink}, en),
              "eth0 \u00B7 192.168.1.4 \u00B7 " + homeText("sender.settings.local_network"));
    EXPECT_EQ(thisMacAddressLine({"usb0", "169.254.3.2", TransportKind::usbCable}, en),
              "usb0 \u00B7 169.254.3.2 \u00B7 " + homeText("sender.settings.usb_cable"));
    EXPECT_EQ(thisMacAddressLine({"tb0", "169.254.9.1", TransportKind::thunderboltBridge},
                                 DisplaySenderLanguage::german),
              "tb0 \u00B7 169.254.9.1 \u00B7 Thunderbolt Bridge");
    EXPECT_EQ(homeSideMargin(700), 0);
    EXPECT_EQ(homeSideMargin(780), 0);
    // The content is at most 780 wide and centred: (1000 - 780) / 2 = 110 on each side. Up to 780
    // it takes the full width, and the margin stops at 0 instead of going negative.
    EXPECT_EQ(homeSideMargin(1000), 110);
}

TEST(HomeSidebarTest, EachIssueHasItsCableAction) {
    using I = CableGuide::Issue;
    using A = HomeCableAction;
    // The loop runs over this table, not over the enum, so a new issue is checked only once it has
    // a row here.
    const std::pair<I, A> cases[] = {
        {I::noPeer, A::setupCheck},           {I::bridgeInactive, A::networkSettings},
        {I::noAddress, A::networkSettings},   {I::wrongInterface, A::setupCheck},
        {I::noReceiver, A::setupCheck},       {I::receiverUnavailable, A::connectAgain},
        {I::sessionFailed, A::connectAgain},  {I::vpnBlocked, A::openVPN},
        {I::localNetworkDenied, A::privacySettings},
    };
    for (const auto& [issue, action] : cases) EXPECT_EQ(homeCableAction(issue), action) << toString(issue);
}

}  // namespace
}  // namespace tarnwick
