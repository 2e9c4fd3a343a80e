// The cable guide's diagnosis from its snapshot, and the texts and button
// titles of each issue.

#include <gtest/gtest.h>

#include "discovery/CableNudgeLines.hpp"
#include "input/CursorLaneSocket.hpp"
#include "ui/panel/CableGuide.hpp"

namespace tarnwick {
namespace {

using CableGuide::Issue;
using Port = CableGuide::Port;

// A Thunderbolt link with the receiver configured, a peer on an active
// bridge whose address is the session's, nothing tried yet and settled.
CableGuide::Snapshot healthyCable() {
    // Fields not set here keep their defaults: streaming, connecting, policyDenied, sessionProblem
    // and noVPNDetected. The cases below lean on that; a VPN case has to set noVPNDetected to
    // false, while a firewall case leaves it alone.
    CableGuide::Snapshot s;
    s.cable.peers = {"peer0"};
    s.cable.bridgeActive = true;
    s.cable.bridgeIPs = {"169.254.10.1"};
    s.settled = true;
    s.thunderboltSelected = true;
    s.configured = true;
    // Must equal the entry in bridgeIPs. Changing it alone is enough to make the wrongInterface
    // case.
    s.localAddress = "169.254.10.1";
    s.bonjourOnCable = true;
    s.port = Port::answered;
    return s;
}

// Starts from a healthy cable and breaks as little as a case needs, so the resulting issue can be
// traced to that change. The cases that expect no issue often set the port to failed as well:
// without the condition under test that would be receiverUnavailable, or noPeer when the peers are
// gone too.
TEST(CableGuide, IssueOfEachSnapshot) {
    using Change = std::function<void(CableGuide::Snapshot&)>;
    // Where two conditions hold, a case also fixes which one wins. A denial is reported even
    // though settled is false, and missing peers with a failed port give noPeer, not
    // receiverUnavailable. A dial in progress or a missing receiver silences even a denial.
    struct Case {
        const char* name;
        Change change;
        std::optional<Issue> want;
    } cases[] = {
        {"healthy and answered", [](auto&) {}, std::nullopt},
        {"not the Thunderbolt link", [](auto& s) { s.thunderboltSelected = false; s.port = Port::failed; }, std::nullopt},
        {"no receiver set", [](auto& s) { s.configured = false; s.port = Port::failed; }, std::nullopt},
        {"streaming with no peers", [](auto& s) { s.streaming = true; s.cable.peers.clear(); s.port = Port::failed; }, std::nullopt},
        {"connecting with no peers", [](auto& s) { s.connecting = true; s.cable.peers.clear(); s.port = Port::failed; }, std::nullopt},
        {"not settled, nothing failed", [](auto& s) { s.settled = false; s.cable.peers.clear(); }, std::nullopt},
        {"denied, no VPN, no peers", [](auto& s) { s.policyDenied = true; s.cable.peers.clear(); s.settled = false; }, Issue::localNetworkDenied},
        {"denied behind a VPN", [](auto& s) { s.policyDenied = true; s.noVPNDetected = false; s.cable.peers.clear(); }, Issue::vpnBlocked},
        // Rules refuse the path on every link, the network and USB ones too.
        {"network link denied, no VPN", [](auto& s) { s.thunderboltSelected = false; s.policyDenied = true; s.settled = false; }, Issue::localNetworkDenied},
        {"network link denied behind a VPN", [](auto& s) { s.thunderboltSelected = false; s.policyDenied = true; s.noVPNDetected = false; }, Issue::vpnBlocked},
        {"network link denied while dialling", [](auto& s) { s.thunderboltSelected = false; s.policyDenied = true; s.connecting = true; }, std::nullopt},
        {"network link denied, no receiver", [](auto& s) { s.thunderboltSelected = false; s.policyDenied = true; s.configured = false; }, std::nullopt},
        {"USB link denied", [](auto& s) { s.thunderboltSelected = false; s.policyDenied = true; s.cable.usbIPs = {"10.0.0.1"}; s.cable.usbGate = true; }, Issue::localNetworkDenied},
        {"over USB", [](auto& s) { s.cable.peers.clear(); s.cable.usbIPs = {"10.0.0.1"}; s.cable.usbGate = true; s.port = Port::failed; }, std::nullopt},
        {"no peers, untried", [](auto& s) { s.cable.peers.clear(); s.port = Port::untried; }, std::nullopt},
        {"no peers, failed", [](auto& s) { s.cable.peers.clear(); s.port = Port::failed; }, Issue::noPeer},
        {"bridge off", [](auto& s) { s.cable.bridgeActive = false; }, Issue::bridgeInactive},
        {"bridge without address", [](auto& s) { s.cable.bridgeIPs.clear(); }, Issue::noAddress},
        {"another local address", [](auto& s) { s.localAddress = "192.168.1.4"; }, Issue::wrongInterface},
        {"port failed", [](auto& s) { s.port = Port::failed; }, Issue::receiverUnavailable},
        {"answered, session failed", [](auto& s) { s.sessionProblem = true; }, Issue::sessionFailed},
        {"untried, not seen by Bonjour", [](auto& s) { s.port = Port::untried; s.bonjourOnCable = false; }, Issue::noReceiver},
        {"untried, seen by Bonjour", [](auto& s) { s.port = Port::untried; }, std::nullopt},
    };
    for (const auto& c : cases) {
        // A new snapshot for every case, so one case's change can't leak into the next.
        auto snapshot = healthyCable();
        c.change(snapshot);
        EXPECT_EQ(snapshot.issue(), c.want) << c.name;
    }
}

// The names are matched with their case: a capital W is enough to get nullopt, and so is empty
// text.
TEST(CableGuide, RawTextBuildsOnlyTheExactCaseName) {
    EXPECT_EQ(CableGuide::issueFromString("wrongInterface"), Issue::wrongInterface);
    EXPECT_EQ(CableGuide::issueFromString("WrongInterface"), std::nullopt);
    EXPECT_EQ(CableGuide::issueFromString(""), std::nullopt);
    // Walks the enum by number from 0, so it relies on values without gaps and on
    // localNetworkDenied being the last one. An issue added after it would go untested until this
    // bound moves.
    for (int raw = 0; raw <= static_cast<int>(Issue::localNetworkDenied); ++raw) {
        const auto issue = static_cast<Issue>(raw);
        EXPECT_EQ(CableGuide::issueFromString(CableGuide::toString(issue)), issue);
    }
}

TEST(CableGuide, DeadBridgeTextFollowsTheRepairSteps) {
    auto& store = LocalizationStore::shared();
    const auto language = DisplaySenderLanguage::english;
    // The seconds sit on both sides of each switch: 19 still gives the first text and 20 the
    // repairing one, 319 still repairing and 320 the reconnect one. Moving a limit by one second
    // fails a case.
    const struct {
        int64_t seconds;
        const char* key;
    } cases[] = {{0, "sender.cable.bridgeInactive"},
                 {19, "sender.cable.bridgeInactive"},
                 {20, "sender.cable.bridgeInactiveRepairing"},
                 {319, "sender.cable.bridgeInactiveRepairing"},
                 {320, "sender.cable.bridgeInactiveReconnect"}};
    for (const auto& c : cases) {
        const auto text = CableGuide::text(Issue::bridgeInactive, language, {std::nullopt, c.seconds, std::nullopt}, store);
        EXPECT_EQ(text, store.text(c.key, language)) << c.seconds;
        // Both sides of the comparison above come from the store, so they would agree even on a
        // key it lacks. The bracket search catches that.
        EXPECT_EQ(text.find("[["), std::string::npos) << c.key << " is in the table";
    }
    // If two steps had the same wording, the cases above could not tell one step from the next.
    EXPECT_NE(store.text("sender.cable.bridgeInactive", language), store.text("sender.cable.bridgeInactiveRepairing", language));
    EXPECT_NE(store.text("sender.cable.bridgeInactiveRepairing", language),
              store.text("sender.cable.bridgeInactiveReconnect", language));
}

// Ties each issue to its text key and button title in two languages. The dead bridge, the missing
// peer and the VPN have tests of their own because their texts depend on the facts passed in.
TEST(CableGuide, TextsAndButtonsOfTheOtherIssues) {
    auto& store = LocalizationStore::shared();
    const struct {
        Issue issue;
        const char* action;
    } cases[] = {{Issue::noAddress, "sender.cable.action.networkSettings"},
                 {Issue::wrongInterface, "sender.cable.action.setupCheck"},
                 {Issue::noReceiver, "sender.cable.action.setupCheck"},
                 {Issue::receiverUnavailable, "sender.cable.action.retry"},
                 {Issue::sessionFailed, "sender.cable.action.retry"},
                 {Issue::localNetworkDenied, "sender.cable.action.privacySettings"}};
    for (auto language : {DisplaySenderLanguage::english, DisplaySenderLanguage::german}) {
        // The brand is read from the same language's table, because the texts compared below are
        // filled in with it.
        const std::string brand = store.text("common.app_name", language);
        for (const auto& c : cases) {
            // The key is the issue's own name behind a prefix, so noAddress becomes
            // sender.cable.noAddress. Renaming an enumerator's text therefore breaks the lookup
            // unless the table's key changes too.
            const std::string key = "sender.cable." + std::string(CableGuide::toString(c.issue));
            const auto text = CableGuide::text(c.issue, language, {}, store);
            EXPECT_EQ(text, store.text(key, language, {{"brand", brand}})) << key;
            // A placeholder still in the text means the brand was never filled in.
            EXPECT_EQ(text.find("%{brand}"), std::string::npos) << key;
            EXPECT_EQ(text.find("[["), std::string::npos) << key;
            EXPECT_EQ(CableGuide::actionTitle(c.issue, language, {}, store), store.text(c.action, language)) << key;
        }
    }
}

// A firewall's rules must let both lanes of the link through: the control
// link over TCP and the cursor lane's datagrams over UDP, to one port. Every
// place that advises on the rules names both, in every language.
TEST(CableGuide, TheFirewallAdviceNamesTheTCPAndUDPPort) {
    auto& store = LocalizationStore::shared();
    using L = DisplaySenderLanguage;
    // Goes through five languages and five keys, since a translation can drop a protocol or the
    // port without any other test noticing.
    for (auto language : {L::italian, L::english, L::german, L::french, L::chinese}) {
        for (const char* key : {"sender.cable.localNetworkDenied", "sender.status.local_network_denied",
                                "sender.home.local_network_denied", "sender.panel.local_network_detail",
                                "sender.setup.v2.local_network_body"}) {
            const auto text = store.text(key, language, {{"brand", "Tarnwick"}});
            // The words are searched for in the finished text, so translators are free in
            // everything around them.
            for (const char* word : {"TCP", "UDP", "54321"})
                EXPECT_NE(text.find(word), std::string::npos) << key << " (" << static_cast<int>(language) << "): " << text;
        }
    }
    // The texts hold the port as plain digits and don't follow the constant. Changing the constant
    // fails here, as a reminder that the list of words above and every translation must change
    // with it.
    EXPECT_EQ(kCursorLanePort, 54321) << "the advice names the cursor lane's port";
}

// Nothing answers on the cable: the help adds the hint to put the receiver
// to sleep briefly, naming it by its model family.
TEST(CableGuide, NoPeerAddsTheHintToWakeTheReceiver) {
    auto& store = LocalizationStore::shared();
    // Shows how a family becomes the noun in the hint: no family falls back to iMac, "the MacBook
    // Pro" is cut down to MacBook, and Mac mini stays as it is.
    const struct {
        std::optional<std::string> family;
        const char* noun;
    } cases[] = {{std::nullopt, "iMac"}, {"the MacBook Pro", "MacBook"}, {"Mac mini", "Mac mini"}};
    for (auto language : {DisplaySenderLanguage::english, DisplaySenderLanguage::french}) {
        // The part of the text that doesn't depend on the receiver. The full text must be this,
        // one space and the hint line, with nothing after it.
        const std::string lead = store.text("sender.cable.noPeer", language, {{"brand", store.text("common.app_name", language)}});
        for (const auto& c : cases) {
            const auto text = CableGuide::text(Issue::noPeer, language, {std::nullopt, 0, c.family}, store);
            EXPECT_EQ(text, lead + " " + cableNudgeSleepHintLine(language, c.noun)) << c.noun;
        }
        EXPECT_EQ(CableGuide::actionTitle(Issue::noPeer, language, {}, store), store.text("sender.cable.action.setupCheck", language));
    }
    // With empty facts the hint still follows, so this checks the joined text for an unfilled
    // brand.
    EXPECT_EQ(CableGuide::text(Issue::noPeer, DisplaySenderLanguage::english, {}, store).find("%{brand}"), std::string::npos);
}

TEST(CableGuide, VpnIssueNamesTheVpnTheMonitorSees) {
    auto& store = LocalizationStore::shared();
    DetectedVPN vpn;
    // With an unknown kind there is no built-in product name to use, so the name has to come from
    // the field below.
    vpn.kind = KnownVPN::unknown;
    vpn.name = "Acme Tunnel";
    const CableGuide::TextFacts facts{vpn, 0, std::nullopt};
    const auto language = DisplaySenderLanguage::english;
    EXPECT_EQ(CableGuide::text(Issue::vpnBlocked, language, facts, store), DetectedVPN::settingText(vpn, language, store));
    // The line above would also hold if both sides left the name out; this one makes sure it is
    // there.
    EXPECT_NE(CableGuide::text(Issue::vpnBlocked, language, facts, store).find("Acme Tunnel"), std::string::npos);
    EXPECT_EQ(CableGuide::actionTitle(Issue::vpnBlocked, language, facts, store), "Open Acme Tunnel");
    // Without a detected VPN in the facts the button falls back to the general title, as there is
    // no name to put in it.
    EXPECT_EQ(CableGuide::actionTitle(Issue::vpnBlocked, language, {}, store),
              store.text("sender.cable.action.openVPN", language));
}

}  // namespace
}  // namespace tarnwick
