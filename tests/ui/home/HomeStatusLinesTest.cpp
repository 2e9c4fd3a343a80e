/*
 * Checks the functions that turn facts about the cable, the session and the connection phase into
 * the home window's words, tones and header button. Most tests are tables in which a row names the
 * facts and the expected result. Expected texts are mostly looked up by key or built by the same
 * cable line functions, so rewording a translation does not break them, while choosing another
 * line does. bridgeUp() is the working cable that the status line, header button and address tests
 * share.
 */
#include "ui/home/HomeStatusLines.hpp"

#include <gtest/gtest.h>

#include "discovery/CableNudgeLines.hpp"
#include "tests/ui/home/HomeText.hpp"

namespace tarnwick {
namespace {

using testing::en;
using testing::homeText;

// The model matters only over the Thunderbolt bridge. An iMac with the number 18 counts as
// Thunderbolt 3 and one with 17 as Thunderbolt 2; an unreadable or absent model falls back to
// Thunderbolt 2. "Mac13,1" is Thunderbolt 3 despite its lower number, so the limit applies to the
// iMac names alone. USB and network ignore the model.
TEST(HomeStatusLinesTest, CableKind) {
    struct Case {
        TransportKind kind;
        std::optional<std::string> model;
        TarnHomeCable expected;
        const char* labelKey;
    } cases[] = {
        {TransportKind::thunderboltBridge, "iMac18,3", TarnHomeCable::thunderbolt3, "sender.home.cable_thunderbolt3"},
        {TransportKind::thunderboltBridge, "iMac17,1", TarnHomeCable::thunderbolt2, "sender.home.cable_thunderbolt2"},
        {TransportKind::thunderboltBridge, "iMacXY", TarnHomeCable::thunderbolt2, "sender.home.cable_thunderbolt2"},
        {TransportKind::thunderboltBridge, "Mac13,1", TarnHomeCable::thunderbolt3, "sender.home.cable_thunderbolt3"},
        {TransportKind::thunderboltBridge, std::nullopt, TarnHomeCable::thunderbolt2, "sender.home.cable_thunderbolt2"},
        {TransportKind::usbCable, "iMac18,3", TarnHomeCable::usbA, "sender.home.cable_usbA"},
        {TransportKind::networkLink, "iMac18,3", TarnHomeCable::network, "sender.home.cable_network"},
    };
    for (const auto& c : cases) {
        const TarnHomeCable cable = tarnHomeCable(c.kind, c.model);
        EXPECT_EQ(cable, c.expected) << c.model.value_or("none");
        EXPECT_EQ(homeCableLabelKey(cable), c.labelKey);
    }
    // A live network session never reads as a Thunderbolt cable.
    EXPECT_EQ(homeText("sender.home.cable_network"), homeText("sender.connection.local_network"));
}

// A bridge with a peer, an active link and an address: the state in which the cable itself calls
// for no advice.
CableMonitor::State bridgeUp() {
    CableMonitor::State s;
    s.peers = {"peer"};
    s.bridgeActive = true;
    s.bridgeIPs = {"169.254.1.2"};
    return s;
}

TEST(HomeStatusLinesTest, StatusLinePrecedence) {
    // The same family name as base.receiverFamily below, so the expected lines carry the device
    // name that the function works out for itself.
    const std::string device = cableNudgeDeviceName(std::string("iMac"));
    // The healthy starting point: receiver present and bridge up. Each row changes only what its
    // case is about.
    HomeStatusFacts base;
    base.hasReceiver = true;
    base.receiverFamily = "iMac";
    base.cable = bridgeUp();
    // The headline is present in all rows, yet the first one expects the waiting line, so the text
    // may show only in the problem phase.
    base.problemHeadline = "The display could not be made.";
    struct Case {
        const char* what;
        std::function<void(HomeStatusFacts&)> set;
        std::string expected;
    } cases[] = {
        {"ready on a working cable: waiting line", [](auto&) {}, cableNudgeWaitingLine(en, device)},
        {"dialling", [](auto& f) { f.phase = PanelPhase::connecting; }, homeText("sender.panel.connecting")},
        {"linked, the display on its way",
         [](auto& f) {
             f.phase = PanelPhase::connecting;
             // The step separates the two connecting texts: without it the line is the plain
             // connecting one of the row above, and with step 1 it speaks of adding the display.
             f.connectingStep = 1;
         },
         homeText("sender.panel.adding_display")},
        {"connecting waits at the keyring's prompt",
         [](auto& f) {
             f.phase = PanelPhase::connecting;
             f.waitingForKeyring = true;
         },
         homeText("sender.panel.answer_keyring")},
        {"adapter silent wins over connecting",
         [](auto& f) {
             f.phase = PanelPhase::connecting;
             // A silent adapter outranks both connecting and a problem, but a cable issue outranks
             // the adapter, as the next rows show.
             f.health = ThunderboltHealth::State::adapterNotResponding;
         },
         homeText("sender.cable.adapterNotResponding")},
        {"problem: the status text's headline", [](auto& f) { f.phase = PanelPhase::problem; }, base.problemHeadline},
        {"adapter silent wins over a problem",
         [](auto& f) {
             f.phase = PanelPhase::problem;
             f.health = ThunderboltHealth::State::adapterNotResponding;
         },
         homeText("sender.cable.adapterNotResponding")},
        {"but not over a cable issue",
         [](auto& f) {
             f.issue = CableGuide::Issue::noPeer;
             f.health = ThunderboltHealth::State::adapterNotResponding;
         },
         CableGuide::text(CableGuide::Issue::noPeer, en, {})},
        {"live over USB with the adapter silent",
         [](auto& f) {
             f.phase = PanelPhase::streaming;
             // While streaming over USB the silent adapter gets its own text, which differs from
             // the one used when nothing is streaming.
             f.transport = TransportKind::usbCable;
             f.health = ThunderboltHealth::State::adapterNotResponding;
         },
         homeText("sender.cable.adapterNotRespondingUsingUSB")},
        {"no receiver", [](auto& f) { f.hasReceiver = false; }, homeText("sender.v4.cable_wake_no_adapter")},
        {"stopped by the person", [](auto& f) { f.waitingForUser = true; }, homeText("sender.v4.stopped_line")},
        {"bridge without an address, nudging: asking line",
         [](auto& f) {
             // Clearing the cable removes the address that bridgeUp() gave. With it in place the
             // waiting line would be chosen, as in the first row.
             f.cable = {};
             f.wake = CableWakeState::nudging;
         },
         cableNudgeAskingLine(en, device)},
        {"nudges done: sleep hint",
         [](auto& f) {
             f.cable = {};
             f.wake = CableWakeState::nudgesDone;
         },
         cableNudgeSleepHintLine(en, device)},
        {"stuck, the iMac asks for a replug",
         [](auto& f) {
             f.cable = {};
             f.wake = CableWakeState::nudging;
             // Three facts compete here. The advice to replug wins over both the asking line for
             // nudging and the silent adapter.
             f.iMacAdvisesReplug = true;
             f.health = ThunderboltHealth::State::adapterNotResponding;
         },
         homeText("sender.cable.bridgeInactiveReconnect")},
        {"busy iMac, nudges done",
         [](auto& f) {
             f.cable = {};
             f.wake = CableWakeState::nudgesDone;
             // The same state without the busy flag gives the sleep hint two rows above; a busy
             // iMac turns it into the waiting text.
             f.iMacBusy = true;
         },
         homeText("sender.cable.bridgeInactiveWaiting")},
        {"local network denied: the model's not-connected line",
         [](auto& f) {
             f.issue = CableGuide::Issue::localNetworkDenied;
             // The model and the 5120 by 2880 panel together name the 27-inch 5K model in the
             // line. The last row leaves them out and gets the line without a model.
             f.model = "iMac19,1";
             f.panelWidth = 5120;
             f.panelHeight = 2880;
         },
         LocalizationStore::shared().text("sender.home.model_not_connected", en,
                                          {{"model", homeText("sender.home.model_27_5k")}})},
        {"local network denied, unknown model",
         [](auto& f) { f.issue = CableGuide::Issue::localNetworkDenied; }, homeText("sender.panel.not_connected")},
    };
    for (const auto& c : cases) {
        // Each row works on its own copy, so its changes do not leak into the next.
        HomeStatusFacts f = base;
        c.set(f);
        EXPECT_EQ(homeStatusLine(f, en), c.expected) << c.what;
    }
}

TEST(HomeStatusLinesTest, Steps) {
    using P = HomeStepProgress;
    struct Case {
        int step;
        P found, adding, picture;
    } cases[] = {{0, P::working, P::waiting, P::waiting}, {1, P::done, P::working, P::waiting},
                 {2, P::done, P::done, P::working}};
    // Exactly one line is working at any step: those before it are done and those after it wait.
    // At step 1 that reads done, working, waiting.
    for (const auto& c : cases) {
        auto lines = homeStepLines(c.step, en);
        // Stops the test here when the count is wrong, because the lines are indexed next.
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], (HomeStep{homeText("sender.panel.step_found"), c.found})) << c.step;
        EXPECT_EQ(lines[1].progress, c.adding) << c.step;
        EXPECT_EQ(lines[2].progress, c.picture) << c.step;
    }
}

