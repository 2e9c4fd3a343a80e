// What each body card says and does: the problem card's two faces and its
// detail rules (the time after a minute), iMac only with the lid closed and
// open, open drive files, the locked and asking cards, and the row's status
// line.

#include <gtest/gtest.h>

#include "ui/panel/PanelCards.hpp"

namespace tarnwick {
namespace {

using Action = PanelCard::Action;

PanelSession named(const std::string& name, PanelPhase phase) {
    PanelSession s;
    s.id = "s";
    s.name = name;
    s.phase = phase;
    return s;
}

PanelCardFacts factsAt(double now) {
    PanelCardFacts facts;
    facts.now = now;
    facts.shortTime = [](double at) { return "T" + std::to_string(static_cast<int>(at)); };
    return facts;
}

class PanelCardsTest : public ::testing::Test {
protected:
    PanelCopy copy{DisplaySenderLanguage::english};
    PanelCard card(PanelBody::Kind kind, const PanelSession& s, const PanelCardFacts& facts = factsAt(0)) {
        auto c = panelCard({kind, s}, copy, facts);
        EXPECT_TRUE(c.has_value());
        return c.value_or(PanelCard{});
    }
};

TEST_F(PanelCardsTest, TheProblemCardAsksForTheSetupCheckAfterAFailedRetry) {
    auto first = named("Den", PanelPhase::problem);
    first.reach = LinkReach::pictured;
    auto again = first;
    again.failedRetries = 1;
    again.problemHeadline = "Cable loose";
    auto headed = first;
    headed.problemHeadline = "Cable loose";
    struct Case {
        PanelSession session;
        std::string title;
        TarnGlyph glyph;
        std::string button;
        Action action;
    } cases[] = {{first, copy.pictureStopped, TarnGlyph::reconnect, copy.tryAgain, Action::connect},
                 {headed, "Cable loose", TarnGlyph::reconnect, copy.tryAgain, Action::connect},
                 {again, copy.stillNoPicture, TarnGlyph::check, copy.runSetupCheck, Action::runSetupCheck}};
    for (const auto& c : cases) {
        const PanelCard k = card(PanelBody::Kind::problem, c.session);
        EXPECT_EQ(k.title, c.title);
        EXPECT_EQ(k.glyph, c.glyph) << c.title;
        EXPECT_EQ(k.button, c.button) << c.title;
        EXPECT_EQ(k.action, c.action) << c.title;
    }
}

TEST_F(PanelCardsTest, TheProblemDetailTakesTheFirstRuleThatApplies) {
    const double since = 1'000'000;
    auto s = named("Den", PanelPhase::problem);
    s.problemSince = since;
    s.reach = LinkReach::pictured;
    auto foreignAdvice = s;
    foreignAdvice.problemAdvice = "Check the other one";
    auto ownAdvice = s;
    ownAdvice.problemAdvice = "Wake Den up";
    auto retried = s;
    retried.failedRetries = 2;
    auto fill = [](const std::string& text, LocalizationArguments args) { return fillPlaceholders(text, args); };
    struct Case {
        PanelSession session;
        double now;
        std::string detail;
    } cases[] = {
        {s, since + 59, fill(copy.pictureStoppedAdvice, {{"name", "Den"}})},
        {s, since + 60, fill(copy.pictureStoppedAt, {{"name", "Den"}, {"time", "T1000000"}})},
        {foreignAdvice, since, fill(copy.pictureStoppedAdvice, {{"name", "Den"}})},
        {ownAdvice, since + 600, "Wake Den up"},
        {retried, since + 600, fill(copy.setupCheckAdvice, {{"name", "Den"}})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(card(PanelBody::Kind::problem, c.session, factsAt(c.now)).detail, c.detail) << c.now;
}

TEST_F(PanelCardsTest, ANameHoldingAPlaceholderStaysAsItIs) {
    auto s = named("%{time} iMac", PanelPhase::problem);
    s.problemSince = 0;
    s.reach = LinkReach::pictured;
    const std::string detail = card(PanelBody::Kind::problem, s, factsAt(120)).detail;
    EXPECT_NE(detail.find("%{time} iMac"), std::string::npos) << detail;
    EXPECT_NE(detail.find("T0"), std::string::npos) << detail;

    auto only = named("%{keys}", PanelPhase::streaming);
    EXPECT_NE(card(PanelBody::Kind::imacOnly, only).detail.find("Everything is on %{keys}"), std::string::npos);
}

// The detail says only what is true of the link: a picture is lost only when
// one went out, the iMac is plugged in only on a cable, and a dial nobody
// answered says so on its own link.
TEST_F(PanelCardsTest, TheProblemDetailSaysHowFarTheLinkCame) {
    const double since = 1'000'000;
    auto fill = [](const std::string& text) {
        return fillPlaceholders(text, {{"name", "Den"}, {"time", "T1000000"}});
    };
    struct Case {
        LinkReach reach;
        bool overNetwork;
        double after;
        std::string title, detail;
    } cases[] = {
        {LinkReach::unreached, true, 0, copy.cantReach, fill(copy.unreachedNetworkAdvice)},
        {LinkReach::unreached, false, 0, copy.cantReach, fill(copy.unreachedCableAdvice)},
        {LinkReach::unreached, true, 600, copy.cantReach, fill(copy.unreachedNetworkAdvice)},
        {LinkReach::answered, true, 0, copy.pictureStopped, fill(copy.noPictureAdvice)},
        {LinkReach::answered, false, 600, copy.pictureStopped, fill(copy.noPictureAdvice)},
        {LinkReach::pictured, true, 0, copy.pictureStopped, fill(copy.pictureLostAdvice)},
        {LinkReach::pictured, true, 60, copy.pictureStopped, fill(copy.pictureLostAt)},
        {LinkReach::pictured, false, 0, copy.pictureStopped, fill(copy.pictureStoppedAdvice)},
        {LinkReach::pictured, false, 60, copy.pictureStopped, fill(copy.pictureStoppedAt)},
    };
    for (const auto& c : cases) {
        auto s = named("Den", PanelPhase::problem);
        s.problemSince = since;
        s.reach = c.reach;
        s.overNetwork = c.overNetwork;
        const PanelCard k = card(PanelBody::Kind::problem, s, factsAt(since + c.after));
        EXPECT_EQ(k.title, c.title) << int(c.reach) << c.overNetwork << c.after;
        EXPECT_EQ(k.detail, c.detail) << int(c.reach) << c.overNetwork << c.after;
        EXPECT_EQ(k.detail.find("%{"), std::string::npos) << k.detail;
    }
    EXPECT_EQ(copy.unreachedNetworkAdvice.find("plugged"), std::string::npos);
    EXPECT_EQ(copy.pictureLostAdvice.find("plugged"), std::string::npos);
}

// Rules refuse the link: the card names the firewall and dials again.
TEST_F(PanelCardsTest, TheFirewallCardTriesAgain) {
    for (const bool overNetwork : {true, false}) {
        auto s = named("Den", PanelPhase::problem);
        s.cableIssue = CableGuide::Issue::localNetworkDenied;
        s.overNetwork = overNetwork;
        const PanelCard refused = card(PanelBody::Kind::localNetwork, s);
        EXPECT_EQ(refused.title, copy.localNetworkTitle);
        EXPECT_EQ(refused.detail, copy.localNetworkDetail);
        EXPECT_EQ(refused.button, copy.tryAgain);
        EXPECT_EQ(refused.action, Action::connect);
        EXPECT_TRUE(refused.buttonEnabled);
    }
}

TEST_F(PanelCardsTest, IMacOnlyWithTheLidClosedCannotBeLeft) {
    auto open = named("Den", PanelPhase::streaming);
    auto closed = open;
    closed.lidClosed = true;
    const PanelCard shut = card(PanelBody::Kind::imacOnly, closed);
    EXPECT_EQ(shut.button, copy.lidOpen);
    EXPECT_FALSE(shut.buttonEnabled);
    EXPECT_EQ(shut.detail, copy.lidClosed + ". " + copy.lidOpenHint);
    const PanelCard back = card(PanelBody::Kind::imacOnly, open);
    // The hot key as this keyboard's caps name it.
    EXPECT_NE(back.detail.find(fillPlaceholders(copy.imacOnlyHint, {{"keys", "Ctrl+Alt+Super+B"}})), std::string::npos)
        << back.detail;
    EXPECT_EQ(back.button, copy.imacOnlyBack);
    EXPECT_TRUE(back.buttonEnabled);
    EXPECT_TRUE(back.defaultButton);
    EXPECT_EQ(back.action, Action::setExtend);
    EXPECT_FALSE(back.showsTile);
}

TEST_F(PanelCardsTest, KindsWithoutAButton) {
    const auto s = named("Den", PanelPhase::streaming);
    const PanelCard files = card(PanelBody::Kind::filesOpen, s);
    EXPECT_EQ(files.action, Action::disconnect) << "the files card repeats the disconnect";
    EXPECT_EQ(files.button, copy.tryAgain);
    const PanelCard locked = card(PanelBody::Kind::imacLocked, s);
    EXPECT_EQ(locked.more, copy.imacLockedMore);
    EXPECT_EQ(locked.action, Action::none);
    EXPECT_EQ(locked.glyph, TarnGlyph::lock);
    const PanelCard asking = card(PanelBody::Kind::imacAsking, s);
    EXPECT_TRUE(asking.button.empty());
    EXPECT_EQ(asking.glyph, TarnGlyph::display);
    for (auto kind : {PanelBody::Kind::live, PanelBody::Kind::connecting, PanelBody::Kind::ready})
        EXPECT_FALSE(panelCard({kind, s}, copy, factsAt(0)).has_value());
    EXPECT_FALSE(panelCard({PanelBody::Kind::screenRecording, s}, copy, factsAt(0)).has_value())
        << "no card without the issue";
    PanelCardFacts withIssue = factsAt(0);
    withIssue.permissionIssue = PanelPermissionIssue{"t", "d", "", TarnPermission::screenRecording};
    const PanelCard rec = *panelCard({PanelBody::Kind::screenRecording, std::nullopt}, copy, withIssue);
    EXPECT_EQ(rec.button, copy.openSystemSettings) << "an empty fix falls back";
    EXPECT_EQ(rec.permission, TarnPermission::screenRecording);
}

TEST_F(PanelCardsTest, TheRowsStatusLineByPhase) {
    auto live = named("Den", PanelPhase::streaming);
    live.subtitle = "Thunderbolt \u00B7 5K 60 Hz";
    auto bare = live;
    bare.subtitle = "Live";
    auto worded = live;
    worded.subtitle = "Live \u00B7 5K";
    auto locked = live;
    locked.receiverCondition = 0x01;
    auto asking = locked;
    asking.iMacAsking = true;
    auto cable = named("Den", PanelPhase::problem);
    cable.cableIssue = CableGuide::Issue::localNetworkDenied;
    cable.problemHeadline = "Headline";
    auto headline = named("Den", PanelPhase::problem);
    headline.problemHeadline = "Headline";
    auto keyring = named("Den", PanelPhase::connecting);
    keyring.waitingForKeyring = true;
    auto dialling = named("Den", PanelPhase::connecting);
    auto linked = dialling;
    linked.connectingStep = 1;
    struct Case {
        PanelSession session;
        PanelRowPhase phase;
        std::string line;
    } cases[] = {
        {live, PanelRowPhase::live, fillPlaceholders(copy.liveLine, {{"summary", live.subtitle}})},
        {bare, PanelRowPhase::live, copy.live},
        {worded, PanelRowPhase::live, "Live \u00B7 5K"},
        {locked, PanelRowPhase::live, copy.imacLockedState},
        {asking, PanelRowPhase::live, copy.imacAskingState},
        {cable, PanelRowPhase::problem, copy.attention},
        {headline, PanelRowPhase::problem, "Headline"},
        {named("Den", PanelPhase::problem), PanelRowPhase::problem, copy.cantReach},
        {dialling, PanelRowPhase::connecting, copy.dialling},
        {linked, PanelRowPhase::connecting, copy.addingDisplay},
        {keyring, PanelRowPhase::connecting, copy.answerKeyring},
        {live, PanelRowPhase::leaving, copy.clickToConnect},
    };
    for (const auto& c : cases) EXPECT_EQ(panelRowStatusLine(c.session, c.phase, copy), c.line) << c.session.subtitle;
}

}  // namespace
}  // namespace tarnwick
