/*
 * Feeds hand-made snapshots of sessions and receivers to the code that decides which notices to
 * raise, and compares what it returns. The deciders remember earlier calls, so the order of calls
 * within a test is part of what is checked. Times are plain numbers passed in, so nothing waits.
 * The later tests go through TarnNotices, which takes a struct of facts and a time; its helpers
 * for names and ready receivers are also called directly.
 */
#include <gtest/gtest.h>

#include "app/TarnNotices.hpp"

namespace tarnwick {
namespace {

using T = TransportKind;
using Obs = CableSwitchDecider::Observation;

// Both helpers use the same ID "S1", so successive steps count as one session. The last field
// tells whether the person stopped it.
Obs streaming(T link) { return {"S1", true, link, "Studio", false}; }
Obs stopped(bool byPerson = false) { return {"S1", false, T::networkLink, "Studio", byPerson}; }

// Each step is one evaluation of one session; the expected notices of that step.
TEST(CableSwitchDecider, Sequences) {
    const TarnNotice toUSB = Notices::CableSwitch{true, "Studio"};
    const TarnNotice toTB = Notices::CableSwitch{false, "Studio"};
    // A stopped step leaves the remembered cable alone even though it carries networkLink: bridge,
    // stopped, stopped, USB still gives the USB notice. A step that streams over the network does
    // end the comparison: bridge, network, USB gives none.
    const struct {
        const char* name;
        std::vector<std::pair<Obs, std::vector<TarnNotice>>> steps;
    } cases[] = {
        {"bridge to cable and back",
         {{streaming(T::thunderboltBridge), {}},
          {streaming(T::usbCable), {toUSB}},
          {streaming(T::thunderboltBridge), {toTB}}}},
        {"to and from the network",
         {{streaming(T::thunderboltBridge), {}}, {streaming(T::networkLink), {}}, {streaming(T::usbCable), {}}}},
        {"drop on a link failure, back on the other cable",
         {{streaming(T::thunderboltBridge), {}}, {stopped(), {}}, {stopped(), {}}, {streaming(T::usbCable), {toUSB}}}},
        {"stopped by the person is forgotten",
         {{streaming(T::thunderboltBridge), {}}, {stopped(true), {}}, {streaming(T::usbCable), {}}}},
        {"first sight records without a notice", {{streaming(T::usbCable), {}}, {streaming(T::usbCable), {}}}},
    };
    for (const auto& c : cases) {
        // A new decider for each case, so no case starts with the memory of the one before.
        CableSwitchDecider decider;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            EXPECT_EQ(decider.decide({c.steps[i].first}), c.steps[i].second) << c.name << " step " << i;
        }
    }
}

TEST(CableSwitchDecider, SessionsThatAreGoneDropOut) {
    CableSwitchDecider decider;
    decider.decide({streaming(T::thunderboltBridge)});
    // A session missing from the list is forgotten, unlike one that is listed as stopped. The USB
    // step that follows is a first sight and gives no notice.
    decider.decide({});
    EXPECT_TRUE(decider.decide({streaming(T::usbCable)}).empty());
}

TEST(IMacReadyDecider, AnnouncesEachAppearanceOnce) {
    IMacReadyDecider d;
    const std::vector<IMacReadyDecider::Receiver> present{{"K1", "Studio"}};
    const std::vector<TarnNotice> ready{Notices::IMacReady{"Studio"}};
    EXPECT_EQ(d.decide(present, false, false, false, 100), ready);
    EXPECT_TRUE(d.decide(present, false, false, false, 101).empty());
    // Away for 59 s: not new.
    d.decide({}, false, false, false, 110);
    // The absence counts from the first call without the receiver, at 110, which gives 59. Counted
    // from the last sighting at 101 it would be 68 and bring a notice.
    EXPECT_TRUE(d.decide(present, false, false, false, 169).empty());
    // Away for 60 s: new again.
    d.decide({}, false, false, false, 200);
    d.decide({}, false, false, false, 230);  // the earlier time is kept
    // 260 - 200 is exactly 60, which is enough. Counted from the second empty call at 230 it would
    // be only 30.
    EXPECT_EQ(d.decide(present, false, false, false, 260), ready);
}

TEST(IMacReadyDecider, QuietConditions) {
    const std::vector<IMacReadyDecider::Receiver> present{{"K1", "Studio"}};
    // Being on a cable or busy swallows the notice but still marks the receiver as seen, so it
    // isn't announced late once things are quiet.
    for (auto [onCable, busy] : {std::pair{true, false}, std::pair{false, true}}) {
        IMacReadyDecider d;
        EXPECT_TRUE(d.decide(present, onCable, busy, false, 100).empty());
        EXPECT_TRUE(d.decide(present, false, false, false, 101).empty());  // that appearance stays seen
    }
    IMacReadyDecider d;
    // The setup window only postpones: the appearance isn't marked as seen, so the notice comes
    // with the next call that finds the window gone.
    EXPECT_TRUE(d.decide(present, false, false, true, 100).empty());  // setup window showing
    EXPECT_EQ(d.decide(present, false, false, false, 101), std::vector<TarnNotice>{Notices::IMacReady{"Studio"}});
}

TEST(TarnNotices, DisplayNames) {
    using L = DisplaySenderLanguage;
    // The candidate is tried first, then the family, then plain "iMac". Each is trimmed, and blank
    // text and address literals are passed over, including IPv6 with a zone such as "fe80::1%en5".
    // A host name like "Studio-2.local" is kept.
    const struct {
        std::optional<std::string> candidate, family;
        std::string name;
    } cases[] = {
        {" Studio \n", "iMac (24-inch)", "Studio"},
        {"", "iMac (24-inch)", "iMac (24-inch)"},
        {"   ", std::nullopt, "iMac"},
        {"192.168.1.20", " iMac Pro ", "iMac Pro"},
        {"fe80::1%en5", std::nullopt, "iMac"},
        {"2001:db8::1", "10.0.0.1", "iMac"},
        {std::nullopt, std::nullopt, "iMac"},
        {"Studio-2.local", std::nullopt, "Studio-2.local"},
    };
    for (const auto& c : cases) EXPECT_EQ(imacDisplayName(c.candidate, c.family, L::english), c.name);
    EXPECT_TRUE(isAddressLiteral("169.254.3.4"));
    EXPECT_FALSE(isAddressLiteral("Studio"));
}

// The connected flag follows `streaming`, so passing false gives an idle session that can count as
// ready.
NoticeFacts oneSession(T link, bool streaming = true) {
    NoticeFacts f;
    NoticeSessionFacts s;
    s.id = "A1B2";
    s.isStreaming = streaming;
    s.isConnected = streaming;
    s.transport = link;
    s.receiverIP = "169.254.1.2";
    s.candidateName = "Studio";
    f.sessions.push_back(s);
    return f;
}

TEST(TarnNotices, StartDoesNothingUnderATestHarness) {
    int registrations = 0;
    NoticeDelivery::Operations ops;
    // Counts calls, so the zero below shows that start() went no further than its check for the
    // harness.
    ops.registerCategories = [&](auto) { ++registrations; };
    auto delivery = std::make_shared<NoticeDelivery>(ops);
    TarnNotices notices(delivery);
    notices.start([] {}, [](const std::string&) {});
    EXPECT_FALSE(delivery->isActivated());
    EXPECT_EQ(registrations, 0);
}

TEST(TarnNotices, TheMainWindowShowingDropsCableNoticesButKeepsTheMemory) {
    TarnNotices notices(std::make_shared<NoticeDelivery>(NoticeDelivery::Operations{}));
    // Records the bridge at time 1. The call at time 2 returns nothing because the window is
    // showing, yet it records USB, so at time 3 the link is no longer a change.
    notices.decide(oneSession(T::thunderboltBridge), 1);
    auto facts = oneSession(T::usbCable);
    facts.mainWindowShowing = true;
    EXPECT_TRUE(notices.decide(facts, 2).empty());
    facts.mainWindowShowing = false;
    EXPECT_TRUE(notices.decide(facts, 3).empty());  // no notice later for that switch
}

TEST(TarnNotices, ReadyReceiversMatchDiscoveredIMacs) {
    auto facts = oneSession(T::usbCable, false);
    EXPECT_TRUE(TarnNotices::readyReceivers(facts).empty());  // nothing discovered
    // The session's address equals one of R2's two address fields and neither of R1's. The result
    // is keyed by the session's ID, not by the receiver's.
    facts.discoveredReceivers = {{"R1", "10.0.0.9", "", ""}, {"R2", "", "169.254.1.2", ""}};
    auto receivers = TarnNotices::readyReceivers(facts);
    ASSERT_EQ(receivers.size(), 1u);
    EXPECT_EQ(receivers[0].key, "A1B2");
    EXPECT_EQ(receivers[0].name, "Studio");
    facts.sessions[0].receiverIP = " ";
    EXPECT_TRUE(TarnNotices::readyReceivers(facts).empty());  // no address, not connected
    // With a blank address the match now comes from the selected receiver's ID while the session
    // is connected.
    facts.sessions[0].isConnected = true;
    facts.sessions[0].selectedReceiverID = "R1";
    EXPECT_EQ(TarnNotices::readyReceivers(facts).size(), 1u);

    TarnNotices notices(std::make_shared<NoticeDelivery>(NoticeDelivery::Operations{}));
    EXPECT_TRUE(notices.decide(facts, 1).empty());  // busy: connected
}

}  // namespace
}  // namespace tarnwick