// One set of facts is changed step by step, so the order of the lines matters: each expectation
// also depends on what was set before it.
TEST(HomeStatusLinesTest, HeaderButton) {
    HomeStatusFacts f;
    EXPECT_EQ(homeHeaderButton(f), HomeHeaderButton::none);  // bridge, no address, nudges not done
    f.wake = CableWakeState::nudgesDone;
    EXPECT_EQ(homeHeaderButton(f), HomeHeaderButton::setupCheck);
    // The finished nudges are still set, but they concern the bridge; over USB no setup check is
    // offered.
    f.transport = TransportKind::usbCable;
    EXPECT_EQ(homeHeaderButton(f), HomeHeaderButton::none);
    f.transport = TransportKind::thunderboltBridge;
    // Back on the bridge, an address alone removes the button, although the nudges still count as
    // done.
    f.cable = bridgeUp();
    EXPECT_EQ(homeHeaderButton(f), HomeHeaderButton::none);
    // A denied local network brings no header button, whereas a failed session does. Having an
    // issue is therefore not enough.
    f.issue = CableGuide::Issue::localNetworkDenied;
    EXPECT_EQ(homeHeaderButton(f), HomeHeaderButton::none);
    f.issue = CableGuide::Issue::sessionFailed;
    EXPECT_EQ(homeHeaderButton(f), HomeHeaderButton::issueAction);
}

TEST(HomeStatusLinesTest, UsableAddress) {
    CableMonitor::State usb;
    // The gate is open but there is no address yet, so USB being allowed does not count by itself.
    usb.usbGate = true;
    EXPECT_TRUE(cableHasNoUsableAddress(usb));
    usb.usbIPs = {"10.0.0.2"};
    EXPECT_FALSE(cableHasNoUsableAddress(usb));
    usb.usbGate = false;  // USB not allowed yet: its address does not count
    EXPECT_TRUE(cableHasNoUsableAddress(usb));
    EXPECT_FALSE(cableHasNoUsableAddress(bridgeUp()));
}

TEST(HomeStatusLinesTest, Summary) {
    using Tone = HomeStatusTone;
    // The keyring flag is the last of the facts and is left out where it is not wanted. An issue
    // outranks everything else: a streaming session with noPeer is bad and not live, and a keyring
    // prompt does not hide it either. When idle, a missing receiver gives "not detected", while a
    // present one gives "ready on cable" or "not connected".
    struct Case {
        HomeSummaryFacts facts;
        const char* key;
        Tone tone;
        bool live;
    } cases[] = {
        {{CableGuide::Issue::localNetworkDenied, PanelPhase::streaming, true, false}, "sender.setup.v2.local_network_off", Tone::bad, false},
        {{CableGuide::Issue::noPeer, PanelPhase::streaming, true, false}, "sender.panel.attention", Tone::bad, false},
        {{std::nullopt, PanelPhase::idle, true, true}, "sender.home.ready_on_cable", Tone::none, false},
        {{std::nullopt, PanelPhase::idle, true, false}, "sender.panel.not_connected", Tone::none, false},
        {{std::nullopt, PanelPhase::idle, false, false}, "sender.option.not_detected", Tone::none, false},
        {{std::nullopt, PanelPhase::connecting, true, false}, "sender.panel.connecting", Tone::wait, false},
        {{std::nullopt, PanelPhase::connecting, true, false, true}, "sender.panel.waiting_for_keyring", Tone::wait, false},
        {{CableGuide::Issue::noPeer, PanelPhase::connecting, true, false, true}, "sender.panel.attention", Tone::bad, false},
        {{std::nullopt, PanelPhase::streaming, true, false}, "sender.panel.live", Tone::live, true},
        {{std::nullopt, PanelPhase::problem, true, false}, "sender.panel.attention", Tone::bad, false},
    };
    // Compares text, tone and the live flag together, so a right text with a wrong tone still
    // fails.
    for (const auto& c : cases) EXPECT_EQ(sessionStatusSummary(c.facts, en), (HomeSummary{homeText(c.key), c.tone, c.live})) << c.key;
}

TEST(HomeStatusLinesTest, SetupCheckSummary) {
    // Both parts are joined by a middle dot with a space on each side.
    EXPECT_EQ(setupCheckSummary(true, en), homeText("sender.home.setup_check") + " \u00B7 " + homeText("sender.panel.attention"));
    EXPECT_EQ(setupCheckSummary(false, en), homeText("sender.home.setup_check") + " \u00B7 " + homeText("sender.home.setup_ok"));
    // The German wording is not compared; the test only requires that no "[[" ends up in the text.
    EXPECT_EQ(setupCheckSummary(false, DisplaySenderLanguage::german).find("[["), std::string::npos);
}

}  // namespace
}  // namespace tarnwick
